#pragma once
// Which drawing path a terminal pane wants: the renderer setting first
// ("gpu", "cpu", or "auto", which asks what the OpenGL implementation is),
// then the TARNWICK_METAL override, then the "metalRenderer" setting. Plain
// computation; the pane applies it to its view.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::panes {

enum class RendererSetting { automatic, gpu, cpu };

// "auto" and "gpu" as named; anything else, empty included, is the CPU.
RendererSetting rendererSettingFrom(std::string_view value);
// The text stored for a setting: "auto", "gpu" or "cpu".
std::string_view rendererSettingName(RendererSetting setting);

// A GL_RENDERER string of a rasteriser that runs on the CPU (Mesa's
// llvmpipe, softpipe and swrast), where GL draws a pane slower than QPainter.
bool isSoftwareGLRenderer(std::string_view glRenderer);

// Whether `devRoot` (the system's "/dev") holds a device an OpenGL driver
// could drive: a DRM node (dri/card*, dri/renderD*) or the NVIDIA driver's
// (nvidia0 and on). Without one, OpenGL can only rasterise on the CPU, and
// "auto" need not load it to ask.
bool gpuDevicePresent(const std::string& devRoot = "/dev");

struct AutoRendererDecision {
    bool gpu = false;
    // For the debug log: why.
    std::string reason;
    bool operator==(const AutoRendererDecision&) const = default;
};

// `glRenderer` is the probe's GL_RENDERER, absent when no OpenGL 3.3 core
// context could be had.
AutoRendererDecision decideAutoRenderer(const std::optional<std::string>& glRenderer);
// The decision where no GPU device is present.
AutoRendererDecision noGPUDeviceDecision();

// How the web panes draw. Without a GPU device OpenGL rasterises on the CPU:
// a window holding a web view was composed through it, and its first frame
// compiled the compositor's shaders on the window thread for seconds. There
// the web views draw with the software scene graph and Chromium without GPU
// compositing, and no OpenGL is loaded for them.
struct WebRendering {
    bool software = false;
    // The value for QTWEBENGINE_CHROMIUM_FLAGS: `chromiumFlags` as given,
    // with what software drawing needs added to it.
    std::string chromiumFlags;
    bool operator==(const WebRendering&) const = default;
};
WebRendering chooseWebRendering(bool gpuDevice, std::string_view chromiumFlags);

struct RendererChoice {
    bool gl = false;
    // Only the GPU setting asks for the render thread; the overrides leave
    // it to the engine's own default (absent).
    std::optional<bool> preferRenderThread;
    bool operator==(const RendererChoice&) const = default;
};

// `rendererIsGPU` is the setting after "auto" was decided. `metalEnv` is the
// variable's value, null when unset; only "1" counts.
RendererChoice chooseRenderer(bool rendererIsGPU, const char* metalEnv, bool metalRendererSetting);

}  // namespace tarnwick::panes
