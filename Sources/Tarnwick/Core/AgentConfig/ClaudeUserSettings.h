#pragma once
// Claude Code's user setting "crossSessionInbound" (how it treats a message
// from another of the user's sessions), edited in place: every other key of
// the file stays as it was. Main thread.

#include "Tarnwick/Core/AgentConfig/ConfigJson.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class ClaudeUserSettings {
public:
    static constexpr std::string_view key = "crossSessionInbound";
    static constexpr std::array<std::string_view, 3> inboundValues{"accept", "hold", "refuse"};

    struct Access {
        bool readable = false;
        OrderedJson settings = OrderedJson::object();  // when readable
    };

    // `configDir` is the Claude configuration folder (CLAUDE_CONFIG_DIR).
    explicit ClaudeUserSettings(std::string configDir);

    const std::string& configDir() const { return configDir_; }
    std::string settingsPath() const { return configDir_ + "/settings.json"; }

    // A missing or empty file reads as the empty object; a file that exists
    // but cannot be read, is not UTF-8 or is not a JSON object is unreadable.
    Access access() const;
    std::optional<std::string> crossSessionInbound() const;
    // Nothing removes the key (the default). True when the file was written.
    bool setCrossSessionInbound(const std::optional<std::string>& value);

private:
    std::string configDir_;
};

}  // namespace tarnwick
