/*
 * Looks up settings pages in the `settingsTabs` table, resolves their text keys through `L10n`,
 * and holds the page currently selected.
 */
#include "Tarnwick/Core/Settings/SettingsTab.h"

#include "Tarnwick/Core/Strings/L10n.h"

namespace tarnwick {

// Indexes by the enumerator's value, so the table rows must stay in enum order: `about`, value 10,
// reads the eleventh row.
const SettingsTabInfo& tabInfo(SettingsTab tab) { return settingsTabs[static_cast<std::size_t>(tab)]; }

std::optional<SettingsTab> settingsTabFromRawValue(std::string_view raw) {
    for (const SettingsTabInfo& info : settingsTabs)
        if (info.rawValue == raw) return info.tab;
    return std::nullopt;
}

std::string settingsTabTitle(SettingsTab tab) {
    const SettingsTabInfo& info = tabInfo(tab);
    return info.titleKey.empty() ? std::string("About") : L10n::shared().string(info.titleKey);
}

std::string settingsTabSubtitle(SettingsTab tab) { return L10n::shared().string(tabInfo(tab).subtitleKey); }

SettingsRouter& SettingsRouter::shared() {
    static auto* router = new SettingsRouter();
    return *router;
}

void SettingsRouter::setSelectedTab(SettingsTab tab) {
    selected_ = tab;
    Q_EMIT selectedTabChanged(tab);
}

}  // namespace tarnwick
