/*
 * Table-driven checks of how drawing is chosen for terminal panes and web panes. Most cases hand
 * plain values to one decision function and compare the whole result, so no window or GL context
 * is needed; the exception is the device test, which builds small folder trees under the test temp
 * directory. The tests share no state and can run in any order. Each row is traced by its inputs
 * or its name, so a failure points to the row and not just to the loop.
 */
#include "Tarnwick/Core/Panes/RendererChoice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarnwick::panes {
namespace {

// The expected pair is whether GL is used, then the render thread choice, where nullopt means no
// choice is made. The two overrides combine as an "or": with gpu false, a metalEnv of "0" does not
// cancel a true metalSetting, and the row still expects {true, nullopt}.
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
        // An unset variable is printed as "(unset)" to keep its trace apart from that of the row
        // holding an empty string.
        SCOPED_TRACE(::testing::Message()
                     << c.gpu << " " << (c.metalEnv ? c.metalEnv : "(unset)") << " " << c.metalSetting);
        EXPECT_EQ(chooseRenderer(c.gpu, c.metalEnv, c.metalSetting), c.expected);
    }
}

// Flags are compared as whole words. "--disable-gpu-sandbox" starts with "--disable-gpu", so a
// plain substring search would take that flag as present and leave it out. Missing flags go after
// the existing ones, so "--disable-gpu-compositing" alone gains "--disable-gpu" behind it.
TEST(RendererChoice, WebPanesDrawInSoftwareWithoutAGPUDevice) {
    const struct {
        bool gpu;
        const char* flags;
        WebRendering expected;
    } cases[] = {
        {true, "", {false, ""}},
        {true, "--enable-logging", {false, "--enable-logging"}},
        {false, "", {true, "--disable-gpu --disable-gpu-compositing"}},
        // The user's own flags stay, and what is there already is not added again.
        {false, "--enable-logging", {true, "--enable-logging --disable-gpu --disable-gpu-compositing"}},
        {false, "--disable-gpu-compositing", {true, "--disable-gpu-compositing --disable-gpu"}},
        {false, "--disable-gpu --disable-gpu-compositing", {true, "--disable-gpu --disable-gpu-compositing"}},
        {false, "--disable-gpu-sandbox", {true, "--disable-gpu-sandbox --disable-gpu --disable-gpu-compositing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.gpu << " \"" << c.flags << "\"");
        EXPECT_EQ(chooseWebRendering(c.gpu, c.flags), c.expected);
    }
}

TEST(RendererChoice, SettingTexts) {
    struct Case {
        const char* text;
        RendererSetting expected;
    };
    const Case cases[] = {
        {"auto", RendererSetting::automatic},
        {"gpu", RendererSetting::gpu},
        {"cpu", RendererSetting::cpu},
        // Exact and case-sensitive; anything else, empty too, is the CPU.
        {"GPU", RendererSetting::cpu},
        {"Auto", RendererSetting::cpu},
        {"", RendererSetting::cpu},
        {"metal", RendererSetting::cpu},
        {" gpu", RendererSetting::cpu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rendererSettingFrom(c.text), c.expected);
    }
    // Names and parser must stay inverse: because unknown text reads as cpu, a misspelt name for
    // another setting would silently turn into cpu.
    for (RendererSetting s : {RendererSetting::automatic, RendererSetting::gpu, RendererSetting::cpu})
        EXPECT_EQ(rendererSettingFrom(rendererSettingName(s)), s);
}

// Matching ignores case and looks inside the text, as "LLVMPIPE" and "Gallium 0.4 on llvmpipe"
// show. Searching for "llvm" alone would be too broad, since the AMD hardware row carries "LLVM
// 15.0.6" in its name.
TEST(RendererChoice, AutoDrawsOnTheGPUOnlyWhereOpenGLIsHardware) {
    struct Case {
        std::optional<std::string> glRenderer;
        bool gpu;
    };
    const Case cases[] = {
        // Mesa's rasterisers on the CPU, as they name themselves.
        {"llvmpipe (LLVM 15.0.6, 256 bits)", false},
        {"softpipe", false},
        {"swrast", false},
        {"Software Rasterizer", false},
        {"Gallium 0.4 on llvmpipe (LLVM 3.4, 128 bits)", false},
        {"LLVMPIPE", false},
        // Hardware.
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", true},
        {"virgl (Apple M1)", true},
        // No context, or one that names nothing: QPainter.
        {std::nullopt, false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.glRenderer.value_or("(no context)"));
        const AutoRendererDecision d = decideAutoRenderer(c.glRenderer);
        EXPECT_EQ(d.gpu, c.gpu);
        // The log line says why, naming the renderer when there is one.
        EXPECT_FALSE(d.reason.empty());
        // The empty name is left out because find("") succeeds on any string and would prove
        // nothing.
        if (c.glRenderer && !c.glRenderer->empty())
            EXPECT_NE(d.reason.find(*c.glRenderer), std::string::npos) << d.reason;
    }
    EXPECT_EQ(decideAutoRenderer("softpipe").reason, "OpenGL renderer \"softpipe\" is software");
    EXPECT_EQ(decideAutoRenderer(std::nullopt).reason, "no OpenGL 3.3 core context");
}

TEST(RendererChoice, AGPUDeviceIsADRMNodeOrTheNVIDIADriversOwn) {
    struct Case {
        const char* name;
        std::vector<std::string> files;  // under the device folder
        bool present;
    } cases[] = {
        {"nothing", {}, false},
        {"an empty dri folder", {"dri/"}, false},
        {"a render node", {"dri/renderD128"}, true},
        {"a card node", {"dri/card0"}, true},
        {"the NVIDIA driver's device", {"nvidiactl", "nvidia0"}, true},
        {"its control device alone", {"nvidiactl"}, false},
        {"other devices only", {"null", "dri/by-path/"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's index, taken from its address in the array, gives each case its own folder;
        // this works only while c is a reference into cases.
        const auto root = std::filesystem::path(::testing::TempDir()) / ("gpu-dev-" + std::to_string(&c - cases));
        // Leftovers of an interrupted run would otherwise count as devices.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        for (const std::string& f : c.files) {
            // A trailing slash asks for a folder, anything else for a one-byte file. Ordinary
            // files are enough here, so detection must go by name and place, not by device type.
            if (f.ends_with('/')) {
                std::filesystem::create_directories(root / f);
                continue;
            }
            std::filesystem::create_directories((root / f).parent_path());
            std::ofstream(root / f).put('x');
        }
        EXPECT_EQ(gpuDevicePresent(root.string()), c.present);
        std::filesystem::remove_all(root);
    }
    EXPECT_FALSE(noGPUDeviceDecision().gpu);
}

}  // namespace
}  // namespace tarnwick::panes
