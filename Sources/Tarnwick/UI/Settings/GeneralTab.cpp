/*
 * Builds the general settings page as a column of cards whose rows are tied to settings by
 * property name. Most rows go through the SettingsModel, while a few are made by storedSwitchRow()
 * from a key and a default. The webhook card also changes shape: updateWebhookRows() shows or
 * hides its inner rows when the webhook switch or format changes. Its test button runs
 * sendWebhookTest(), which reports the outcome in the subtitle of testRow_.
 */
#include <QFontDatabase>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Tarnwick/Core/Notify/WebhookNotifier.h"
#include "Tarnwick/Core/Settings/SettingsModel.h"
#include "Tarnwick/Core/Strings/AppLanguage.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Desktop/WindowTranslucency.h"
#include "Tarnwick/UI/Settings/SettingsBinding.h"
#include "Tarnwick/UI/Settings/SettingsTabs.h"

namespace tarnwick {

namespace {

// Each language under its own name, never translated.
constexpr std::pair<AppLanguage, const char*> languageNames[] = {
    {AppLanguage::en, "English"},      {AppLanguage::ja, "日本語"},       {AppLanguage::ko, "한국어"},
    {AppLanguage::zhHans, "简体中文"}, {AppLanguage::zhHant, "繁體中文"}, {AppLanguage::de, "Deutsch"},
    {AppLanguage::fr, "Français"},     {AppLanguage::es, "Español"},      {AppLanguage::ptBR, "Português (Brasil)"},
    {AppLanguage::ru, "Русский"},      {AppLanguage::it, "Italiano"},     {AppLanguage::nl, "Nederlands"},
    {AppLanguage::pl, "Polski"},       {AppLanguage::tr, "Türkçe"},
};

// The system choice comes first, then the languages in the order of languageNames. Each option
// pairs the language code, as the stored value, with the name to show. The code is passed with its
// length, so it need not end in a null character.
QSDropdown::Options languageOptions() {
    QSDropdown::Options options{{QString(), l10nText("settings.language.system")}};
    for (const auto& [language, name] : languageNames)
        options.emplace_back(
            QString::fromLatin1(languageCode(language).data(), static_cast<qsizetype>(languageCode(language).size())),
            QString::fromUtf8(name));
    return options;
}

// A one-line field bound to a text property; every keystroke is stored.
SettingsRow* textRow(SettingsModel& model, const char* property, const QString& title, const QString& subtitle,
                     const QString& placeholder, int width) {
    // The lambdas below keep the property pointer and a reference to the model, not copies. The
    // property must therefore be a string that lasts, such as a literal, and the model must
    // outlive the field.
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setFixedSize(width, 28);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(10);
    field->setFont(mono);
    field->setText(model.value(property).toString());
    // textEdited fires for the user's typing but not for setText(), so the update from the model
    // below is not written back to it.
    QObject::connect(field, &QLineEdit::textEdited, field,
                     [&model, property](const QString& text) { model.setValue(property, text); });
    const QString name = QString::fromLatin1(property);
    // Follows changes made elsewhere. A keystroke also comes back through this signal, but by then
    // the texts are equal and setText() is skipped; calling it would move the cursor to the end
    // while the user types in the middle.
    QObject::connect(&model, &SettingsModel::propertyChanged, field, [field, &model, property, name](const QString& n) {
        if (n == name && field->text() != model.value(property).toString())
            field->setText(model.value(property).toString());
    });
    auto* row = new SettingsRow(title, subtitle, field);
    // The value is read from the model at each call, so the binding reports what is stored, not
    // what the field showed when it was built.
    row->setBinding({name, QStringLiteral("text"), [&model, property] { return model.value(property); }});
    return row;
}

// Puts several rows into one widget, so that a single setVisible() covers them and the dividers
// between them. Margins and spacing are zero to let them sit like rows placed directly in the
// card.
QWidget* group(std::initializer_list<QWidget*> widgets) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* w : widgets) layout->addWidget(w);
    return box;
}

}  // namespace

