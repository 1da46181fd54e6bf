// The renderer's diagnostics reach the debug log while it is on, and are
// not even built while it is off.
#include "Tarnwick/Core/Launch/RenderDiagnostics.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Ansiloom/Render/RenderDebugLog.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {
namespace {

using ansiloom::render::RenderDebugLog;

TEST(RenderDiagnosticsTest, RenderLinesGoToTheDebugLogOnlyWhileItIsOn) {
    std::vector<std::string> lines;
    TWDebugLog::setCaptureForTesting([&](std::string_view line) { lines.emplace_back(line); });
    routeRenderDiagnostics(true);
    EXPECT_TRUE(RenderDebugLog::active());
    RenderDebugLog::write("render: present EMPTY glyphs=0");
    routeRenderDiagnostics(false);
    EXPECT_FALSE(RenderDebugLog::active());
    RenderDebugLog::write("render: after");
    TWDebugLog::setCaptureForTesting(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"launch: RenderDebugLog.hook", "render: present EMPTY glyphs=0"}));
}

}  // namespace
}  // namespace tarnwick
