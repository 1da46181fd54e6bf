#pragma once
// What a settings change does in the running application: the appearance
// of every window (fonts, theme, padding, opacity, cursor, panels), the
// settings sync, the agent command-line tool and its socket, the agents'
// browser guidance, Codex's terminal UI option, the improvement queue, the
// interface language and Claude's own inbound setting. Main thread.

#include "Tarnwick/Core/Settings/SettingsModel.h"

namespace tarnwick {

class AppSettingsEffects : public SettingsEffects {
public:
    void syncCodexAutoCopy(bool autoCopy) override;
    void clearImproveQueue() override;
    void applyAppearance() override;
    void applyBehavior() override;
    void cloudSettingsChanged() override;
    void installAgentCLI() override;
    void applyAgentCLISettings() override;
    void syncBrowserGuidance() override;
    void applyLanguage(const std::optional<std::string>& code) override;
    std::optional<std::string> claudeInbound() override;
    bool setClaudeInbound(const std::optional<std::string>& value) override;
};

}  // namespace tarnwick
