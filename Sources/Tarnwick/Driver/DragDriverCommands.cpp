// The test driver's view of where things are on the screen, for drags made
// with a real pointer: "windows" lists every window's frame and, per tab,
// its panes with their header rectangles and terminals.
#include <QApplication>
#include <QPropertyAnimation>

#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/PaneViews.h"

namespace tarnwick {

namespace {

using nlohmann::json;

json rectList(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// A window still growing after a live tear-off: its size may read final
// while the animation runs on and overrides any geometry set meanwhile.
bool geometryAnimating(QWidget* window) {
    for (auto* animation : window->findChildren<QPropertyAnimation*>(Qt::FindDirectChildrenOnly))
        if (animation->targetObject() == window && animation->propertyName() == "geometry" &&
            animation->state() == QAbstractAnimation::Running)
            return true;
    return false;
}

json windows(const json&) {
    json out = json::array();
    AppDelegate* d = AppDelegate::shared();
    if (!d) return {{"windows", out}};
    for (TerminalWindowController* c : d->controllers()) {
        QWidget* window = c->window();
        if (!window) continue;
        json tabs = json::array();
        for (const auto& s : c->sessions()) {
            json panes = json::array();
            for (const auto& p : s->panes) {
                PaneContainerView* card = p->container();
                auto* header = card ? card->findChild<PaneHeaderView*>() : nullptr;
                json pane = {{"id", p->dragID()}, {"tty", TerminalPaneBody::viewOf(*p) ? paneTTY(*p) : json(nullptr)}};
                if (card) pane["card"] = rectList(QRect(card->mapToGlobal(QPoint(0, 0)), card->size()));
                if (header) pane["header"] = rectList(QRect(header->mapToGlobal(QPoint(0, 0)), header->size()));
                panes.push_back(pane);
            }
            tabs.push_back({{"id", s->dragID}, {"panes", panes}});
        }
        out.push_back({{"frame", rectList(window->frameGeometry())},
                       {"geometry", rectList(window->geometry())},
                       {"animating", geometryAnimating(window)},
                       {"visible", window->isVisible()},
                       {"opacity", window->windowOpacity()},
                       {"active", c->activeIndex()},
                       // The window system's id (an X11 window for xcb), 0 before the window is made.
                       {"windowId", static_cast<unsigned long long>(window->internalWinId())},
                       {"tabs", tabs}});
    }
    return {{"windows", out}};
}

}  // namespace

void registerDragCommands(TestDriver& driver) { driver.registerCommand("windows", windows); }

}  // namespace tarnwick
