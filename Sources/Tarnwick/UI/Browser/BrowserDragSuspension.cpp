/*
 * Switches off drop acceptance on browser web views and the widgets inside them, records what each
 * widget had before in one shared list, and replays and empties that list on resume.
 */
#include "Tarnwick/UI/Browser/BrowserDragSuspension.h"

#include "Tarnwick/UI/Browser/BrowserPaneContent.h"
#include "Tarnwick/UI/Browser/BrowserPaneView.h"
#include "Tarnwick/UI/Browser/BrowserWebView.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/WebPanes/WebPanesHost.h"

namespace tarnwick {

std::vector<BrowserDragSuspension::Entry>& BrowserDragSuspension::saved() {
    static std::vector<Entry> entries;
    return entries;
}

// With no view to switch off, the list stays empty and this remains false even after a suspend
// call.
bool BrowserDragSuspension::suspended() { return !saved().empty(); }

void BrowserDragSuspension::suspend() {
    std::vector<QWidget*> views;
    if (auto* delegate = webPanesHost().windows())
        for (const auto& pane : delegate->sidebarOrderedPanes())
            if (pane->content() == Pane::Content::browser)
                if (BrowserPaneView* browser = browserViewOf(*pane); browser && browser->webView())
                    views.push_back(browser->webView());
    suspend(views);
}

void BrowserDragSuspension::suspend(const std::vector<QWidget*>& webViews) {
    // Restoring first keeps the record true: a second suspend would otherwise save the already
    // switched-off state as the earlier one.
    resume();
    for (QWidget* view : webViews) {
        std::vector<QWidget*> targets{view};
        for (QWidget* child : view->findChildren<QWidget*>()) targets.push_back(child);
        for (QWidget* w : targets) {
            saved().push_back({w, w->acceptDrops()});
            w->setAcceptDrops(false);
        }
    }
}

void BrowserDragSuspension::resume() {
    // The QPointer turns null once its widget is destroyed, so a page closed mid-drag is skipped.
    for (const Entry& e : saved())
        if (e.widget) e.widget->setAcceptDrops(e.acceptedDrops);
    saved().clear();
}

}  // namespace tarnwick
