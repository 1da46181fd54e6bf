/*
 * Builds the appearance page, whose rows read and write the shared settings model: theme, opacity,
 * padding, font and cursor. The dropdowns and switches come from shared row helpers, while opacity
 * needs its own slider row that converts between a fraction and whole steps. The theme list comes
 * from the built-in themes and the ThemeStore and is filled again whenever the store signals a
 * change. Importing a file adds the theme to the store, refreshes the list and then selects it.
 */
#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Settings/SettingsBinding.h"
#include "Tarnwick/UI/Settings/SettingsTabs.h"

namespace tarnwick {

namespace {

// Each option pairs the id that is stored with the name that is shown. Automatic choice comes
// first, then built-in themes, then the user's own.
QSDropdown::Options themeOptions() {
    QSDropdown::Options options{{QStringLiteral("auto"), l10nText("settings.theme.auto")}};
    for (const TerminalTheme& t : themes::builtins())
        options.emplace_back(QString::fromStdString(t.id), QString::fromStdString(t.name));
    for (const TerminalTheme& t : ThemeStore::shared().userThemes())
        options.emplace_back(QString::fromStdString(t.id), QString::fromStdString(t.name));
    return options;
}

// The stored value remains an int and only the label carries the unit: 12 with " px" is shown as
// "12 px" and saved as 12.
QSDropdown::Options numbered(std::initializer_list<int> values, const char* unit) {
    QSDropdown::Options options;
    for (int v : values) options.emplace_back(v, QString::number(v) + QLatin1String(unit));
    return options;
}

// Steps of 0.05 between 0.5 and 1.0, as slider positions 10...20.
constexpr double opacityStep = 0.05;

SettingsRow* opacityRow(SettingsModel& model) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* slider = new QSlider(Qt::Horizontal);
    // Divided by 0.05, a limit may land just below a whole number in floating point. A bare cast
    // would then lose a step, so the quotient is rounded first.
    slider->setRange(static_cast<int>(std::lround(SettingsModel::minOpacity / opacityStep)),
                     static_cast<int>(std::lround(SettingsModel::maxOpacity / opacityStep)));
    slider->setFixedWidth(140);
    auto* label = new PlainLabel;
    label->setFixedWidth(40);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(9);
    label->setFont(mono);
    layout->addWidget(slider);
    layout->addWidget(label);
    // Copies the model's opacity into the slider and label; used for the first fill and again for
    // each change, wherever it came from.
    auto update = [&model, slider, label] {
        const double v = model.values().backgroundOpacity;
        // Without the blocker, moving the slider would write the rounded step back to the model. A
        // stored 0.87 gives 17.4, so the slider goes to 17 and would turn the setting into 0.85;
        // blocked, it stays 0.87 and the label says 87%.
        const QSignalBlocker block(slider);
        slider->setValue(static_cast<int>(std::lround(v / opacityStep)));
        label->setText(QString::number(std::lround(v * 100)) + QLatin1Char('%'));
    };
    update();
    // The slider is the context object, so the connection ends with it and update never reaches a
    // deleted slider.
    QObject::connect(&model, &SettingsModel::propertyChanged, slider, [update](const QString& name) {
        if (name == QLatin1String("backgroundOpacity")) update();
    });
    // Runs only for moves made on the slider itself: position 17 stores 0.85. The label is not
    // written here but by update, on the model's change signal.
    QObject::connect(slider, &QSlider::valueChanged, slider,
                     [&model](int step) { model.set(&SettingsValues::backgroundOpacity, step * opacityStep); });
    auto* row = new SettingsRow(l10nText("settings.opacity"), l10nText("settings.opacity.detail"), box);
    row->setBinding({QStringLiteral("backgroundOpacity"), QStringLiteral("slider"),
                     [&model] { return model.value("backgroundOpacity"); }});
    return row;
}

}  // namespace

