// The test driver's window and tab commands.
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Core/Windows/SavedWindowsStore.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalShellStart.h"
#include "Tarnwick/UI/Sidebar/SidebarView.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Terminal/EngineViewOf.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// "resize" without a size gives the window this one.
constexpr int defaultResizeWidth = 1470, defaultResizeHeight = 900;
// Sizes beyond any screen are a caller's mistake; they are clamped here.
constexpr int maxWindowSide = 16384;
// How long "newTab" waits for the shell to start or fail; under the
// driver's idle deadline, which runs on while a command waits.
constexpr qint64 shellStartWaitMs = 3000;

// Finds the controller by comparing top-level windows, so it also works for a pane that has no
// session. Returns null when the id matches no pane, or when the pane has no focus target or sits
// in a window that no controller owns.
TerminalWindowController* controllerOfPane(const std::string& dragID) {
    AppDelegate* d = AppDelegate::shared();
    if (!d) return nullptr;
    for (const auto& pane : d->sidebarOrderedPanes()) {
        if (pane->dragID() != dragID) continue;
        QWidget* widget = pane->focusTarget();
        for (TerminalWindowController* c : d->controllers())
            if (widget && c->window() == widget->window()) return c;
    }
    return nullptr;
}

// The default target of commands that name no pane. Null both before the app delegate exists and
// while no window is open, so callers check the result once.
TerminalWindowController* firstController() {
    AppDelegate* d = AppDelegate::shared();
    if (!d) return nullptr;
    const auto controllers = d->controllers();
    return controllers.empty() ? nullptr : controllers.front();
}

// Clamps while the value is still a double, because converting a double outside int's range is
// undefined. The fraction is cut off afterwards: 0 gives 1, 1470.9 gives 1470 and 20000 gives
// 16384.
int clampSide(double v) { return static_cast<int>(std::clamp(v, 1.0, static_cast<double>(maxWindowSide))); }

// Opens a tab in the first window, creating a window when there is none, then waits for the shell
// before replying. The reply carries the pane's id even if the wait runs out.
json newTab(const json&) {
    AppDelegate* d = AppDelegate::shared();
    if (!d) return field::error("no window");
    if (d->controllers().empty()) d->newWindow();
    TerminalWindowController* c = firstController();
    if (!c) return field::error("no window");
    c->newTab();
    // The last entry of the pool is taken as the new pane; an entry that is not a Pane ends the
    // command with an error.
    const auto& pool = SessionPool::shared().sessions();
    if (pool.empty()) return field::error("no pane created");
    auto* pane = dynamic_cast<Pane*>(pool.back().get());
    if (!pane) return field::error("no pane created");
    // The shell starts at the pane's first layout (or a keeper's handshake
    // later): wait a bounded time for it, so the reply can say it failed.
    QPointer<Pane> weak(pane);
    // Processing events below can destroy the pane, so from here on it is reached only through the
    // weak pointer.
    QElapsedTimer waited;
    waited.start();
    // Dereferences the weak pointer without a test, so it may be called only after checking that
    // the pane still exists.
    const auto startError = [&]() -> const std::optional<std::string>& {
        return weak->terminal()->shell().startError();
    };
    // The order of the tests matters: the pane must be known to exist before its tty and error are
    // read. The loop ends at the first of four events: pane gone, tty known, start error set, or
    // 3000 ms passed. Each pass handles pending events for up to about 10 ms, which lets the
    // layout that starts the shell happen at all.
    while (weak && paneTTY(*weak).is_null() && !startError() && waited.elapsed() < shellStartWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!weak) return field::error("no pane created");
    // After a timeout "tty" is null and "startError" is absent, which tells a slow shell from a
    // failed one.
    json reply{{"id", weak->dragID()}, {"tty", paneTTY(*weak)}};
    if (startError()) reply["startError"] = *startError();
    return reply;
}