GeneralTab::GeneralTab(SettingsModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    QVBoxLayout* page = pageLayout(this);
    const QSize wide(190, 28), narrow(150, 28);

    page->addWidget(cardOf({dropdownRow(model, "languageCode", l10nText("settings.language"),
                                        l10nText("settings.language.detail"), languageOptions(), wide)}));

    // The property names the setting and the key names its texts; the two may differ. For
    // "narrowFlags" with "riNarrow" the title is "settings.riNarrow" and the explanation
    // "settings.riNarrow.detail". It captures by reference, so it is for use inside this
    // constructor only.
    auto sw = [&](const char* property, const char* key) {
        const std::string k = std::string("settings.") + key;
        return switchRow(model, property, l10nText(k), l10nText(k + ".detail"));
    };
    // Dividers are placed by hand here: the four switches from sessionKeeper to builtinMarkdown
    // have none between them and read as one block.
    auto* behaviour = new SettingsCard;
    behaviour->add(sw("restoreTabs", "restoreTabs"));
    behaviour->add(new RowDivider);
    behaviour->add(sw("sessionKeeper", "sessionKeeper"));
    behaviour->add(sw("builtinBrowser", "builtinBrowser"));
    behaviour->add(sw("devPreviewChip", "devPreviewChip"));
    behaviour->add(sw("builtinMarkdown", "builtinMarkdown"));
    // These four use one name for both the property and its texts, and each gets a divider before
    // it.
    for (const char* p : {"confirmClose", "confirmPaste", "notifyCompletion", "agentNotifications"}) {
        behaviour->add(new RowDivider);
        behaviour->add(sw(p, p));
    }
    page->addWidget(behaviour);

    // The webhook: the switch always, the rest while it is on.
    auto* webhook = new SettingsCard;
    webhook->add(sw("webhookEnabled", "webhook"));
    const QSDropdown::Options formats = {{QStringLiteral("slack"), QStringLiteral("Slack / Teams")},
                                         {QStringLiteral("discord"), QStringLiteral("Discord")},
                                         {QStringLiteral("telegram"), QStringLiteral("Telegram")},
                                         {QStringLiteral("get"), l10nText("settings.webhook.format.get")}};
    auto* testButton = new QPushButton(l10nText("settings.webhook.testButton"));
    testButton->setCursor(Qt::PointingHandCursor);
    // Kept as a member because sendWebhookTest() writes the outcome into its subtitle. The binding
    // reads webhookTestResult_ when asked, so it gives the latest outcome.
    testRow_ = new SettingsRow(l10nText("settings.webhook.test"), std::nullopt, testButton);
    testRow_->setBinding(
        {QStringLiteral("webhookTest"), QStringLiteral("button"), [this] { return QVariant(webhookTestResult_); }});
    connect(testButton, &QPushButton::clicked, this, &GeneralTab::sendWebhookTest);
    // The divider is inside the group, so it disappears along with the chat ID row and leaves no
    // doubled line.
    chatIDRows_ =
        group({new RowDivider, textRow(model, "webhookChatID", l10nText("settings.webhook.chatid"),
                                       l10nText("settings.webhook.chatid.detail"), QStringLiteral("123456789"), 160)});
    // Contains chatIDRows_ and testRow_, which therefore have to be made first. Each further
    // setting brings its own divider, so hiding the group leaves just the switch in the card.
    webhookEnabledRows_ = group({new RowDivider,
                                 dropdownRow(model, "webhookFormat", l10nText("settings.webhook.format"),
                                             l10nText("settings.webhook.format.detail"), formats, wide),
                                 new RowDivider,
                                 textRow(model, "webhookURL", l10nText("settings.webhook.url"),
                                         l10nText("settings.webhook.url.detail"), QStringLiteral("https://…"), 280),
                                 chatIDRows_, new RowDivider, sw("webhookOnDone", "webhook.onDone"), new RowDivider,
                                 sw("webhookOnBlocked", "webhook.onBlocked"), new RowDivider, testRow_});
    webhook->add(webhookEnabledRows_);
    page->addWidget(webhook);
    // These are the two settings updateWebhookRows() reads; a condition on another one there needs
    // its name added here.
    connect(&model, &SettingsModel::propertyChanged, this, [this](const QString& name) {
        if (name == QLatin1String("webhookEnabled") || name == QLatin1String("webhookFormat")) updateWebhookRows();
    });
    // Sets the first state, since the signal reports only later changes. It has to follow the
    // building of both groups, as it uses their pointers, and their placing in the card:
    // setVisible(true) on a widget without a parent opens it as a window.
    updateWebhookRows();

    // The values here are numbers, while the renderer and webhook format options are strings; the
    // value is what identifies the choice, the text is only shown.
    const QSDropdown::Options scrollback = {{1000, l10nText("settings.scrollback.1k")},
                                            {5000, l10nText("settings.scrollback.5k")},
                                            {10000, l10nText("settings.scrollback.10k")},
                                            {50000, l10nText("settings.scrollback.50k")},
                                            {100000, l10nText("settings.scrollback.100k")}};
    const QSDropdown::Options renderers = {{QStringLiteral("auto"), l10nText("settings.renderer.auto")},
                                           {QStringLiteral("gpu"), l10nText("settings.renderer.gpu")},
                                           {QStringLiteral("cpu"), l10nText("settings.renderer.cpu")}};
    page->addWidget(cardOf({dropdownRow(model, "scrollback", l10nText("settings.scrollback"),
                                        l10nText("settings.scrollback.detail"), scrollback, narrow),
                            dropdownRow(model, "renderer", l10nText("settings.renderer"),
                                        l10nText("settings.renderer.detail"), renderers, narrow),
                            storedSwitchRow("renderThread", false, l10nText("settings.renderThread"),
                                            l10nText("settings.renderThread.detail"))}));

    // Glass needs a compositor to blend the window with the desktop: without
    // one the switch could change nothing, so it is shown greyed out.
    SettingsRow* glass = sw("sidebarGlass", "sidebarGlass");
    // Asked once, while the page is built. Disabling the row leaves the stored setting as it is.
    glass->setEnabled(chrome::compositorRunning());
    page->addWidget(cardOf({sw("narrowFlags", "riNarrow"), glass, sw("quotaPanel", "quotaPanel")}));

    // Off by default: a program must not read back what it did not write.
    page->addWidget(cardOf({storedSwitchRow("screenReads", false, l10nText("settings.screenReads"),
                                            l10nText("settings.screenReads.detail"),
                                            [] { SettingsModel::shared().effects().applyBehavior(); })}));

    // Like the other storedSwitchRow() rows, this one is given a key and a default instead of the
    // model, so the property handlers above play no part in it.
    page->addWidget(cardOf(
        {storedSwitchRow("debugLog", false, l10nText("settings.debugLog"), l10nText("settings.debugLog.detail"))}));
}

