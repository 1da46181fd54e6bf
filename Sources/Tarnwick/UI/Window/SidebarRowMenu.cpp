// The sidebar's context menu, rebuilt at every opening for the row under
// the pointer, and moving a tab or pane into a window of its own. Every
// action holds the row's group, tab or pane from when the menu was built
// and does nothing once that has left this window.
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

#include "Tarnwick/Core/Recording/OutputRing.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Desktop/LoggedBeep.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalLending.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPanes.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalRecording.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalWideMode.h"
#include "Tarnwick/UI/Sidebar/SidebarView.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"
#include "Tarnwick/UI/Window/WindowRegistry.h"

namespace tarnwick {

using Session = TerminalWindowController::Session;

namespace {

// Follows symbolic links, so a link to a folder counts. A path that is missing or cannot be read
// is simply not a folder.
bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString ctxText(const char* key) { return L10n::shared().text(key); }

// The name of the Claude Code session running in the pane, if any.
std::optional<std::string> claudeSessionName(const QPointer<Pane>& pane) {
    // Takes a weak pointer so that menu actions can ask again when they run: a pane closed
    // meanwhile has no name.
    return pane && pane->agent() ? pane->agent()->claudeSessionName() : std::nullopt;
}

// One close for a whole tab or group: its unsaved documents offered, every
// busy pane named.
bool confirmPanes(const std::vector<Pane*>& panes, const char* unit, QWidget* parent) {
    // Shared ownership keeps the panes alive while confirmClose() runs, even if one is closed
    // elsewhere in the meantime. Null entries are left out.
    std::vector<std::shared_ptr<Pane>> held;
    for (Pane* p : panes)
        if (p) held.push_back(p->shared_from_this());
    return TerminalWindowController::confirmClose(held, L10n::shared().string(unit), parent);
}

// Turns a left double-click on a row into a call with that row's number. It has to be installed on
// the list's viewport, because indexAt() expects viewport coordinates. The list is its parent and
// frees it.
class RowDoubleClicks : public QObject {
public:
    RowDoubleClicks(QListView* list, std::function<void(int)> open)
        : QObject(list), list_(list), open_(std::move(open)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QModelIndex index = list_->indexAt(mouse->position().toPoint());
            if (mouse->button() == Qt::LeftButton && index.isValid()) {
                open_(index.row());
                // Consumed, so the list does not act on the same double-click. One on empty space
                // or with another button goes on to the list.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QListView* list_;
    std::function<void(int)> open_;
};

}  // namespace

void TerminalWindowController::installRowInteractions() {
    // To be run once per controller, after tabTable_ exists: a second run would add another filter
    // and another connection, and so a second menu per right-click.
    tabTable_->setContextMenuPolicy(Qt::CustomContextMenu);
    QPointer<TerminalWindowController> weak(this);
    // Not the list's own double-click signal: the first click selects the
    // tab and rebuilds the rows, after which the list no longer pairs the
    // second press with the first.
    tabTable_->viewport()->installEventFilter(new RowDoubleClicks(tabTable_, [weak](int row) {
        if (weak) weak->beginRename(row);
    }));
    connect(tabTable_, &QWidget::customContextMenuRequested, this, [weak](const QPoint& pos) {
        if (!weak) return;
        const QModelIndex index = weak->tabTable_->indexAt(pos);
        QMenu menu(weak->tabTable_);
        // Empty space below the rows is passed as -1, which gets the short menu with just the new
        // group item.
        weak->fillRowMenu(menu, index.isValid() ? index.row() : -1);
        menu.exec(weak->tabTable_->viewport()->mapToGlobal(pos));
    });
}

// Fills the menu for row r. Small actions on the pane, such as copying its path, run directly on
// the click, while those that change tabs, groups or rows are wrapped in later(). Both kinds look
// up their target again when they run.
void TerminalWindowController::fillRowMenu(QMenu& menu, int r) {
    menu.clear();
    QPointer<TerminalWindowController> weak(this);
    // The menu is the connection's context, so the actions' closures cannot run once it is gone.
    auto add = [&menu](const QString& title, std::function<void()> run) {
        QAction* a = menu.addAction(title);
        QObject::connect(a, &QAction::triggered, &menu, std::move(run));
        return a;
    };
    // After the menu has closed: actions may rebuild the sidebar or open a
    // window.
    auto later = [weak](std::function<void(TerminalWindowController&)> f) {
        // Two stages: the click runs the outer function, which only sets a zero timer, and the
        // timer runs f on the controller if that still lives.
        return [weak, f] {
            QTimer::singleShot(0, weak, [weak, f] {
                if (weak) f(*weak);
            });
        };
    };
    auto newGroupRename = [](TerminalWindowController& c, const std::shared_ptr<TabGroup>& g) {
        // Searches the rows as they are now, so call it after createGroup(). If no row shows the
        // group, no rename starts.
        for (int i = 0; i < static_cast<int>(c.rows_.size()); ++i)
            if (c.rows_[static_cast<std::size_t>(i)].kind == sidebar::Row::Kind::group &&
                c.rows_[static_cast<std::size_t>(i)].group == g) {
                c.beginRename(i);
                return;
            }
    };

    if (r < 0 || r >= static_cast<int>(rows_.size())) {
        add(ctxText("ctx.newGroup"), later([newGroupRename](TerminalWindowController& c) {
                // A group is made around a tab, so one is opened first; if that fails there is no
                // group either.
                auto tab = c.addSession(std::nullopt, nullptr);
                if (!tab) return;
                c.createGroup(*tab);
                newGroupRename(c, tab->group);
            }));
        return;
    }
    // A copy, because rows_ can be rebuilt while the menu is open.
    const sidebar::Row row = rows_[static_cast<std::size_t>(r)];
    // A group row leaves tab null, and so does an index that no longer fits sessions_.
    Session* tab = row.kind != sidebar::Row::Kind::group && row.tab >= 0 && row.tab < static_cast<int>(sessions_.size())
                       ? sessions_[static_cast<std::size_t>(row.tab)].get()
                       : nullptr;
    // For a pane row this is that pane, for a tab row the tab's focused pane, and for a group row
    // null.
    Pane* pane = nullptr;
    if (tab && row.kind == sidebar::Row::Kind::pane && row.pane >= 0 && row.pane < static_cast<int>(tab->panes.size()))
        pane = tab->panes[static_cast<std::size_t>(row.pane)].get();
    else if (tab && row.kind == sidebar::Row::Kind::tab)
        pane = tab->focusedPane();
    // Weak on purpose: an open menu must not keep a closed tab, pane or group alive, and a lapsed
    // pointer is how its actions notice.
    QPointer<Session> heldTab(tab);
    QPointer<Pane> heldPane(pane);
    std::weak_ptr<TabGroup> heldGroup = row.group;

    // Pane items: a pane row, or the row of a tab with one pane.
    const bool paneItems = pane && (row.kind == sidebar::Row::Kind::pane || tab->panes.size() == 1);
    // The row of a tab with three panes skips this block, although pane points at the focused one;
    // the three pane rows each get it.
    if (paneItems) {
        if (pane->cwd()) {
            add(ctxText("ctx.openInFinder"), [heldPane] {
                // Only a folder that exists: a file or a desktop launcher
                // named by a program's report would be opened or run.
                if (!heldPane || !heldPane->cwd() || !isDirectory(*heldPane->cwd())) {
                    loggedBeep("open in file manager: not a folder");
                    return;
                }
                QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(*heldPane->cwd())));
            });
            add(ctxText("ctx.copyPath"), [heldPane] {
                // The folder is read at the click, so a shell that has changed directory since
                // gives its new path. No folder check is needed to copy text.
                if (heldPane && heldPane->cwd())
                    QApplication::clipboard()->setText(QString::fromStdString(*heldPane->cwd()));
            });
            menu.addSeparator();
        }
        if (const std::optional<std::string> name = claudeSessionName(heldPane)) {
            add(QString::fromStdString(L10n::shared().format("ctx.copySessionName", {*name})), [heldPane] {
                // The session's name when chosen: it may be renamed meanwhile.
                if (const auto now = claudeSessionName(heldPane))
                    QApplication::clipboard()->setText(QString::fromStdString(*now));
            });
            menu.addSeparator();
        }
        if (TerminalPaneBody* terminal = pane->terminal()) {
            QAction* wide = add(ctxText("ctx.wideMode"), [heldPane] {
                if (TerminalPaneBody* t = heldPane ? heldPane->terminal() : nullptr) t->wide().tapped();
            });
            wide->setCheckable(true);
            wide->setChecked(terminal->wide().on());
            // The check mark shows the state at opening. While the terminal is lent out, the item
            // stays visible but cannot be chosen.
            wide->setEnabled(!terminal->lending().lentOut());
            // Offered only when there is recorded output; a terminal without a view, or with an
            // empty ring, gets no such item.
            if (const OutputRing* ring = terminal->view() ? terminal->view()->outputRing() : nullptr;
                ring && !ring->isEmpty())
                add(ctxText("ctx.dumpOutput"), later([heldPane](TerminalWindowController&) {
                        if (heldPane) TerminalPanes::dumpOutputRing(*heldPane);
                    }));
            menu.addSeparator();
        }
    }
    add(ctxText("ctx.rename"), later([heldTab, heldPane, heldGroup, kind = row.kind](TerminalWindowController& c) {
            // The row as it is now, found by what it shows.
            for (int i = 0; i < static_cast<int>(c.rows_.size()); ++i) {
                const sidebar::Row& now = c.rows_[static_cast<std::size_t>(i)];
                if (now.kind != kind) continue;
                // A group matches by identity, a tab by its present index, and a pane also by
                // being the same object at the shown position. If the tab was on row 4 and a row
                // above has gone, it is found on row 3. The test of now.group comes first because
                // a lapsed heldGroup gives null, which would equal a row without a group.
                const bool same =
                    kind == sidebar::Row::Kind::group
                        ? now.group && now.group == heldGroup.lock()
                        : heldTab && now.tab == c.indexOf(*heldTab) &&
                              (kind == sidebar::Row::Kind::tab ||
                               (heldPane && now.pane >= 0 && now.pane < static_cast<int>(heldTab->panes.size()) &&
                                heldTab->panes[static_cast<std::size_t>(now.pane)].get() == heldPane.data()));
                if (same) {
                    c.beginRename(i);
                    return;
                }
            }
        }));
    menu.addSeparator();

