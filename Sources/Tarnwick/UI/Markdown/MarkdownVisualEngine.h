#pragma once
// The visual markdown engines and the settings that choose one and size its
// content: "markdownVisualEngine", the older Boolean "markdownNativeEngine"
// and "markdownZoom".

#include <optional>
#include <string>

namespace tarnwick {

enum class MarkdownVisualEngine { crepe, vditor, native };

class MarkdownEngineSettings {
public:
    MarkdownEngineSettings() = delete;

    static std::optional<MarkdownVisualEngine> fromRaw(const std::string& raw);
    static const char* raw(MarkdownVisualEngine engine);
    // The rule on stored values: the engine's own key, else the legacy
    // Boolean (true native, false vditor), else crepe.
    static MarkdownVisualEngine choose(const std::optional<std::string>& visual,
                                       const std::optional<std::string>& legacy);
    // The configured engine (MarkdownVisualEngine.current).
    static MarkdownVisualEngine current();
    // The page a web engine loads; native shows the crepe page here.
    static const char* page(MarkdownVisualEngine engine);

    static constexpr double minZoom = 0.5, maxZoom = 3;
    static double clampZoom(double zoom);
    // A stored zoom above 0, clamped; otherwise 1.
    static double zoomFromStored(const std::optional<std::string>& stored);
    static double storedZoom();
    static void storeZoom(double zoom);
    // "%.3f".
    static std::string zoomText(double zoom);
};

}  // namespace tarnwick