// Brings the tab holding the pane to the front of its window. The tab is found by the identity of
// its session, since the controller selects by index.
json selectTab(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    auto* session = pane->session().data();
    TerminalWindowController* c = session ? session->controller.data() : nullptr;
    if (!c) return field::error("no controller");
    const auto& sessions = c->sessions();
    for (std::size_t i = 0; i < sessions.size(); ++i)
        if (sessions[i].get() == session) {
            c->selectSession(static_cast<int>(i));
            return {{"ok", true}};
        }
    return field::error("no controller");
}

// A new terminal pane beside the pane ("down": true stacks it below); the
// focus stays where it is.
json split(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    auto* session = pane->session().data();
    if (!session) return field::error("no session");
    // Without "down" the new pane goes beside the old one; "down": true turns that into a stack.
    const bool sideBySide = !field::boolean(request, "down").value_or(false);
    Pane* added = session->splitForAgent(*pane, sideBySide, false, std::nullopt, std::nullopt);
    if (!added) return field::error("no session");
    return {{"id", added->dragID()}};
}

// Only "toggle": true acts; the reply reports the tab either way.
json zoom(const json& request) {
    Pane* pane = paneFor(request);
    auto* session = pane ? pane->session().data() : nullptr;
    if (!session) return field::error("pane not found");
    // When something is already zoomed, the toggle unzooms whichever pane was named; the pane
    // matters only when zooming in.
    if (field::boolean(request, "toggle").value_or(false)) {
        if (session->isZoomed())
            session->unzoomIfNeeded();
        else
            session->zoom(*pane);
    }
    // Read after the toggle, so the values describe the state it left behind.
    return {{"zoomed", session->isZoomed()},
            {"panes", session->panes.size()},
            {"contentSubviews", session->canvas()->treeChildren().size()}};
}

// Each side falls back on its own: "w": 800 alone gives 800 by 900.
json resize(const json& request) {
    TerminalWindowController* c = firstController();
    if (!c || !c->window()) return field::error("no window");
    const int w = clampSide(field::number(request, "w").value_or(defaultResizeWidth));
    const int h = clampSide(field::number(request, "h").value_or(defaultResizeHeight));
    c->window()->resize(w, h);
    // The geometry is read back instead of echoing the request, so a size the window's minimum
    // held up shows in the reply.
    return {{"frame", rectString(c->window()->geometry())}};
}

// Unlike "resize", this needs both sides, can target the window of a given pane and can also move
// it. Without "id" it picks the largest eligible window on screen.
json resizewin(const json& request) {
    QWidget* window = nullptr;
    // An id that leads to no window is an error and never falls back to the largest window, which
    // could resize the wrong one.
    if (request.contains("id")) {
        Pane* pane = paneFor(request);
        window = pane ? engineView(TerminalPaneBody::viewOf(*pane))->window() : nullptr;
        if (!window) return field::error("pane window not found");
    }
    const auto w = field::number(request, "w");
    const auto h = field::number(request, "h");
    if (!w || !h) return field::error("no window or missing w/h");
    if (!window) {
        // Starting at -1 lets even a window of zero area be chosen; of equally large windows the
        // first one stays.
        long long best = -1;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            // Qt::Popup includes the Qt::Window bit, so a plain non-zero test would reject
            // ordinary windows too. Comparing with the full mask leaves them in.
            if (!top->isVisible() || !top->isWindow() || (top->windowFlags() & Qt::Popup) == Qt::Popup ||
                top->windowType() == Qt::Tool)
                continue;
            const long long area = static_cast<long long>(top->width()) * top->height();
            if (area > best) best = area, window = top;
        }
        if (!window) return field::error("no window or missing w/h");
    }
    const auto x = field::number(request, "x");
    const auto y = field::number(request, "y");
    QRect frame = window->geometry();
    // The position changes only when both coordinates are given; one alone is ignored. Moving
    // keeps the size and setting the size keeps the top left corner, so the two steps do not
    // disturb each other.
    if (x && y) frame.moveTopLeft(QPoint(static_cast<int>(*x), static_cast<int>(*y)));
    frame.setSize(QSize(clampSide(*w), clampSide(*h)));
    window->setGeometry(frame);
    if (field::boolean(request, "front").value_or(false)) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    return {{"ok", true}, {"frame", rectString(window->geometry())}};
}

