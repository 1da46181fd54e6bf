// Profiling intervals: nothing kept while off; counts, totals and the
// longest per name while on, from any thread.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Ansiloom/Render/Signposts.h"

using namespace ansiloom::render;

TEST(Signposts, OffKeepsNothingOnKeepsEachNamesTotals) {
    SignpostLog log;
    { Signpost s("GL.Encode", log); }
    EXPECT_TRUE(log.totals().empty());

    log.setEnabled(true);
    {
        Signpost encode("GL.Encode", log);
        Signpost commit("GL.Commit", log);
        commit.end();
        commit.end();  // ends once
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 100; ++j) Signpost s("GL.Encode", log);
        });
    for (auto& t : threads) t.join();

    const auto totals = log.totals();
    ASSERT_EQ(totals.size(), 2u);
    EXPECT_EQ(totals[0].name, "GL.Commit");
    EXPECT_EQ(totals[0].count, 1u);
    EXPECT_EQ(totals[1].name, "GL.Encode");
    EXPECT_EQ(totals[1].count, 401u);
    EXPECT_GE(totals[1].totalNs, totals[1].maxNs);
    const std::string summary = log.summary("GLProfile");
    EXPECT_EQ(summary.rfind("GLProfile GL.Commit count=1 total_ms=", 0), 0u) << summary;
    EXPECT_NE(summary.find("\nGLProfile GL.Encode count=401 "), std::string::npos) << summary;

    // An interval begun while off stays unrecorded even if profiling comes on.
    log.reset();
    log.setEnabled(false);
    Signpost late("GL.Draw", log);
    log.setEnabled(true);
    late.end();
    EXPECT_TRUE(log.totals().empty());
}
