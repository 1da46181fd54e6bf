#include "Tarnwick/Core/Panes/RendererChoice.h"

#include <string_view>

namespace tarnwick::panes {

RendererChoice chooseRenderer(bool rendererIsGPU, const char* metalEnv, bool metalRendererSetting) {
    if (rendererIsGPU) return {true, true};
    const bool forced = metalEnv && std::string_view(metalEnv) == "1";
    return {forced || metalRendererSetting, std::nullopt};
}

}  // namespace tarnwick::panes
