/*
 * Lets a test check which effects a settings change sets off, how often and in what order, by
 * comparing one shared trace. Calls that act add a line, while reading Claude's inbound value
 * leaves none. The trace keeps growing until a test clears it.
 */
#pragma once
// Records what a settings change tells the application, one line per call;
// Claude's inbound setting goes to a real settings file in a test folder.

#include <string>
#include <vector>

#include "Tarnwick/Core/AgentConfig/ClaudeUserSettings.h"
#include "Tarnwick/Core/Settings/SettingsModel.h"

namespace tarnwick::test {

class RecordingEffects : public SettingsEffects {
public:
    // Tests that use the inbound setting pass a folder of their own; for the others the default is
    // enough.
    explicit RecordingEffects(std::string claudeDir = "/nonexistent") : claude_(std::move(claudeDir)) {}
    std::vector<std::string> trace;

    void syncCodexAutoCopy(bool v) override { trace.push_back(std::string("codex ") + (v ? "on" : "off")); }
    void clearImproveQueue() override { trace.push_back("clearQueue"); }
    void applyAppearance() override { trace.push_back("appearance"); }
    void cloudSettingsChanged() override { trace.push_back("cloud"); }
    void installAgentCLI() override { trace.push_back("install"); }
    void applyAgentCLISettings() override { trace.push_back("agentCLI"); }
    void syncBrowserGuidance() override { trace.push_back("guidance"); }
    void applyLanguage(const std::optional<std::string>& code) override {
        trace.push_back("language " + code.value_or("system"));
    }
    std::optional<std::string> claudeInbound() override { return claude_.crossSessionInbound(); }
    // The line is added before the write, so a refused write is traced too, and the caller learns
    // of the refusal from the result.
    bool setClaudeInbound(const std::optional<std::string>& value) override {
        trace.push_back("claude " + value.value_or("none"));
        return claude_.setCrossSessionInbound(value);
    }

    size_t count(const std::string& line) const {
        size_t n = 0;
        for (const auto& t : trace) n += t == line;
        return n;
    }

private:
    ClaudeUserSettings claude_;
};

}  // namespace tarnwick::test
