#pragma once
// The seventeen settings that follow the user, as one record and as the
// blob: compact JSON with sorted keys, so the same settings always give the
// same bytes (changes are found by comparing blobs as text). Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

struct SyncPayload {
    std::string themeName;
    std::optional<std::string> fontName;
    double fontSize = 13;
    long long scrollback = 10000;
    std::string cursorShape;
    bool cursorBlink = true;
    bool optionMeta = true;
    bool autoCopy = true;
    bool bellSound = true;
    bool restoreTabs = true;
    bool confirmClose = true;
    bool confirmPaste = true;
    bool notifyCompletion = true;
    bool ghost = true;
    bool completionMenu = true;
    bool agentReply = true;
    std::optional<bool> failureSuggest;
    bool operator==(const SyncPayload&) const = default;

    static constexpr long long minScrollback = 100;
    static constexpr long long maxScrollback = 1'000'000;

    // The current settings.
    static SyncPayload snapshot();
    // Writes the record into the settings (fontName removed when absent,
    // failureSuggest left alone when absent, scrollback clamped).
    void apply() const;

    std::string encode() const;
    // Nothing when a required field is missing or of the wrong type.
    static std::optional<SyncPayload> decode(std::string_view blob);
};

}  // namespace tarnwick