    switch (row.kind) {
        case sidebar::Row::Kind::group: {
            if (!row.group) return;
            add(ctxText(row.group->collapsed ? "ctx.groupExpand" : "ctx.groupCollapse"),
                later([heldGroup](TerminalWindowController& c) {
                    // The group object may outlive its place in this window, so groupRange() must
                    // find it here too before anything is toggled.
                    if (auto g = heldGroup.lock(); g && c.groupRange(*g)) c.toggleGroupCollapsed(*g);
                }));
            add(ctxText("ctx.groupNewTab"), later([heldGroup](TerminalWindowController& c) {
                    auto g = heldGroup.lock();
                    const auto range = g ? c.groupRange(*g) : std::nullopt;
                    if (!range) return;
                    // The new tab starts in the folder of the first tab's focused pane, or without
                    // a given folder if that has none.
                    Pane* first = c.sessions_[static_cast<std::size_t>(range->first)]->focusedPane();
                    c.addSession(first ? first->cwd() : std::nullopt, g);
                }));
            menu.addSeparator();
            add(ctxText("ctx.groupDissolve"), later([heldGroup](TerminalWindowController& c) {
                    if (auto g = heldGroup.lock()) c.dissolveGroup(*g);
                }));
            add(ctxText("ctx.groupClose"), later([heldGroup](TerminalWindowController& c) {
                    auto g = heldGroup.lock();
                    const auto range = g ? c.groupRange(*g) : std::nullopt;
                    if (!range) return;
                    // The range is half-open: first 2 and end 5 mean tabs 2, 3 and 4. They are
                    // collected before anything closes, because each close shifts the indexes of
                    // the tabs behind it.
                    std::vector<QPointer<Session>> tabs;
                    std::vector<Pane*> panes;
                    for (int i = range->first; i < range->end; ++i) {
                        Session* s = c.sessions_[static_cast<std::size_t>(i)].get();
                        tabs.emplace_back(s);
                        for (const auto& p : s->panes) panes.push_back(p.get());
                    }
                    if (!confirmPanes(panes, "unit.group", c.window())) return;
                    // Tabs may have closed or moved to another window while the question was up,
                    // so each is looked up again.
                    for (const auto& s : tabs)
                        if (s && c.tabInWindow(s.data())) c.close(*s);
                }));
            return;
        }
        case sidebar::Row::Kind::tab:
            if (tab) {
                // A tab is offered either leaving its group or founding one, depending on its
                // state when the menu was built.
                if (tab->group)
                    add(ctxText("ctx.groupRemoveTab"), later([heldTab](TerminalWindowController& c) {
                            if (Session* s = c.tabInWindow(heldTab.data())) c.removeFromGroup(*s);
                        }));
                else
                    add(ctxText("ctx.groupCreate"), later([heldTab, newGroupRename](TerminalWindowController& c) {
                            Session* s = c.tabInWindow(heldTab.data());
                            if (!s) return;
                            c.createGroup(*s);
                            newGroupRename(c, s->group);
                        }));
                menu.addSeparator();
            }
            // A lone tab already has a window to itself.
            if (sessions_.size() >= 2) {
                add(ctxText("ctx.tearOff"), later([heldTab](TerminalWindowController& c) {
                        if (Session* s = c.tabInWindow(heldTab.data())) c.tearOff(*s);
                    }));
                menu.addSeparator();
            }
            add(ctxText("ctx.closeTab"), later([heldTab](TerminalWindowController& c) {
                    Session* s = c.tabInWindow(heldTab.data());
                    if (!s) return;
                    std::vector<Pane*> panes;
                    for (const auto& p : s->panes) panes.push_back(p.get());
                    if (!confirmPanes(panes, "unit.tab", c.window())) return;
                    // Checked a second time after the question, since the tab found above may be
                    // gone by the time it is answered.
                    if (c.tabInWindow(heldTab.data())) c.close(*heldTab);
                }));
            return;
        case sidebar::Row::Kind::pane: {
            // The pane if it is still in a tab of this window, else null. It is asked at the
            // click, so a pane moved to another tab here is still found, in its new tab.
            auto paneHere = [heldPane](TerminalWindowController& c) -> Pane* {
                return heldPane && c.tabInWindow(heldPane->session().data()) ? heldPane.data() : nullptr;
            };
            add(ctxText("ctx.paneToTab"), later([paneHere](TerminalWindowController& c) {
                    Pane* p = paneHere(c);
                    if (!p) return;
                    Session& from = *p->session();
                    auto fresh = std::make_shared<Session>(&c, std::nullopt, false);
                    // The new tab joins the old one's group and is placed right behind it, so the
                    // group's tabs stay in one unbroken run, as groupRange() describes them.
                    fresh->group = from.group;
                    const int at = c.indexOf(from) + 1;
                    c.appendSession(fresh);
                    // Moves the appended tab from the end to its place. With tabs A B C D and the
                    // pane in B, at is 2: A B C D N becomes A B N C D. Behind the last tab nothing
                    // needs to move.
                    std::rotate(c.sessions_.begin() + at, c.sessions_.end() - 1, c.sessions_.end());
                    // Keeps the same tab active: with C active at 2, C is now at 3. An active tab
                    // before the new one keeps its index.
                    if (at <= c.activeIndex_) ++c.activeIndex_;
                    c.movePane(*p, *fresh, std::nullopt, nullptr);
                }));
            add(ctxText("ctx.tearOff"), later([paneHere](TerminalWindowController& c) {
                    if (Pane* p = paneHere(c)) c.tearOff(*p);
                }));
            menu.addSeparator();
            add(ctxText("ctx.closePane"), later([paneHere](TerminalWindowController& c) {
                    // The request goes to the pane's present session, which handles the closing,
                    // so no question is asked here.
                    if (Pane* p = paneHere(c)) p->session()->requestClose(*p);
                }));
            return;
        }
    }
}

namespace {

// 60 points right of and below this window's top-left corner.
QPoint besideCorner(const TerminalWindowController& from) {
    // A frame at (100, 80) gives (160, 140), so the new window does not cover the old one's
    // corner. Without a window a fixed point is used.
    return from.window() ? from.window()->frameGeometry().topLeft() + QPoint(60, 60) : QPoint(260, 140);
}

}  // namespace

void TerminalWindowController::tearOff(Session& session) {
    WindowHost* d = WindowHost::shared();
    // A tab that is not in this window is left alone, as is any tab when there is no window host.
    if (indexOf(session) < 0 || !d) return;
    d->tearOff(session, besideCorner(*this));
}

void TerminalWindowController::tearOff(Pane& pane) {
    WindowHost* d = WindowHost::shared();
    if (!d) return;
    // Passes a way to make a window instead of a finished one, so none is created here in advance.
    // A null answer means there is nothing to show.
    if (TerminalWindowController* target = registry::tearOffController(pane, [d] { return d->makeTearOffWindow(); }))
        registry::showAt(*target, besideCorner(*this));
}

}  // namespace tarnwick
