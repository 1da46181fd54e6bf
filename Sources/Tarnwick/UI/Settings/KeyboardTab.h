#pragma once
// The keyboard page: every rebindable menu action grouped by its menu, with
// its shortcut as a button that records a new one, a conflict mark when two
// actions share a chord, a reset to the built-in chord, and Reset All.
// Every change goes through `KeyBindings`, which re-applies the menus at
// once. Recording ends when the page is hidden. Main thread.

#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "Tarnwick/Core/Keys/KeyBindings.h"

class QVBoxLayout;

namespace tarnwick {

class ShortcutRecorder;

class KeyboardTab : public QWidget {
    Q_OBJECT
public:
    explicit KeyboardTab(QWidget* parent = nullptr);

    using Group = std::pair<std::string, std::vector<KeyBindings::Entry>>;
    // The entries grouped by menu, in menu order.
    static std::vector<Group> groups();
    ShortcutRecorder& recorder() const { return *recorder_; }
    // The shortcut button's click.
    void shortcutClicked(const std::string& id);
    void resetOne(const std::string& id);
    void resetAll();
    // What an entry's shortcut button shows.
    QString shownText(const KeyBindings::Entry& entry) const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void reload();
    QWidget* row(const KeyBindings::Entry& entry, bool conflicted);

    ShortcutRecorder* recorder_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
};

}  // namespace tarnwick
