/*
 * Feeds eight hosts 1 MiB each from a fixed seed and reports each returned difference as its own
 * non-fatal failure, so the count check and the summary still run after a mismatch.
 */
#include <gtest/gtest.h>

#include "HostStress.h"
#include "HostTestSupport.h"

using namespace ansiloom;

// A smaller round of the stress tool: hosted screens match unhosted ones.
TEST(TerminalHostStress, HostedScreensMatchUnhostedTerminals) {
    ansiloom::testing::MainThreadScope mainThread;
    stress::Options options;
    options.hosts = 8;
    options.bytesPerHost = 1u << 20;
    options.seed = 42;
    options.terminal.scrollback = 200;
    const auto result = stress::run(stress::sampleCorpora(), options, *mainThread.main);
    for (const auto& line : result.differences) ADD_FAILURE() << line;
    EXPECT_EQ(result.identical, 8);
    std::printf("%s\n", result.summary().c_str());
}
