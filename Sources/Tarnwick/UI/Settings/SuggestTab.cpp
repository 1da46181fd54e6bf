/*
 * Builds the suggestions page: a card of plain switches, then two cards whose further rows appear
 * only while their main switch is on. Controls write to the settings model, and the model's change
 * signal leads back to updateRows(), which shows or hides the dependent rows. The cloud card also
 * creates and discards its ledger section there, so the page never toggles rows directly from a
 * click.
 */
#include "Tarnwick/UI/Settings/SuggestTab.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Settings/CloudLedgerSection.h"
#include "Tarnwick/UI/Settings/SettingsBinding.h"
#include "Tarnwick/UI/Settings/SettingsPicker.h"

namespace tarnwick {

namespace {

// Puts several rows into one widget so that a single setVisible() covers them all, dividers
// included. `layout` hands back the column for callers that add rows later.
QWidget* stackOf(std::initializer_list<QWidget*> widgets, QVBoxLayout** layout = nullptr) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (QWidget* w : widgets) column->addWidget(w);
    if (layout) *layout = column;
    return box;
}

// The one-character trigger field: every keystroke goes to the model, which
// keeps the first character; the field keeps what was typed.
SettingsRow* triggerRow(SettingsModel& model) {
    auto* field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("#"));
    field->setFixedSize(44, 28);
    field->setAlignment(Qt::AlignCenter);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // 13 * 0.75 is 9.75 points, the size of 13 pixels at 96 dpi; the fractional setter is needed
    // because setPointSize takes whole numbers only.
    mono.setPointSizeF(13 * 0.75);
    field->setFont(mono);
    QColor fill = field->palette().color(QPalette::WindowText), stroke = fill;
    fill.setAlphaF(0.06f);
    stroke.setAlphaF(0.12f);
    // HexArgb keeps the alpha in the colour's name, which the default format drops. With black
    // text, the fill at 0.06 becomes #0f000000.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 7px; }")
                             .arg(fill.name(QColor::HexArgb), stroke.name(QColor::HexArgb)));
    field->setText(model.value("aiInvokeTrigger").toString());
    // textEdited fires for the user's typing only, not for setText. With the field as context, the
    // connection ends when the field is destroyed.
    QObject::connect(field, &QLineEdit::textEdited, field,
                     [&model](const QString& text) { model.setValue("aiInvokeTrigger", text); });
    auto* row =
        new SettingsRow(l10nText("settings.aiInvokeTrigger"), l10nText("settings.aiInvokeTrigger.detail"), field);
    // The getter asks the model, not the field: after typing "ab" it yields the one character the
    // model kept, while the field still shows both.
    row->setBinding({QStringLiteral("aiInvokeTrigger"), QStringLiteral("text"),
                     [&model] { return model.value("aiInvokeTrigger"); }});
    return row;
}

}  // namespace

SuggestTab::SuggestTab(SettingsModel& model, CloudLedger& ledger, QWidget* parent)
    : QWidget(parent), model_(model), ledger_(ledger) {
    QVBoxLayout* page = pageLayout(this);
    auto sw = [&](const char* property, const char* key) {
        const std::string k = std::string("settings.") + key;
        return switchRow(model, property, l10nText(k), l10nText(k + ".detail"));
    };
    page->addWidget(cardOf({sw("ghost", "ghost"), sw("completionMenu", "completionMenu"),
                            sw("agentReply", "agentReply"), sw("failureSuggest", "failureSuggest")}));

    // Each pair is the stored value and the label shown for it. Translating or renaming a value
    // would break settings already saved; the last two labels are product names and stay
    // untranslated.
    const QSDropdown::Options backends = {
        {QStringLiteral("auto"), l10nText("settings.aiInvokeBackend.auto")},
        {QStringLiteral("cloud"), l10nText("settings.aiInvokeBackend.cloud")},
        {QStringLiteral("claude"), QStringLiteral("Claude Code")},
        {QStringLiteral("codex"), QStringLiteral("Codex")},
    };
    // The leading divider belongs to the stack, so no stray line remains under the switch when the
    // rows are hidden.
    aiRows_ = stackOf({new RowDivider, triggerRow(model), new RowDivider,
                       pickerRow(model, "aiInvokeBackend", l10nText("settings.aiInvokeBackend"),
                                 l10nText("settings.aiInvokeBackend.detail"), backends, 170)});
    auto* ai = new SettingsCard;
    // The switch stays outside the stack it controls; inside, it would vanish when turned off and
    // could not be turned on again.
    ai->add(sw("aiInvoke", "aiInvoke"));
    ai->add(aiRows_);
    page->addWidget(ai);

    auto* privacy = new PlainLabel(l10nText("settings.cloudSuggest.privacy"));
    privacy->setWordWrap(true);
    privacy->setContentsMargins(16, 13, 16, 13);
    QFont pf = privacy->font();
    pf.setPointSizeF(11 * 0.75);
    privacy->setFont(pf);
    QPalette pal = privacy->palette();
    pal.setColor(QPalette::WindowText, secondaryColor(*privacy));
    privacy->setPalette(pal);
    // The column is kept in `cloudLayout_` so that updateRows() can append the ledger after the
    // last divider.
    cloudRows_ = stackOf({new RowDivider, privacy, new RowDivider}, &cloudLayout_);
    auto* cloud = new SettingsCard;
    cloud->add(sw("cloudSuggest", "cloudSuggest"));
    cloud->add(cloudRows_);
    page->addWidget(cloud);
    page->addWidget(new FooterNote(l10nText("settings.cloudSuggest.note")));

    // The connection has the page as its context, so it ends with the page although the model
    // lives on.
    connect(&model, &SettingsModel::propertyChanged, this, [this](const QString& name) {
        if (name == QLatin1String("aiInvoke") || name == QLatin1String("cloudSuggest")) updateRows();
    });
    // No signal announces the values already in the model, so the first state is applied by hand,
    // once both stacks exist.
    updateRows();
}

// Works from the model's current values, so it can run at any time: a second call with the cloud
// switch still on finds the ledger section present and adds no other.
void SuggestTab::updateRows() {
    const SettingsValues& v = model_.values();
    aiRows_->setVisible(v.aiInvoke);
    cloudRows_->setVisible(v.cloudSuggest);
    // The ledger lives only while it is shown: every showing starts closed.
    if (v.cloudSuggest && !ledgerSection_) {
        ledgerSection_ = new CloudLedgerSection(ledger_);
        cloudLayout_->addWidget(ledgerSection_);
    } else if (!v.cloudSuggest && ledgerSection_) {
        cloudLayout_->removeWidget(ledgerSection_);
        ledgerSection_->hide();
        ledgerSection_->deleteLater();
        // Cleared at once, because the deletion happens later: if the switch comes back on before
        // then, a new section is made and the dying one is left alone.
        ledgerSection_ = nullptr;
    }
}

}  // namespace tarnwick