// With the webhook on and the format "slack", the group shows without the chat ID row; with
// "telegram" both show. With the webhook off both are hidden, whatever the format.
void GeneralTab::updateWebhookRows() {
    const SettingsValues& v = model_.values();
    webhookEnabledRows_->setVisible(v.webhookEnabled);
    chatIDRows_->setVisible(v.webhookEnabled && v.webhookFormat == "telegram");
}

void GeneralTab::sendWebhookTest() {
    // Shown before the send, so that the placeholder cannot overwrite a result, however soon the
    // callback runs.
    webhookTestResult_ = QStringLiteral("…");
    testRow_->setSubtitle(webhookTestResult_);
    // The callback may run after the page has been closed. QPointer turns null when the page is
    // destroyed, and the result is then dropped; a plain this would dangle.
    QPointer<GeneralTab> self(this);
    WebhookNotifier::shared().send(L10n::shared().string("webhook.test.message"), [self](const std::string& result) {
        if (!self) return;
        // Stored as well as shown, because the row's binding reads the member. An empty result
        // removes the subtitle instead of leaving a blank one. After several clicks, the result
        // that arrives last stays.
        self->webhookTestResult_ = QString::fromStdString(result);
        self->testRow_->setSubtitle(self->webhookTestResult_.isEmpty() ? std::nullopt
                                                                       : std::optional(self->webhookTestResult_));
    });
}

}  // namespace tarnwick