const QSDropdown::Options& AppearanceTab::monoFamilies() {
    // Built at the first call and kept for the rest of the run, because asking each installed
    // family for its pitch is slow. Fonts installed later do not appear until a restart.
    static const QSDropdown::Options families = [] {
        QSDropdown::Options options{{QString(), l10nText("settings.font.system")}};
        QStringList names;
        for (const QString& family : QFontDatabase::families())
            if (QFontDatabase::isFixedPitch(family)) names << family;
        names.sort();
        names.removeDuplicates();
        for (const QString& name : names) options.emplace_back(name, name);
        return options;
    }();
    return families;
}

AppearanceTab::AppearanceTab(SettingsModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    QVBoxLayout* page = pageLayout(this);
    const QSize wide(210, 28), small(110, 28);

    SettingsRow* theme =
        dropdownRow(model, "themeName", l10nText("palette.kind.theme"), std::nullopt, themeOptions(), wide);
    // Kept in a member because importThemeFile refills this list after an import.
    auto* themeDropdown = qobject_cast<QSDropdown*>(theme->control());
    themeDropdown_ = themeDropdown;
    // Themes dropped into the folder since show up at the next show; an
    // import refreshes the list at once.
    connect(&ThemeStore::shared(), &ThemeStore::themeChanged, themeDropdown,
            [themeDropdown] { themeDropdown->setOptions(themeOptions()); });
    auto* importButton = new QPushButton(l10nText("settings.theme.importButton"));
    connect(importButton, &QPushButton::clicked, this, &AppearanceTab::importTheme);
    auto* importRow =
        new SettingsRow(l10nText("settings.theme.import"), l10nText("settings.theme.import.detail"), importButton);
    // A button has no setting behind it, so its binding reports an invalid QVariant.
    importRow->setBinding({QStringLiteral("importTheme"), QStringLiteral("button"), [] { return QVariant(); }});

    page->addWidget(
        cardOf({theme, importRow, opacityRow(model),
                dropdownRow(model, "terminalPadding", l10nText("settings.padding"), l10nText("settings.padding.detail"),
                            numbered({0, 2, 4, 6, 8, 12, 16, 20, 24}, " px"), small),
                dropdownRow(model, "fontName", l10nText("settings.font"), l10nText("settings.font.detail"),
                            monoFamilies(), wide),
                dropdownRow(model, "fontSize", l10nText("settings.fontSize"), l10nText("settings.fontSize.detail"),
                            numbered({9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}, " pt"), small)}));

    const QSDropdown::Options shapes = {{QStringLiteral("bar"), l10nText("settings.cursor.bar")},
                                        {QStringLiteral("underline"), l10nText("settings.cursor.underline")},
                                        {QStringLiteral("block"), l10nText("settings.cursor.block")}};
    page->addWidget(cardOf(
        {dropdownRow(model, "cursorShape", l10nText("settings.cursorShape"), std::nullopt, shapes, QSize(160, 28)),
         switchRow(model, "cursorBlink", l10nText("settings.cursorBlink"), std::nullopt)}));
    page->addWidget(new FooterNote(l10nText("settings.theme.autoNote")));
}

void AppearanceTab::importTheme() {
    const QString file =
        QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Themes (*.json *.itermcolors)"));
    // The dialog returns an empty name when it is cancelled; nothing is changed then.
    if (file.isEmpty()) return;
    importThemeFile(file);
}

// Separate from the file dialog, so a theme can be imported from a known path. A refused file is
// logged and answered with a beep, leaving the list and the current theme untouched.
void AppearanceTab::importThemeFile(const QString& file) {
    const auto theme = ThemeStore::shared().importTheme(file.toStdString());
    if (!theme) {
        TWDebugLog::log("settings: theme import refused " + file.toStdString());
        QApplication::beep();
        return;
    }
    // The list is refilled before the theme is selected, so the dropdown already holds the new id
    // when the model reports the change.
    themeDropdown_->setOptions(themeOptions());
    model_.set(&SettingsValues::themeName, theme->id);
}

}  // namespace tarnwick