// Hides the window without closing it, so no close event is sent.
json stow(const json&) {
    TerminalWindowController* c = firstController();
    if (!c || !c->window()) return field::error("no window");
    c->window()->hide();
    return {{"ok", true}, {"visible", c->window()->isVisible()}};
}

// Addresses the first controller just as stow does, so the two act on the same window only while
// that controller stays first.
json unstow(const json&) {
    TerminalWindowController* c = firstController();
    if (!c || !c->window()) return field::error("no window");
    c->window()->show();
    c->window()->raise();
    c->window()->activateWindow();
    return {{"ok", true}, {"visible", c->window()->isVisible()}};
}

}  // namespace

std::string rectString(const QRect& r) { return SavedWindowsStore::rectString(r); }

// The widget's own top left corner mapped to screen coordinates, then its size: [x, y, width,
// height].
nlohmann::json screenRect(const QWidget& w) {
    const QPoint origin = w.mapToGlobal(QPoint(0, 0));
    return nlohmann::json::array({origin.x(), origin.y(), w.width(), w.height()});
}

// The sidebar of the window holding pane "id", else of the first window.
static json sidebarInfo(const json& request) {
    TerminalWindowController* c = nullptr;
    if (auto id = field::string(request, "id")) {
        if (Pane* pane = paneFor(request)) {
            // A pane without a session leaves the controller null, which the check below reports
            // as "no window".
            c = pane->session() ? pane->session()->controller.data() : nullptr;
        } else {
            // A pane that is no terminal (a browser, an editor) has no
            // session: its window tells the controller.
            c = controllerOfPane(*id);
            if (!c) return field::error("pane not found");
        }
    } else {
        c = firstController();
    }
    if (!c || !c->sidebarList()) return field::error("no window");
    SidebarListView* list = c->sidebarList();
    const SidebarModel* model = list->sidebarModel();
    json rows = json::array();
    const auto& sidebarRows = c->sidebarRows();
    // One index addresses both the controller's rows and the model's views, so the two must keep
    // the same order.
    for (int r = 0; r < static_cast<int>(sidebarRows.size()); ++r) {
        const sidebar::Row& row = sidebarRows[static_cast<std::size_t>(r)];
        const sidebar::RowView* view = model->view(r);
        // A row without a view is left out, so a position in the reply can be lower than the row's
        // index in the sidebar.
        if (!view) continue;
        const char* kind = row.kind == sidebar::Row::Kind::group ? "group"
                           : row.kind == sidebar::Row::Kind::tab ? "tab"
                                                                 : "pane";
        rows.push_back({{"kind", kind},
                        {"tab", row.tab},
                        {"pane", row.pane},
                        {"title", view->title},
                        {"subtitle", view->subtitle},
                        {"summary", view->summary ? json(*view->summary) : json(nullptr)},
                        {"height", view->height},
                        {"selected", list->selectionModel()->isSelected(model->index(r))},
                        {"unseen", view->dot},
                        {"info", view->dotTooltip ? json(*view->dotTooltip) : json(nullptr)}});
    }
    return {{"width", c->sidebarWidth()},
            {"hidden", c->sidebarHidden()},
            {"title", c->window() ? c->window()->windowTitle().toStdString() : std::string()},
            {"rows", rows}};
}

// Also registers the group and chrome commands, so one call from the caller covers all three sets.
void registerWindowCommands(TestDriver& driver) {
    driver.registerCommand("newTab", newTab);
    driver.registerCommand("sidebar", sidebarInfo);
    driver.registerCommand("selectTab", selectTab);
    driver.registerCommand("split", split);
    driver.registerCommand("zoom", zoom);
    driver.registerCommand("resize", resize);
    driver.registerCommand("resizewin", resizewin);
    driver.registerCommand("stow", stow);
    driver.registerCommand("unstow", unstow);
    registerGroupCommands(driver);
    registerChromeCommands(driver);
}

}  // namespace tarnwick
