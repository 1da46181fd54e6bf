#include "Tarnwick/UI/Settings/SettingsPicker.h"

namespace tarnwick {

SettingsRow* pickerRow(SettingsModel& model, const char* property, const QString& title,
                       std::optional<QString> subtitle, const QSDropdown::Options& options, int width) {
    auto* box = new QComboBox;
    box->setFixedWidth(width);
    for (const auto& [value, text] : options) box->addItem(text, value);
    auto update = [box, &model, property] {
        const QSignalBlocker block(box);
        box->setCurrentIndex(box->findData(model.value(property)));
    };
    update();
    const QString name = QString::fromLatin1(property);
    QObject::connect(&model, &SettingsModel::propertyChanged, box, [name, update](const QString& changed) {
        if (changed == name) update();
    });
    QObject::connect(box, &QComboBox::activated, box,
                     [box, &model, property](int index) { model.setValue(property, box->itemData(index)); });
    auto* row = new SettingsRow(title, std::move(subtitle), box);
    row->setBinding({name, QStringLiteral("dropdown"), [&model, property] { return model.value(property); }});
    return row;
}

}  // namespace tarnwick
