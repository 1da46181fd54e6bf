#pragma once
// The pages of the settings window in sidebar order, with their texts, icon
// and chip colours, and the router that holds which one is shown. The
// router outlives the window, so a caller can pick a page before showing
// it. Main thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>

namespace tarnwick {

enum class SettingsTab {
    general,
    appearance,
    input,
    keyboard,
    editor,
    suggest,
    agents,
    remote,
    cheatsheet,
    account,
    about
};

struct SettingsTabInfo {
    SettingsTab tab;
    std::string_view rawValue;
    std::string_view titleKey;  // empty: the literal "About" in every language
    std::string_view subtitleKey;
    std::string_view icon;
    // The chip's gradient, top colour first, 0xRRGGBB.
    std::array<unsigned, 2> iconColors;
};

inline constexpr std::array<SettingsTabInfo, 11> settingsTabs = {{
    {SettingsTab::general,
     "general",
     "settings.tab.general",
     "settings.tab.general.sub",
     "gearshape.fill",
     {0x8E8E93, 0x6E6E73}},
    {SettingsTab::appearance,
     "appearance",
     "settings.tab.appearance",
     "settings.tab.appearance.sub",
     "paintpalette.fill",
     {0x4AA3FF, 0x0A84FF}},
    {SettingsTab::input,
     "input",
     "settings.tab.input",
     "settings.tab.input.sub",
     "keyboard.fill",
     {0xA78BFA, 0x5856D6}},
    {SettingsTab::keyboard,
     "keyboard",
     "settings.tab.keyboard",
     "settings.tab.keyboard.sub",
     "command.square.fill",
     {0x7C9CF5, 0x3B63D6}},
    {SettingsTab::editor,
     "editor",
     "settings.tab.editor",
     "settings.tab.editor.sub",
     "square.and.pencil",
     {0x5AD97C, 0x2EA155}},
    {SettingsTab::suggest,
     "suggest",
     "settings.tab.suggest",
     "settings.tab.suggest.sub",
     "sparkles",
     {0xFFB340, 0xFF9500}},
    {SettingsTab::agents, "agents", "settings.tab.agents", "settings.tab.agents.sub", "sparkle", {0xFF8A5C, 0xD97757}},
    {SettingsTab::remote, "remote", "settings.tab.remote", "settings.tab.remote.sub", "iphone", {0x64D2FF, 0x0A84C8}},
    {SettingsTab::cheatsheet,
     "cheatsheet",
     "settings.tab.cheatsheet",
     "settings.tab.cheatsheet.sub",
     "command",
     {0xF472B6, 0xEC4899}},
    {SettingsTab::account,
     "account",
     "settings.tab.account",
     "settings.tab.account.sub",
     "person.crop.circle.fill",
     {0x66D4CF, 0x00A3A3}},
    {SettingsTab::about, "about", "", "settings.tab.about.sub", "info.circle.fill", {0x8E8EF0, 0x5E5CE6}},
}};

const SettingsTabInfo& tabInfo(SettingsTab tab);
// Exact, case-sensitive match of a raw value.
std::optional<SettingsTab> settingsTabFromRawValue(std::string_view raw);
// The localised title and subtitle in the current language.
std::string settingsTabTitle(SettingsTab tab);
std::string settingsTabSubtitle(SettingsTab tab);

class SettingsRouter : public QObject {
    Q_OBJECT
public:
    static SettingsRouter& shared();
    SettingsTab selectedTab() const { return selected_; }
    // Announces every assignment, also of the same tab.
    void setSelectedTab(SettingsTab tab);

Q_SIGNALS:
    void selectedTabChanged(tarnwick::SettingsTab tab);

private:
    SettingsTab selected_ = SettingsTab::general;
};

}  // namespace tarnwick
