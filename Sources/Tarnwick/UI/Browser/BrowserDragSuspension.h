#pragma once
// While a tab or pane is dragged, browser pages take no drops: the active
// web view of every browser pane (and Chromium's input widget inside it)
// stops accepting them, so the drag reaches the pane's container and its
// drop zones. Resuming gives every view that still exists its earlier
// state back; suspensions never stack. Main thread.

#include <QPointer>
#include <QWidget>

#include <vector>

namespace tarnwick {

class BrowserDragSuspension {
public:
    BrowserDragSuspension() = delete;

    // The active web views of every browser pane of every window.
    static void suspend();
    // The given views only (tests).
    static void suspend(const std::vector<QWidget*>& webViews);
    static void resume();
    static bool suspended();

private:
    struct Entry {
        QPointer<QWidget> widget;
        bool acceptedDrops;
    };
    static std::vector<Entry>& saved();
};

}  // namespace tarnwick
