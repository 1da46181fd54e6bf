/*
 * Turns the stored markdown settings into values the editor can use: an engine, the page for that
 * engine and a zoom factor. The rules themselves (choose for the engine, zoomFromStored for the
 * zoom) work on plain optional strings, while current, storedZoom and storeZoom are the thin calls
 * that touch AppSettings. Missing or unreadable text falls back to a default instead of failing,
 * so callers get a usable value.
 */
#include "Tarnwick/UI/Markdown/MarkdownVisualEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {

std::optional<MarkdownVisualEngine> MarkdownEngineSettings::fromRaw(const std::string& raw) {
    if (raw == "crepe") return MarkdownVisualEngine::crepe;
    if (raw == "vditor") return MarkdownVisualEngine::vditor;
    if (raw == "native") return MarkdownVisualEngine::native;
    return std::nullopt;
}

const char* MarkdownEngineSettings::raw(MarkdownVisualEngine engine) {
    switch (engine) {
        case MarkdownVisualEngine::crepe: return "crepe";
        case MarkdownVisualEngine::vditor: return "vditor";
        case MarkdownVisualEngine::native: return "native";
    }
    return "crepe";
}

MarkdownVisualEngine MarkdownEngineSettings::choose(const std::optional<std::string>& visual,
                                                    const std::optional<std::string>& legacy) {
    // Unknown text under the newer key does not end the search: "foo" with legacy "1" still gives
    // native.
    if (visual)
        if (auto engine = fromRaw(*visual)) return *engine;
    // The settings file keeps a Boolean as text: only its two spellings count.
    if (legacy && (*legacy == "true" || *legacy == "1")) return MarkdownVisualEngine::native;
    if (legacy && (*legacy == "false" || *legacy == "0")) return MarkdownVisualEngine::vditor;
    return MarkdownVisualEngine::crepe;
}

MarkdownVisualEngine MarkdownEngineSettings::current() {
    return choose(AppSettings::readString("markdownVisualEngine"), AppSettings::readString("markdownNativeEngine"));
}

const char* MarkdownEngineSettings::page(MarkdownVisualEngine engine) {
    return engine == MarkdownVisualEngine::vditor ? "editor.html" : "crepe.html";
}

double MarkdownEngineSettings::clampZoom(double zoom) {
    // std::clamp would hand a NaN straight back; infinity also becomes 1 here, not maxZoom.
    if (!std::isfinite(zoom)) return 1;
    return std::clamp(zoom, minZoom, maxZoom);
}

double MarkdownEngineSettings::zoomFromStored(const std::optional<std::string>& stored) {
    if (!stored) return 1;
    char* end = nullptr;
    const double value = std::strtod(stored->c_str(), &end);
    // Text with no leading number, zero and negatives give 1, while small positive values are
    // clamped: "0" gives 1 but "0.2" gives 0.5. Trailing text is ignored, so "1.5x" gives 1.5.
    if (end == stored->c_str() || !std::isfinite(value) || value <= 0) return 1;
    return clampZoom(value);
}

double MarkdownEngineSettings::storedZoom() { return zoomFromStored(AppSettings::readString("markdownZoom")); }

void MarkdownEngineSettings::storeZoom(double zoom) { AppSettings::writeString("markdownZoom", zoomText(zoom)); }

std::string MarkdownEngineSettings::zoomText(double zoom) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", zoom);
    return text;
}

}  // namespace tarnwick
