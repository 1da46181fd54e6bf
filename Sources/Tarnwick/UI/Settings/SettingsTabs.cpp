/*
 * Builds the input, editor and remote pages and maps each settings tab to a new page widget. Pages
 * that edit settings receive the caller's model by reference, while cloud, agent and update
 * services come from their shared instances. Text keys are derived from property names, so a
 * switch, its label and its detail line stay tied to one word.
 */
#include <QLabel>
#include <QVBoxLayout>

#include "Tarnwick/Core/Cloud/CloudAccount.h"
#include "Tarnwick/Core/Cloud/CloudLedger.h"
#include "Tarnwick/Core/Cloud/CloudSync.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Update/UpdaterController.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Desktop/UpdatePrompt.h"
#include "Tarnwick/UI/Settings/AboutTab.h"
#include "Tarnwick/UI/Settings/AccountTab.h"
#include "Tarnwick/UI/Settings/AgentServices.h"
#include "Tarnwick/UI/Settings/AgentsTab.h"
#include "Tarnwick/UI/Settings/CheatSheetTab.h"
#include "Tarnwick/UI/Settings/KeyboardTab.h"
#include "Tarnwick/UI/Settings/RemoteDevicesCard.h"
#include "Tarnwick/UI/Settings/SettingsBinding.h"
#include "Tarnwick/UI/Settings/SettingsTabs.h"
#include "Tarnwick/UI/Settings/SuggestTab.h"

namespace tarnwick {

InputTab::InputTab(SettingsModel& model, QWidget* parent) : QWidget(parent) {
    QVBoxLayout* page = pageLayout(this);
    // One property name yields everything a row needs: "autoCopy" is the bound property,
    // "settings.autoCopy" its label and "settings.autoCopy.detail" its subtitle. A new switch
    // therefore needs both texts under exactly these keys.
    auto sw = [&](const char* property) {
        const std::string k = std::string("settings.") + property;
        return switchRow(model, property, l10nText(k), l10nText(k + ".detail"));
    };
    page->addWidget(cardOf({sw("optionMeta"), sw("autoCopy"), sw("bellSound")}));
}

EditorTab::EditorTab(SettingsModel& model, QWidget* parent) : QWidget(parent) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(8);
    // Each pair is a heading's text key and the one property switched below it; the order here is
    // the order on the page.
    const std::pair<const char*, const char*> sections[] = {
        {"settings.editor.markdownSection", "markdownLinksInternal"},
        {"settings.editor.codeSection", "codeLinksInternal"},
        {"settings.editor.terminalSection", "terminalFilesInternal"},
    };
    bool first = true;
    for (const auto& [heading, property] : sections) {
        // Adds to the layout's own spacing of 8, so 22 pixels part a card from the next heading,
        // while a heading stays 8 above its own card. The first heading gets no gap.
        if (!first) page->addSpacing(14);
        first = false;
        auto* label = new PlainLabel(l10nText(heading));
        QFont f = label->font();
        f.setPointSize(9);
        f.setWeight(QFont::DemiBold);
        label->setFont(f);
        label->setContentsMargins(4, 0, 0, 0);
        QPalette pal = label->palette();
        // The colour is worked out once and stored in the label's palette, so it does not follow a
        // later theme change by itself; the window controller makes the page again for that.
        pal.setColor(QPalette::WindowText, secondaryColor(*label));
        label->setPalette(pal);
        page->addWidget(label);
        const std::string k = std::string("settings.") + property;
        page->addWidget(cardOf({switchRow(model, property, l10nText(k), l10nText(k + ".detail"))}));
    }
}

RemoteTab::RemoteTab(QWidget* parent) : QWidget(parent) {
    QVBoxLayout* page = pageLayout(this);
    page->addWidget(new RemoteDevicesCard);
}

// Returns a new page without a parent: the caller takes ownership, normally by adding it to a
// layout. The model must outlive the page.
QWidget* makeSettingsPage(SettingsTab tab, SettingsModel& model) {
    switch (tab) {
        case SettingsTab::general: return new GeneralTab(model);
        case SettingsTab::appearance: return new AppearanceTab(model);
        case SettingsTab::input: return new InputTab(model);
        case SettingsTab::editor: return new EditorTab(model);
        case SettingsTab::remote: return new RemoteTab;
        case SettingsTab::keyboard: return new KeyboardTab;
        case SettingsTab::suggest: return new SuggestTab(model, CloudLedger::shared());
        case SettingsTab::agents: return new AgentsTab(model, AgentServices::shared());
        case SettingsTab::cheatsheet: return new CheatSheetTab(model);
        case SettingsTab::account: return new AccountTab(CloudAccount::shared(), CloudSync::shared());
        case SettingsTab::about: {
            // The callbacks below outlive this call. They capture the shared updater itself
            // through this reference, not a local object, so they stay usable after the return.
            UpdaterController& updater = UpdaterController::shared();
            return new AboutTab(model, AboutUpdater{
                                           [&updater] { return updater.isConfigured(); },
                                           [&updater] {
                                               // The prompt follows the updater before the check
                                               // starts, so that it is already attached when the
                                               // check reports something.
                                               UpdatePrompt::shared().follow(updater);
                                               updater.checkForUpdates();
                                           },
                                           [&updater] { return updater.automaticallyChecks(); },
                                           [&updater](bool on) { updater.setAutomaticallyChecks(on); },
                                       });
        }
    }
    // Reached only for a value outside the cases above. An empty widget keeps the result non-null,
    // which rebuildPage relies on when it names the page straight away.
    return new QWidget;
}

}  // namespace tarnwick
