// Tabs, panes and groups moving between windows with their processes
// running: a window releases a tab without ending it, another adopts it.
#include <algorithm>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Panes/TabIndexing.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"
#include "Tarnwick/UI/Window/WindowRegistry.h"

namespace tarnwick {

using Session = TerminalWindowController::Session;

namespace {

// Does nothing when there is no shared host.
void saveSoon() {
    if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
}

}  // namespace

Pane* TerminalWindowController::resolvePane(const std::string& payload) const {
    return registry::resolvePane(*this, payload, registry::openWindows());
}

// Takes the tab out of this window and hands its ownership to the caller; null means the tab is
// not in this window. This may close the window, so a caller should not count on the window
// staying open afterwards.
std::shared_ptr<Session> TerminalWindowController::release(Session& session) {
    auto it = std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s.get() == &session; });
    if (it == sessions_.end()) return nullptr;
    // A second owner is needed before the erase below: the list may hold the last reference, and
    // the session argument would then dangle.
    std::shared_ptr<Session> kept = *it;
    const int index = static_cast<int>(it - sessions_.begin());
    // Worked out from the count and indexes as they are before the removal, so it has to come
    // before the erase.
    const auto outcome = panes::afterClosing(static_cast<int>(sessions_.size()), activeIndex_, index);
    contentContainer_->removeWidget(kept->contentView());
    // Out of this window's widgets before the window may go away.
    kept->contentView()->setParent(nullptr);
    sessions_.erase(it);
    kept->controller = nullptr;
    TWDebugLog::log("tabs: release index=" + std::to_string(index) + " left=" + std::to_string(sessions_.size()));
    if (outcome.windowCloses) {
        activeIndex_ = 0;
        windowWillClose();
    } else if (outcome.select) {
        selectSession(*outcome.select);
    } else {
        activeIndex_ = outcome.activeIndex;
        sidebarNeedsReload();
    }
    return kept;
}

// Appends the tab, then rotates it into place. With tabs A, B, C and gap 1, D is appended last and
// the rotation gives A, D, B, C. If B was active at index 1, the index becomes 2 and still means
// B. A missing gap means the end, and an out-of-range one is clamped.
void TerminalWindowController::insertSession(std::shared_ptr<Session> session, std::optional<int> gap) {
    const int count = static_cast<int>(sessions_.size());
    const int at = std::clamp(gap.value_or(count), 0, count);
    session->controller = this;
    // The canvas keeps this callback and can outlive the window, so it holds a weak pointer and
    // answers false once the window is gone. Setting it on each insertion makes a moved tab ask
    // its new window.
    QPointer<TerminalWindowController> weak(this);
    session->canvas()->leftEdgeAtWindow = [weak] { return weak && weak->sidebarHidden(); };
    appendSession(session);
    if (at != count) {
        std::rotate(sessions_.begin() + at, sessions_.end() - 1, sessions_.end());
        if (at <= activeIndex_ && count > 0) ++activeIndex_;
    }
}

void TerminalWindowController::adoptSession(Session& session, std::optional<int> gap, std::shared_ptr<TabGroup> group) {
    if (session.controller == this) return;
    std::shared_ptr<Session> moved;
    if (TerminalWindowController* old = session.controller) moved = old->release(session);
    if (!moved) return;  // a tab of no window has no owner to take it from
    moved->group = std::move(group);
    insertSession(moved, gap);
    // Looked up again because the gap may have been absent or clamped, so it cannot serve as the
    // index.
    const auto it = std::find(sessions_.begin(), sessions_.end(), moved);
    selectSession(static_cast<int>(it - sessions_.begin()));
    TWDebugLog::log("tabs: adoptSession index=" + std::to_string(it - sessions_.begin()));
    saveSoon();
}

void TerminalWindowController::adoptPaneAsNewSession(Pane& pane, std::optional<int> gap,
                                                     std::shared_ptr<TabGroup> group) {
    if (!pane.session()) return;
    auto tab = std::make_shared<Session>(this, std::nullopt, false);
    tab->group = std::move(group);
    // The new tab joins the window while still empty, so the pane moves into a tab that already
    // has its place and controller.
    insertSession(tab, gap);
    movePane(pane, *tab, std::nullopt, nullptr);
}

// Moves the tabs in their given order, skipping those that have no window or are already here.
// Each one's window is read separately, and its group pointer is put back after the release, so
// the tabs still share one group.
void TerminalWindowController::adoptGroup(const std::vector<Session*>& tabs, std::optional<int> gap) {
    if (tabs.empty() || tabs.front()->controller == this) return;
    std::vector<std::shared_ptr<Session>> moved;
    for (Session* s : tabs) {
        TerminalWindowController* old = s->controller;
        if (old == this || !old) continue;
        auto group = s->group;
        if (auto kept = old->release(*s)) {
            kept->group = std::move(group);
            moved.push_back(std::move(kept));
        }
    }
    if (moved.empty()) return;
    int at = std::clamp(gap.value_or(static_cast<int>(sessions_.size())), 0, static_cast<int>(sessions_.size()));
    const int first = at;
    // Each insertion moves the gap on by one: three tabs at gap 2 land at 2, 3 and 4 in their
    // original order.
    for (auto& s : moved) insertSession(s, at++);
    selectSession(first);
    TWDebugLog::log("tabs: adoptGroup count=" + std::to_string(moved.size()) + " at=" + std::to_string(first));
    saveSoon();
}

}  // namespace tarnwick
