/*
 * Decides whether panes draw through OpenGL or on the CPU, from the stored setting, the device
 * nodes and the name OpenGL gives its renderer. The device check needs no OpenGL, so it can come
 * before a probe whose answer `decideAutoRenderer` judges. That verdict can then feed
 * `chooseRenderer`, while web views depend on the device check alone.
 */
#include "Tarnwick/Core/Panes/RendererChoice.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace tarnwick::panes {

// The match is exact, so "GPU" in capitals also means the CPU.
RendererSetting rendererSettingFrom(std::string_view value) {
    if (value == "auto") return RendererSetting::automatic;
    if (value == "gpu") return RendererSetting::gpu;
    return RendererSetting::cpu;
}

std::string_view rendererSettingName(RendererSetting setting) {
    switch (setting) {
        case RendererSetting::automatic: return "auto";
        case RendererSetting::gpu: return "gpu";
        case RendererSetting::cpu: return "cpu";
    }
    return "cpu";
}

bool isSoftwareGLRenderer(std::string_view glRenderer) {
    // Mesa names them in lower case ("llvmpipe (LLVM 15.0.6, 256 bits)");
    // the classic swrast said "Software Rasterizer". Matched in any case.
    std::string lower(glRenderer);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    constexpr std::array<std::string_view, 4> software = {"llvmpipe", "softpipe", "swrast", "software rasterizer"};
    return std::any_of(software.begin(), software.end(),
                       [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

bool gpuDevicePresent(const std::string& devRoot) {
    namespace fs = std::filesystem;
    // With an error code, a missing "dri" folder ends the loop instead of throwing, and the NVIDIA
    // node is still tried.
    std::error_code error;
    for (fs::directory_iterator it(fs::path(devRoot) / "dri", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Something must follow the prefix: "card0" and "renderD128" count, a bare "card" does
        // not.
        for (std::string_view prefix : {"card", "renderD"})
            if (name.size() > prefix.size() && name.starts_with(prefix)) return true;
    }
    error.clear();
    return fs::exists(fs::path(devRoot) / "nvidia0", error);
}

WebRendering chooseWebRendering(bool gpuDevice, std::string_view chromiumFlags) {
    WebRendering out{!gpuDevice, std::string(chromiumFlags)};
    if (gpuDevice) return out;
    // Matches whole flags, alone or with "=value". A plain substring search would take
    // "--disable-gpu-compositing" for "--disable-gpu" and leave the shorter flag out.
    auto has = [&](std::string_view flag) {
        for (std::size_t at = out.chromiumFlags.find(flag); at != std::string::npos;
             at = out.chromiumFlags.find(flag, at + 1)) {
            const std::size_t end = at + flag.size();
            if ((at == 0 || out.chromiumFlags[at - 1] == ' ') &&
                (end == out.chromiumFlags.size() || out.chromiumFlags[end] == ' ' || out.chromiumFlags[end] == '='))
                return true;
        }
        return false;
    };
    for (std::string_view flag : {"--disable-gpu", "--disable-gpu-compositing"}) {
        // Flags already given are not repeated: "--disable-gpu" alone becomes "--disable-gpu
        // --disable-gpu-compositing".
        if (has(flag)) continue;
        if (!out.chromiumFlags.empty()) out.chromiumFlags += ' ';
        out.chromiumFlags += flag;
    }
    return out;
}

AutoRendererDecision noGPUDeviceDecision() { return {false, "no GPU device: OpenGL would rasterise on the CPU"}; }

AutoRendererDecision decideAutoRenderer(const std::optional<std::string>& glRenderer) {
    if (!glRenderer) return {false, "no OpenGL 3.3 core context"};
    if (glRenderer->empty()) return {false, "OpenGL names no renderer"};
    if (isSoftwareGLRenderer(*glRenderer)) return {false, "OpenGL renderer \"" + *glRenderer + "\" is software"};
    return {true, "OpenGL renderer \"" + *glRenderer + "\" is hardware"};
}

RendererChoice chooseRenderer(bool rendererIsGPU, const char* metalEnv, bool metalRendererSetting) {
    if (rendererIsGPU) return {true, true};
    // The null test must come first, as a string_view cannot be built from null. A value such as
    // "0" does not switch `metalRendererSetting` off; it just fails to force OpenGL.
    const bool forced = metalEnv && std::string_view(metalEnv) == "1";
    return {forced || metalRendererSetting, std::nullopt};
}

}  // namespace tarnwick::panes
