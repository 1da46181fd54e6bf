#include "Tarnwick/UI/Settings/SettingsBinding.h"

#include <QVBoxLayout>

#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"

namespace tarnwick {

QString l10nText(std::string_view key) { return L10n::shared().text(key); }

namespace {

// Calls `update` now and whenever the model assigns `property`.
template <class F>
void follow(SettingsModel& model, QWidget* control, const char* property, F update) {
    update();
    const QString name = QString::fromLatin1(property);
    QObject::connect(&model, &SettingsModel::propertyChanged, control, [name, update](const QString& changed) {
        if (changed == name) update();
    });
}

}  // namespace

SettingsRow* switchRow(SettingsModel& model, const char* property, const QString& title,
                       std::optional<QString> subtitle) {
    auto* toggle = new SwitchToggle;
    follow(model, toggle, property, [toggle, &model, property] {
        const QSignalBlocker block(toggle);
        toggle->setChecked(model.value(property).toBool());
    });
    QObject::connect(toggle, &SwitchToggle::toggled, toggle,
                     [&model, property](bool on) { model.setValue(property, QVariant(on)); });
    auto* row = new SettingsRow(title, std::move(subtitle), toggle);
    row->setBinding({QString::fromLatin1(property), QStringLiteral("switch"),
                     [&model, property] { return model.value(property); }});
    return row;
}

SettingsRow* dropdownRow(SettingsModel& model, const char* property, const QString& title,
                         std::optional<QString> subtitle, QSDropdown::Options options, QSize size) {
    auto* dropdown = new QSDropdown(std::move(options), size);
    follow(model, dropdown, property, [dropdown, &model, property] { dropdown->setSelection(model.value(property)); });
    QObject::connect(dropdown, &QSDropdown::chosen, dropdown,
                     [&model, property](const QVariant& v) { model.setValue(property, v); });
    auto* row = new SettingsRow(title, std::move(subtitle), dropdown);
    row->setBinding({QString::fromLatin1(property), QStringLiteral("dropdown"),
                     [&model, property] { return model.value(property); }});
    return row;
}

SettingsRow* storedSwitchRow(const char* key, bool fallback, const QString& title, std::optional<QString> subtitle,
                             std::function<void()> changed) {
    auto* toggle = new SwitchToggle;
    toggle->setChecked(AppSettings::readBool(key, fallback));
    QObject::connect(toggle, &SwitchToggle::toggled, toggle, [key, changed = std::move(changed)](bool on) {
        AppSettings::writeBool(key, on);
        if (changed) changed();
    });
    auto* row = new SettingsRow(title, std::move(subtitle), toggle);
    row->setBinding({QString::fromLatin1(key), QStringLiteral("switch"),
                     [key, fallback] { return QVariant(AppSettings::readBool(key, fallback)); }});
    return row;
}

SettingsCard* cardOf(std::initializer_list<QWidget*> rows) {
    auto* card = new SettingsCard;
    bool first = true;
    for (QWidget* row : rows) {
        if (!first) card->add(new RowDivider);
        card->add(row);
        first = false;
    }
    return card;
}

QVBoxLayout* pageLayout(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    return layout;
}

}  // namespace tarnwick
