#pragma once
// The command palette: one floating, frameless tool window per process over
// the window that opened it last. A query field over a list of tabs, panes,
// detached sessions, ssh hosts, menu commands, history, files and themes
// (Core/Panes/PaletteItems.h); arrows move, Return runs, Escape hides, and
// it hides when it loses activation. Main thread.

#include <vector>

#include <QPointer>
#include <QWidget>

#include "Tarnwick/Core/Panes/PaletteItems.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

class QAction;
class QLineEdit;
class QListView;
class QStandardItemModel;

namespace tarnwick {

class CommandPalette : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 560;

    static CommandPalette& shared();
    // Exists already (without building it).
    static CommandPalette* existing();

    // Shows it for `host`'s window with an empty query; nothing without a window.
    void show(TerminalWindowController* host);
    bool isShown() const { return isVisible(); }
    TerminalWindowController* host() const { return host_; }

    // Rebuilds the list for the text; selects the first row; sets the height.
    void refresh(const QString& text);
    void moveSelection(int step);
    // Hides, then runs the selected item.
    void runSelected();

    const std::vector<palette::Item>& items() const { return items_; }
    std::optional<int> selectedRow() const;
    QLineEdit* field() const { return field_; }
    QListView* list() const { return list_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    CommandPalette();
    void gather();
    void run(const palette::Item& item);
    void insertAtPrompt(const std::string& text);

    QPointer<TerminalWindowController> host_;
    QLineEdit* field_ = nullptr;
    QListView* list_ = nullptr;
    QStandardItemModel* model_ = nullptr;
    palette::Inputs inputs_;
    std::vector<palette::Item> items_;
    // Parallel to the sources in `inputs_`.
    std::vector<QPointer<TerminalWindowController::Session>> tabs_;
    std::vector<std::vector<QPointer<TerminalWindowController::Pane>>> panes_;
    std::vector<QPointer<QAction>> actions_;
};

}  // namespace tarnwick
