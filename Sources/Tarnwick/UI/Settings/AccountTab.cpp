/*
 * Shows one card that depends on the sign-in state and replaces it whole whenever the account or
 * the sync switch reports a change. The controls only call into CloudAccount and CloudSync; the
 * page changes when their signals come back and run rebuild. Because a rebuild can be triggered
 * from a control inside the card being replaced, old widgets are never destroyed on the spot.
 */
#include "Tarnwick/UI/Settings/AccountTab.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Cloud/CloudAccount.h"
#include "Tarnwick/Core/Cloud/CloudSync.h"
#include "Tarnwick/UI/Settings/SettingsBinding.h"

namespace tarnwick {

PillButton* pillButton(const QString& title, bool filled) {
    auto* b = new PillButton(title, filled);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedHeight(30);
    return b;
}

AccountTab::AccountTab(CloudAccount& account, CloudSync& sync, QWidget* parent)
    : QWidget(parent), account_(account), sync_(sync) {
    QVBoxLayout* page = pageLayout(this);
    page->addWidget(new QWidget);  // the card's place, filled by rebuild
    page->addWidget(new FooterNote(l10nText("settings.account.note")));
    connect(&account_, &CloudAccount::stateChanged, this, [this] { rebuild(); });
    connect(&sync_, &CloudSync::enabledChanged, this, [this] { rebuild(); });
    rebuild();
}

void AccountTab::rebuild() {
    auto* page = static_cast<QVBoxLayout*>(layout());
    // On the first run card_ is still null, so the placeholder at index 0 is what gets replaced.
    QWidget* old = card_ ? card_ : page->itemAt(0)->widget();
    const CloudAccount::State& state = account_.state();
    SettingsCard* card = nullptr;
    if (!state.signedIn) {
        auto* signIn = pillButton(l10nText("settings.account.signIn"), true);
        connect(signIn, &QPushButton::clicked, this, [this] {
            TWDebugLog::log("settings: account sign in");
            account_.signIn();
        });
        auto* row = new SettingsRow(l10nText("settings.account.title"), l10nText("settings.account.detail"), signIn);
        row->setBinding({QStringLiteral("account.signIn"), QStringLiteral("button"), {}});
        card = cardOf({row});
    } else {
        auto* signOut = pillButton(l10nText("settings.account.signOut"), false);
        // Queued, so that the click has been fully handled before signing out can change the state
        // and rebuild the card holding this button.
        connect(
            signOut, &QPushButton::clicked, this, [this] { account_.signOut(); }, Qt::QueuedConnection);
        const QString email = QString::fromStdString(state.email);
        auto* row =
            new SettingsRow(email.isEmpty() ? l10nText("settings.account.signedIn") : email, std::nullopt, signOut);
        QFont f = row->font();
        f.setWeight(QFont::DemiBold);
        // Takes the first label found in the row as its title; a row without labels keeps its
        // font.
        if (auto* title = row->findChild<QLabel*>()) title->setFont(f);
        row->setBinding(
            {QStringLiteral("account.signOut"), QStringLiteral("button"), [email] { return QVariant(email); }});
        auto* toggle = new SwitchToggle;
        // Set before connecting, so that a rebuild does not call setEnabled on the sync service
        // again.
        toggle->setChecked(sync_.enabled());
        connect(toggle, &SwitchToggle::toggled, this, [this](bool on) { sync_.setEnabled(on); });
        auto* syncRow =
            new SettingsRow(l10nText("settings.account.sync"), l10nText("settings.account.sync.detail"), toggle);
        syncRow->setBinding(
            {QStringLiteral("account.sync"), QStringLiteral("switch"), [this] { return QVariant(sync_.enabled()); }});
        card = cardOf({row, syncRow});
    }
    // replaceWidget hands back the old layout item, which the caller must delete; the old widget
    // itself is not deleted with it.
    delete page->replaceWidget(old, card);
    // The old card remains a child of the page until the event loop deletes it, so it is hidden to
    // keep it from showing through beside the new one.
    old->hide();
    old->deleteLater();
    card_ = card;
}

}  // namespace tarnwick
