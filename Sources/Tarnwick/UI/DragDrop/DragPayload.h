#pragma once
// What a drag of a pane, tab or group carries: one string under a private
// MIME type, never plain text (an "id:…" dropped into an editor or another
// terminal would be typed there). No Qt.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::dnd {

inline constexpr const char* rowMimeType = "application/x-tarnwick-row";

struct Payload {
    enum class Kind {
        pane,          // "id:" + a pane's id, any window
        panePosition,  // "p:" + tab index + "," + pane index in the receiving window
        tab,           // "t:" + a tab's id
        group,         // "g:" + a group's id
        unknown,
    };
    Kind kind = Kind::unknown;
    std::string id;  // pane, tab and group payloads
    // A position payload that names exactly two decimal indexes.
    std::optional<std::pair<int, int>> position;
};

Payload parsePayload(std::string_view text);
std::string panePayload(std::string_view paneID);
std::string tabPayload(std::string_view tabID);
std::string groupPayload(std::string_view groupID);

}  // namespace tarnwick::dnd
