#include "Tarnwick/Core/Panes/RendererChoice.h"

#include <gtest/gtest.h>

namespace tarnwick::panes {
namespace {

TEST(RendererChoice, SettingThenEnvironmentThenDefault) {
    struct Case {
        bool gpu;
        const char* metalEnv;
        bool metalSetting;
        RendererChoice expected;
    };
    const Case cases[] = {
        // The GPU setting wins and asks for the render thread.
        {true, nullptr, false, {true, true}},
        {true, "0", false, {true, true}},
        // CPU: the overrides turn GL on, the thread left to the engine.
        {false, nullptr, false, {false, std::nullopt}},
        {false, "1", false, {true, std::nullopt}},
        {false, nullptr, true, {true, std::nullopt}},
        // Only exactly "1" counts.
        {false, "yes", false, {false, std::nullopt}},
        {false, "", false, {false, std::nullopt}},
        {false, "0", true, {true, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.gpu << " " << (c.metalEnv ? c.metalEnv : "(unset)") << " " << c.metalSetting);
        EXPECT_EQ(chooseRenderer(c.gpu, c.metalEnv, c.metalSetting), c.expected);
    }
}

}  // namespace
}  // namespace tarnwick::panes
