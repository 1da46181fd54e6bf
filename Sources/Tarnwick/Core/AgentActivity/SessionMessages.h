#pragma once
// Messages that reach a Claude session from outside, as tagged text in its
// transcript: teammate and cross-session messages, background task
// notifications, and the notice that a long MCP call moved to the background.
// Pure functions; malformed text gives nothing. Qt-free.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tarnwick {

struct SessionMessages {
    struct PeerMessageParse {
        std::string peer{};
        std::string body{};
        std::optional<std::string> address{};
        bool operator==(const PeerMessageParse&) const = default;
    };

    struct TaskNotification {
        std::string taskId{};
        std::optional<std::string> status{};
        std::optional<std::string> result{};
        bool operator==(const TaskNotification&) const = default;
    };

    struct BackgroundHandoff {
        std::string taskId{};
        bool operator==(const BackgroundHandoff&) const = default;
    };

    static std::optional<PeerMessageParse> parseTeammateMessage(std::string_view text);
    // Falls back to the teammate form when there is no cross-session tag.
    static std::optional<PeerMessageParse> parseCrossSessionMessage(std::string_view text);
    static std::string peerBaseName(std::string_view name);
    static std::optional<TaskNotification> parseTaskNotification(std::string_view text);
    static std::optional<std::string> toolResultText(const nlohmann::json* content);
    static std::optional<BackgroundHandoff> backgroundHandoff(const std::optional<std::string>& toolResult,
                                                              std::string_view agent);

    // The text between the first opening tag of `name` and the first closing
    // tag after it (or, with `last`, the last closing tag of the text),
    // trimmed; nothing when a tag is missing or they overlap.
    static std::optional<std::string> tagText(std::string_view text, std::string_view name, bool last);
};

}  // namespace tarnwick
