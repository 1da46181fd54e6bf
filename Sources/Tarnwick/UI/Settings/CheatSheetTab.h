#pragma once
// The cheat sheet page: a fixed reference of the keyboard and mouse
// shortcuts in seven sections of description and key caps. Menu actions
// show their built-in chords from the key table (not the user's bindings);
// the AI prompt's cap follows the trigger setting. Main thread.

#include <string>
#include <vector>

#include <QWidget>

#include "Tarnwick/Core/Settings/SettingsModel.h"

namespace tarnwick {

class CheatSheetTab : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString desc;
        std::vector<QString> keys;
    };
    struct Section {
        QString title;
        std::vector<Item> items;
    };

    explicit CheatSheetTab(SettingsModel& model, QWidget* parent = nullptr);

    // Built afresh from the table in the current language.
    static std::vector<Section> sections(const SettingsValues& values);
    // A symbolic cap ("⌘⇧←", "fn↑", "⌥⌫") in the Linux spelling.
    static QString linuxCap(const QString& cap);

private:
    void rebuild();
    SettingsModel& model_;
    QWidget* content_ = nullptr;
};

}  // namespace tarnwick
