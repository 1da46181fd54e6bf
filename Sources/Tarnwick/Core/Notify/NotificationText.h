#pragma once
// What a program in a pane writes into a notification reaches the desktop's
// notification server, which may read markup: an <img> would load and an <a>
// would be followed. Texts are cleaned of control and bidi characters and cut
// before the markup characters are escaped. No Qt.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// Longest texts sent, in characters: a notification shows far less.
inline constexpr std::size_t maxNotificationTitleChars = 256;
inline constexpr std::size_t maxNotificationBodyChars = 1024;

struct NotificationText {
    std::string summary;
    std::string body;
    bool operator==(const NotificationText&) const = default;
};

// One line of text: invalid UTF-8 repaired, control (C0, DEL, C1) and bidi
// override or isolate characters dropped, cut at `maxChars`.
std::string cleanNotificationLine(std::string_view text, std::size_t maxChars);

// "&", "<", ">", "'" and '"' as entities.
std::string escapeNotificationMarkup(std::string_view text);

// The summary is the title; the body is the subtitle (when present) as its
// first line, then the body. Line breaks of the body are kept, tabs become
// spaces; everything else is cleaned as above and escaped.
NotificationText notificationText(std::string_view title, const std::optional<std::string>& subtitle,
                                  std::string_view body);

}  // namespace tarnwick
