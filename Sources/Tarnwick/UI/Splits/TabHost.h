#pragma once
// What a tab, its panes and the panels they hold may ask of the window that
// shows them, without the window's header: the window's widget, its tabs,
// opening and selecting one, and the refreshes that follow a change. The
// window controller (Window/TerminalWindowController.h) is the one
// implementation. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/Panes/TabGroupOps.h"

class QWidget;

namespace tarnwick {

class Pane;
class Session;

class TabHost {
public:
    virtual ~TabHost() = default;

    // The window that shows `tab`; none while the tab is in no window.
    static TabHost* of(const Session& tab);

    virtual QWidget* window() const = 0;
    // The tabs in sidebar order, and the one shown.
    virtual const std::vector<std::shared_ptr<Session>>& sessions() const = 0;
    virtual int activeIndex() const = 0;
    virtual Session* activeSession() const = 0;
    virtual int indexOf(const Session& session) const = 0;
    // A new tab; with `keeper`, its pane reattaches to that kept session.
    virtual std::shared_ptr<Session> addSession(std::optional<std::string> initialCwd = std::nullopt,
                                                std::shared_ptr<panes::TabGroup> inGroup = nullptr,
                                                std::optional<std::string> keeper = std::nullopt) = 0;
    virtual void selectSession(int index) = 0;
    virtual void close(Session& session) = 0;
    // Receives one pane as a new tab before the tab at `gap` (none or past
    // the end: at the end), in `group` or none.
    virtual void adoptPaneAsNewSession(Pane& pane, std::optional<int> gap, std::shared_ptr<panes::TabGroup> group) = 0;
    // The pane a "p:tab,pane" or "id:…" payload names, this window first.
    virtual Pane* resolvePane(const std::string& payload) const = 0;

    // A tab's names, folders or panes changed: its rows and the title follow.
    virtual void sessionMetadataChanged(Session& session) = 0;
    virtual void sidebarNeedsReload() = 0;
    // Restyles every pane's ring after a focus change.
    virtual void refreshRings() = 0;
    // Lets window chords past a new pane's terminal view.
    virtual void wirePane(Pane& pane) = 0;
};

}  // namespace tarnwick
