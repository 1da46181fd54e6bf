// Renaming a sidebar row in place: a line edit over the row's title, opened
// by a double click or the context menu, committed on Return only. The
// edited group, tab or pane is held, not its row index: rows may shift while
// the editor is open (a program exits, a tab closes).
#include <QApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QTimer>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/Core/Panes/TypedName.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Sidebar/SidebarView.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

using Session = TerminalWindowController::Session;

namespace {

// Return commits, Escape and Tab revert, losing the focus reverts.
class RenameKeys : public QObject {
public:
    RenameKeys(QLineEdit* editor, std::function<void(bool)> end) : QObject(editor), end_(std::move(end)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            switch (static_cast<QKeyEvent*>(event)->key()) {
                case Qt::Key_Return:
                case Qt::Key_Enter: finish(true); return true;
                case Qt::Key_Escape:
                case Qt::Key_Tab:
                case Qt::Key_Backtab: finish(false); return true;
                default: break;
            }
        } else if (event->type() == QEvent::FocusOut) {
            finish(false);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void finish(bool commit) {
        if (done_) return;
        done_ = true;
        // Later: the editor is deleted by the ending.
        QTimer::singleShot(0, parent(), [end = end_, commit] { end(commit); });
    }
    std::function<void(bool)> end_;
    bool done_ = false;
};

}  // namespace

Session* TerminalWindowController::tabInWindow(Session* tab) const { return tab && indexOf(*tab) >= 0 ? tab : nullptr; }

void TerminalWindowController::beginRename(int r) {
    if (r < 0 || r >= static_cast<int>(rows_.size())) return;
    const sidebar::Row row = rows_[static_cast<std::size_t>(r)];
    RenameTarget target{row, row.group, nullptr, nullptr};
    if (row.kind != sidebar::Row::Kind::group) {
        if (row.tab < 0 || row.tab >= static_cast<int>(sessions_.size())) return;
        Session& tab = *sessions_[static_cast<std::size_t>(row.tab)];
        target.tab = &tab;
        if (row.kind == sidebar::Row::Kind::pane) {
            if (row.pane < 0 || row.pane >= static_cast<int>(tab.panes.size())) return;
            Pane& pane = *tab.panes[static_cast<std::size_t>(row.pane)];
            // Only terminals take a name from their pane row.
            if (!pane.terminal()) return;
            target.pane = &pane;
        }
    } else if (!row.group) {
        return;
    }
    QPointer<TerminalWindowController> weak(this);
    // Next turn: the list finishes its own click handling first.
    QTimer::singleShot(0, this, [weak, target, r] {
        if (!weak || !weak->tabTable_ || r >= static_cast<int>(weak->rows_.size())) return;
        TerminalWindowController& c = *weak;
        if (c.renameEditor_) c.renameEditor_->deleteLater();
        std::string text;
        if (auto g = target.group.lock(); target.row.kind == sidebar::Row::Kind::group) {
            if (!g) return;
            text = g->name;
        } else if (target.pane) {
            text = target.pane->customName().value_or(panes::strippingAgentTitleMarker(target.pane->displayTitle()));
        } else if (target.tab) {
            const Session& tab = *target.tab;
            const Pane* only = tab.panes.size() == 1 ? tab.panes.front().get() : nullptr;
            std::optional<std::string> name = only ? only->customName() : tab.customName;
            if (!name) name = tabTitle(tab);
            text = panes::strippingAgentTitleMarker(*name);
        } else {
            return;
        }
        c.editingTarget_ = target;
        const QModelIndex index = c.tabTable_->sidebarModel()->index(r);
        QRect area = c.tabTable_->visualRect(index);
        const sidebar::RowView* view = c.tabTable_->sidebarModel()->view(r);
        const int left = view ? view->indent + view->iconColumn + 6 : 24;
        area.setLeft(area.left() + left);
        area.setRight(area.right() - 8);
        const int h = std::min(area.height(), 24);
        area.setTop(area.center().y() - h / 2);
        area.setHeight(h);
        auto* editor = new QLineEdit(c.tabTable_->viewport());
        editor->setObjectName(QStringLiteral("renameEditor"));
        editor->setGeometry(area);
        // The list's palette has a see-through base (the sidebar paints its own
        // background), so the row's old title would show through the field.
        QPalette pal = QApplication::palette(editor);
        editor->setPalette(pal);
        editor->setAutoFillBackground(true);
        editor->setText(QString::fromStdString(text));
        editor->selectAll();
        editor->installEventFilter(new RenameKeys(editor, [weak](bool commit) {
            if (weak) weak->endRename(commit);
        }));
        c.renameEditor_ = editor;
        editor->show();
        editor->setFocus(Qt::OtherFocusReason);
        TWDebugLog::log("rename: begin row=" + std::to_string(r));
    });
}

void TerminalWindowController::endRename(bool commit) {
    if (!editingTarget_) return;
    const RenameTarget target = *editingTarget_;
    editingTarget_.reset();
    const std::string text = renameEditor_ ? renameEditor_->text().toStdString() : std::string();
    // Asked while the editor still has the keys (or the pane a click that
    // ended the rename went to has them): a focused widget that hides hands
    // the focus on down the window's chain, often to the tab's first pane.
    QPointer<Session> tab = activeSession();
    QPointer<Pane> back = tab ? tab->focusedPane() : nullptr;
    if (renameEditor_) {
        renameEditor_->clearFocus();
        renameEditor_->hide();
        renameEditor_->deleteLater();
    }
    renameEditor_ = nullptr;
    if (commit) commitRename(target, text);
    sidebarNeedsReload();
    if (tab && tab == activeSession() && back && back->session() == tab)
        tab->focusPane(*back);
    else if (Session* s = activeSession())
        s->focus();
}

void TerminalWindowController::commitRename(const RenameTarget& target, const std::string& text) {
    const std::optional<std::string> name = panes::typedName(text);
    switch (target.row.kind) {
        case sidebar::Row::Kind::group: {
            auto g = target.group.lock();
            // A group with no tab here any more is gone; an empty name keeps the old one.
            if (!g || !groupRange(*g) || !name) return;
            g->name = *name;
            if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
            break;
        }
        case sidebar::Row::Kind::tab: {
            Session* tab = tabInWindow(target.tab.data());
            if (!tab) return;
            if (tab->panes.size() == 1) {
                // Kept on the pane, so it travels with the pane into other tabs.
                Pane& only = *tab->panes.front();
                only.setCustomName(name);
                only.nameChanged();
                tab->customName.reset();
            } else {
                tab->customName = name;
            }
            // A Claude session in the tab's first pane takes the tab's name.
            if (name && !tab->panes.empty())
                if (auto* agent = tab->panes.front()->agent()) agent->syncClaudeSessionName(*name);
            break;
        }
        case sidebar::Row::Kind::pane: {
            Pane* pane = target.pane.data();
            if (!pane || !tabInWindow(pane->session().data())) return;
            pane->setCustomName(name);
            pane->nameChanged();
            break;
        }
    }
    TWDebugLog::log("rename: commit");
    updateWindowTitle();
}

}  // namespace tarnwick
