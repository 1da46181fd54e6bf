// The test driver's chrome inspections: "chrome" and "hittest".
#include <QApplication>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/ChromeDiagnostics.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Terminal/EngineViewOf.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// Null for a window that no controller owns. For chrome that is an error, while hittest just
// leaves out its sidebar part.
TerminalWindowController* controllerOf(QWidget* window) {
    if (AppDelegate* d = AppDelegate::shared())
        for (TerminalWindowController* c : d->controllers())
            if (c->window() == window) return c;
    return nullptr;
}

// The window of pane "id", else the first terminal window; an unknown id
// falls back rather than failing.
QWidget* defaultTerminalWindow(const json& request) {
    // The cast drops pooled sessions that are not panes, and the view test drops panes without a
    // terminal. Either case continues with the search below.
    if (auto id = field::string(request, "id"))
        if (auto pane = std::dynamic_pointer_cast<Pane>(SessionPool::shared().session(*id));
            pane && TerminalPaneBody::viewOf(*pane))
            if (QWidget* w = engineView(TerminalPaneBody::viewOf(*pane))->window()) return w;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<TerminalHostWindow*>(top)) return top;
    return nullptr;
}

std::string pointString(QPoint p) { return "{" + std::to_string(p.x()) + ", " + std::to_string(p.y()) + "}"; }

// Describes the window and, if "fullscreen" is given, switches it first. The switch is limited to
// the second test instance; a request without that key works in any instance.
json chrome(const json& request) {
    QWidget* window = defaultTerminalWindow(request);
    TerminalWindowController* c = window ? controllerOf(window) : nullptr;
    if (!c) return field::error("no terminal window");
    if (auto full = field::boolean(request, "fullscreen")) {
        if (!AppDelegate::e2eSecondInstance()) return field::error("second instance only");
        // Acts only on a real change, so repeating a request does not show the window again. The
        // description is taken right afterwards, before the event loop runs again, so its frames
        // may still be the earlier ones.
        if (window->isFullScreen() != *full) {
            if (*full)
                window->showFullScreen();
            else
                window->showNormal();
        }
    }
    if (auto background = field::string(request, "bandBackground"))
        TWDebugLog::log("chrome: bandBackground=" + *background);
    return chromeDebugInfo(*c);
}

// The coordinates go straight into Qt's global system, with y growing downward. Fractions are cut
// off by the cast: 100.9 becomes 100.
json hittest(const json& request) {
    const auto x = field::number(request, "x");
    const auto y = field::number(request, "y");
    if (!x || !y) return field::error("x,y (screen, AppKit) required");
    QWidget* window = defaultTerminalWindow(request);
    if (!window) return field::error("no terminal window");
    const QPoint wp = window->mapFromGlobal(QPoint(static_cast<int>(*x), static_cast<int>(*y)));
    // Null outside the window and also where no child covers the point. In both cases "hit" is
    // null and the chain is empty.
    QWidget* hit = window->rect().contains(wp) ? window->childAt(wp) : nullptr;
    json chain = json::array();
    // Climbs from the innermost widget to the window, so the first entry is the one hit. Stopping
    // at the window matters because a window can itself have a parent widget, and mapTo needs the
    // window to be an ancestor of the widget it maps.
    for (QWidget* w = hit; w; w = w->parentWidget()) {
        const QRect bounds(w->mapTo(window, QPoint(0, 0)), w->size());
        chain.push_back(unqualifiedClassName(w) + " " + rectString(w == window ? window->rect() : bounds) +
                        (w->isHidden() ? " hidden" : ""));
        if (w == window) break;
    }
    json reply = {{"window", unqualifiedClassName(window)},
                  {"windowPoint", pointString(wp)},
                  {"hit", hit ? json(unqualifiedClassName(hit)) : json(nullptr)},
                  {"chain", chain}};
    // Gets the mapped window point, not the screen point, as sidebarHitDebugInfo maps onward from
    // the window.
    if (TerminalWindowController* c = controllerOf(window)) reply["sidebar"] = sidebarHitDebugInfo(*c, wp);
    return reply;
}

}  // namespace

// Binds the names that tests send to the functions above.
void registerChromeCommands(TestDriver& driver) {
    driver.registerCommand("chrome", chrome);
    driver.registerCommand("hittest", hittest);
}

}  // namespace tarnwick
