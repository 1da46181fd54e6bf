#pragma once
// Which drawing path a terminal pane wants: the GPU renderer setting first,
// then the TARNWICK_METAL override, then the "metalRenderer" setting. Plain
// computation; the pane applies it to its view.

#include <optional>

namespace tarnwick::panes {

struct RendererChoice {
    bool gl = false;
    // Only the GPU setting asks for the render thread; the overrides leave
    // it to the engine's own default (absent).
    std::optional<bool> preferRenderThread;
    bool operator==(const RendererChoice&) const = default;
};

// `metalEnv` is the variable's value, null when unset; only "1" counts.
RendererChoice chooseRenderer(bool rendererIsGPU, const char* metalEnv, bool metalRendererSetting);

}  // namespace tarnwick::panes
