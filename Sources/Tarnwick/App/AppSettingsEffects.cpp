/*
 * Passes settings changes on to the parts of the application that carry them out. Some effects go
 * through the running delegate and do nothing while there is none; the others call a process-wide
 * object or a static function and need no delegate. Claude's inbound setting is the one value that
 * is also read back here.
 */
#include "Tarnwick/App/AppSettingsEffects.h"

#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/AgentConfig/AgentHomes.h"
#include "Tarnwick/Core/AgentConfig/ClaudeUserSettings.h"
#include "Tarnwick/Core/Cloud/CloudSync.h"
#include "Tarnwick/Core/Cloud/ImproveReporter.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPanes.h"

namespace tarnwick {

namespace {

// Built anew for each call, so the read and the write both take the configuration directory from
// the environment at that moment.
ClaudeUserSettings claudeSettings() { return ClaudeUserSettings(AgentHomes::fromEnvironment().claudeConfigDir); }

}  // namespace

void AppSettingsEffects::syncCodexAutoCopy(bool autoCopy) {
    if (AppDelegate* d = AppDelegate::shared()) d->services().syncCodexTUISettings(autoCopy);
}

void AppSettingsEffects::clearImproveQueue() { ImproveReporter::shared().clearQueue(); }

// Without a delegate this returns before the behavior settings too, although applyBehavior called
// by itself works without one.
void AppSettingsEffects::applyAppearance() {
    AppDelegate* d = AppDelegate::shared();
    if (!d) return;
    d->applyAppearanceSettings();
    applyBehavior();
}

void AppSettingsEffects::applyBehavior() { TerminalPanes::applyBehaviorSettingsEverywhere(); }

void AppSettingsEffects::cloudSettingsChanged() { CloudSync::shared().settingsChanged(); }

void AppSettingsEffects::installAgentCLI() {
    if (AppDelegate* d = AppDelegate::shared()) d->services().installAgentCLI();
}

void AppSettingsEffects::applyAgentCLISettings() {
    if (AppDelegate* d = AppDelegate::shared()) d->services().applyAgentCLISettings();
}

void AppSettingsEffects::syncBrowserGuidance() {
    if (AppDelegate* d = AppDelegate::shared()) d->services().syncBrowserGuidance();
}

void AppSettingsEffects::applyLanguage(const std::optional<std::string>& code) { L10n::shared().apply(code, true); }

std::optional<std::string> AppSettingsEffects::claudeInbound() { return claudeSettings().crossSessionInbound(); }

bool AppSettingsEffects::setClaudeInbound(const std::optional<std::string>& value) {
    return claudeSettings().setCrossSessionInbound(value);
}

}  // namespace tarnwick
