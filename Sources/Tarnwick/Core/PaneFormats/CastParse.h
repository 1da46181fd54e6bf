#pragma once
// Reads an asciicast version 2 text into the output events a player feeds:
// header size, "o" events only, long pauses shortened. Bad lines are skipped.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct ParsedCast {
    struct Event {
        double t = 0;  // playback time after pause compression
        std::string bytes;
        bool operator==(const Event&) const = default;
    };
    int cols = 80;
    int rows = 24;
    std::vector<Event> events;
};

inline constexpr double longestCastPause = 2.0;

// Nothing when the text is not UTF-8, has no header object or no output event.
std::optional<ParsedCast> parseCast(std::string_view text);

}  // namespace tarnwick
