/*
 * Turns live Qt widgets into JSON so that a test can compare a window's layout and hit targets
 * without looking at pixels. One function walks the application's top-level windows, the menu bar
 * and the sidebar; the other takes a window point and maps it into the sidebar list's nested
 * coordinate systems. Both read the widgets afresh on each call and keep no state. Fixed values
 * fill the fields that have no counterpart here, and a missing widget ends the description early
 * or yields an empty object.
 */
#include "Tarnwick/Driver/ChromeDiagnostics.h"

#include <QApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QScrollBar>

#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Sidebar/SidebarView.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

using nlohmann::json;

// Cuts after the last "::": in "tarnwick::X" it is found at 8, so the text from 10 on, "X",
// remains. A name without a namespace comes back whole.
std::string unqualifiedClassName(const QObject* object) {
    const std::string name = object->metaObject()->className();
    const auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

json chromeDebugInfo(const TerminalWindowController& c) {
    QMainWindow* window = c.window();
    json info;
    // The strip of the other platform's full screen: nothing stands for it
    // here, so its description is the empty one.
    info["accessoryAttached"] = false;
    info["showsEqualize"] = false;
    info["toolbarIdentifier"] = "";
    info["stripFrame"] = rectString(QRect());
    info["stripInBandWindow"] = false;
    info["sidebarSegmentWidth"] = c.sidebarWidth();
    info["trafficLights"] = json::array();
    info["fullScreen"] = window && window->isFullScreen();
    // No band above a full-screen window and no title bar to hide.
    info["bandHeight"] = 0;
    info["titleBarHidden"] = false;
    info["toolbarAttached"] = false;
    info["toolbarVisible"] = false;
    info["appPresentationOptions"] = 0u;
    info["autoHideToolbarInEffect"] = false;
    info["autoHideMenuBarInEffect"] = false;
    json windows = json::array();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Popups such as open menus are left out. Hidden windows stay in the list and are told
        // apart by "visible".
        if (!top->isWindow() || top->windowType() == Qt::Popup) continue;
        windows.push_back({{"class", unqualifiedClassName(top)},
                           {"visible", top->isVisible()},
                           {"frame", rectString(top->frameGeometry())},
                           {"alpha", top->windowOpacity()},
                           {"level", top->windowType() == Qt::Tool ? 3 : 0},
                           {"occluded", false}});
    }
    info["windows"] = windows;
    // Where each menu's title sits, so a check can open a menu as a user does.
    json menus = json::array();
    if (QMenuBar* bar = window ? window->menuBar() : nullptr)
        for (QAction* menu : bar->actions()) {
            // The geometry is relative to the menu bar, so its corner is mapped to the screen: a
            // title at (8, 0) in a bar at (100, 50) is reported at (108, 50). Actions without an
            // area have nothing to click and are skipped.
            const QRect r = bar->actionGeometry(menu);
            if (r.isEmpty()) continue;
            const QPoint at = bar->mapToGlobal(r.topLeft());
            menus.push_back({{"title", menu->text().toStdString()}, {"rect", {at.x(), at.y(), r.width(), r.height()}}});
        }
    info["menuBar"] = menus;
    // From here on keys are added in stages. Without a central widget the sidebar keys are absent,
    // and without a filled list the row and scroll keys are, so readers must check that a key is
    // there.
    if (!window || !window->centralWidget()) return info;
    info["titlebarInset"] = 0;
    info["toolbarStyle"] = 0;
    QWidget* sidebar = c.sidebarWidget();
    // -1 stands for no sidebar or no layout, because 0 is a real margin.
    info["sidebarTopInset"] = sidebar && sidebar->layout() ? sidebar->layout()->contentsMargins().top() : -1;
    info["sidebarListTopPadding"] = 0;
    SidebarListView* list = c.sidebarList();
    if (!list || list->sidebarModel()->rowCount() == 0 || !list->parentWidget()) return info;
    // Top of the content area in window coordinates. Subtracting it makes the values below
    // independent of the menu bar's height: a list at 62 with content starting at 24 is reported
    // as 38.
    const int contentTop = window->centralWidget()->mapTo(window, QPoint(0, 0)).y();
    const QRect row0 = list->visualRect(list->sidebarModel()->index(0));
    // visualRect works in viewport coordinates, hence the mapping from the viewport and not from
    // the list. It follows scrolling, so the value can turn negative once row 0 has moved up out
    // of view.
    info["sidebarRow0Top"] = list->viewport()->mapTo(window, row0.topLeft()).y() - contentTop;
    info["sidebarScrollTop"] = list->mapTo(window, QPoint(0, 0)).y() - contentTop;
    info["sidebarScrollOffset"] = list->verticalScrollBar()->value();
    info["sidebarTopTrim"] = -1;
    info["sidebarAutoInsets"] = false;
    info["sidebarContentInsetTop"] = 0;
    return info;
}

json sidebarHitDebugInfo(const TerminalWindowController& c, QPoint windowPoint) {
    SidebarListView* list = c.sidebarList();
    QWidget* window = c.window();
    if (!list || !window || !list->parentWidget()) return json::object();
    QWidget* clip = list->viewport();
    // The same point in three systems, each paired with the rectangle it is tested against: the
    // list's geometry is relative to its parent, the viewport's geometry is relative to the list,
    // and indexAt expects viewport coordinates. Swapping them shifts the hits by the margins
    // between the widgets.
    const QPoint pS = list->parentWidget()->mapFrom(window, windowPoint);
    const QPoint pC = list->mapFrom(window, windowPoint);
    const QPoint pT = clip->mapFrom(window, windowPoint);
    auto hitName = [](QWidget* w, QPoint p) -> json {
        // This test has to come first. childAt also gives null outside the widget, and the
        // fallback below would then report the widget itself as hit.
        if (!w->rect().contains(p)) return nullptr;
        QWidget* child = w->childAt(p);
        return unqualifiedClassName(child ? child : w);
    };
    // The offsets appear with opposite signs: scrolled down by 40, the clip bounds start at y 40
    // and the document frame at y -40.
    const int dy = list->verticalScrollBar()->value(), dx = list->horizontalScrollBar()->value();
    const QModelIndex at = list->indexAt(pT);
    const QModelIndex current = list->currentIndex();
    // Qt keeps the current index apart from the selection, so a current row that is not selected
    // is reported as -1.
    const bool selected = current.isValid() && list->selectionModel()->isSelected(current);
    return {{"scrollFrame", rectString(list->geometry())},
            {"clipFrame", rectString(clip->geometry())},
            {"clipBounds", rectString(QRect(QPoint(dx, dy), clip->size()))},
            {"docFrame", rectString(QRect(QPoint(-dx, -dy), list->contentsRect().size()))},
            {"contentInsets", "t=0.0 l=0.0 b=0.0 r=0.0"},
            {"autoInsets", false},
            {"inScrollFrame", list->geometry().contains(pS)},
            {"inClipFrame", clip->geometry().contains(pC)},
            {"row", clip->rect().contains(pT) && at.isValid() ? at.row() : -1},
            {"selectedRow", selected ? current.row() : -1},
            {"clickedRow", -1},
            {"activeIndex", c.activeIndex()},
            {"rawHit", nullptr},
            {"hit", list->geometry().contains(pS) ? hitName(list, pC) : json(nullptr)},
            {"clipHit", hitName(clip, pT)}};
}

}  // namespace tarnwick
