/*
 * Checks parseArguments on a table of argument lists, comparing whole results, so a field that
 * should have kept its default is checked in each row too.
 */
#include "TarnwickKeeper/KeeperStartup.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick::keeper {
namespace {

using namespace std::chrono_literals;

// A known flag takes whatever comes next: in --session --dir /d the session is "--dir", and /d is
// then skipped as a stranger, which leaves the folder empty.
TEST(KeeperArgumentsTest, ScansFlagsLeftToRight) {
    struct Case {
        const char* name;
        std::vector<const char*> args;
        // The braces hold session, folder, spawn timeout and record check, in that order; {}
        // stands for a value left at its default.
        KeeperArguments expected;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"both", {"--session", "abc", "--dir", "/d"}, {"abc", "/d", {}, {}}},
        {"any order with strangers between", {"-x", "--dir", "/d", "junk", "--session", "abc"}, {"abc", "/d", {}, {}}},
        {"last value counts", {"--session", "a", "--session", "b", "--dir", "/d"}, {"b", "/d", {}, {}}},
        {"flag as last argument is empty", {"--session", "a", "--dir"}, {"a", "", {}, {}}},
        {"flag takes the next argument even if it looks like a flag",
         {"--session", "--dir", "/d"},
         {"--dir", "", {}, {}}},
        {"spawn timeout", {"--spawn-timeout-ms", "250"}, {"", "", 250ms, {}}},
        {"bad spawn timeout keeps the default", {"--spawn-timeout-ms", "soon"}, {"", "", {}, {}}},
        {"negative spawn timeout keeps the default", {"--spawn-timeout-ms", "-5"}, {"", "", {}, {}}},
        {"record check", {"--record-check-ms", "50"}, {"", "", {}, 50ms}},
        {"bad record check keeps the default", {"--record-check-ms", "often"}, {"", "", {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseArguments(c.args), c.expected);
    }
}

}  // namespace
}  // namespace tarnwick::keeper
