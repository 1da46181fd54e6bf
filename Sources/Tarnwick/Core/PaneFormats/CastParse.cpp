/*
 * Walks a recording line by line, taking the size from the first non-empty line and collecting
 * output events after it. Two clocks run side by side: the recorded time, used to measure gaps,
 * and the playback time, which adds those gaps after capping them.
 */
#include "Tarnwick/Core/PaneFormats/CastParse.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Ansiloom/Unicode/Utf8.h"

namespace tarnwick {

std::optional<ParsedCast> parseCast(std::string_view text) {
    if (!ansiloom::isValidUtf8(text)) return std::nullopt;
    ParsedCast cast;
    bool haveHeader = false;
    double previousRaw = 0;
    double playback = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        // Parsing without exceptions yields a discarded value for bad JSON, which is neither
        // object nor array. On the first non-empty line that rejects the whole text; later it
        // skips one line.
        const auto value = nlohmann::json::parse(line, nullptr, false);
        if (!haveHeader) {
            if (!value.is_object()) return std::nullopt;
            haveHeader = true;
            if (auto w = value.find("width"); w != value.end() && w->is_number_integer()) cast.cols = w->get<int>();
            if (auto h = value.find("height"); h != value.end() && h->is_number_integer()) cast.rows = h->get<int>();
            continue;
        }
        // The size is tested before the elements are indexed. Skipped events leave `previousRaw`
        // alone, so the next output's gap covers them.
        if (!value.is_array() || value.size() < 3 || !value[0].is_number() || value[1] != "o" || !value[2].is_string())
            continue;
        const double raw = value[0].get<double>();
        double gap = raw - previousRaw;
        // A time that is not finite plays as no pause instead of stalling playback.
        if (!std::isfinite(gap) || gap < 0) gap = 0;
        // Recorded times 1, 6 and 5.5 have gaps 1, 5 and -0.5, which count as 1, 2 and 0, so the
        // events play at 1, 3 and 3.
        playback += std::min(gap, longestCastPause);
        if (std::isfinite(raw)) previousRaw = raw;
        cast.events.push_back({playback, value[2].get<std::string>()});
    }
    if (!haveHeader || cast.events.empty()) return std::nullopt;
    return cast;
}

}  // namespace tarnwick
