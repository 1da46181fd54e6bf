// A window's tab groups: making, filling, leaving, dissolving and moving
// them. The list arithmetic is in Core/Panes/TabGroupOps.h; here the window
// follows it (sidebar, saving).
#include <QUuid>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

using Session = TerminalWindowController::Session;

namespace {

// The id is an upper-case UUID without braces, the same form the window's constructor makes when
// it restores groups. The name comes from the focused pane's folder; with no focused pane the
// naming gets no folder, only the translated default. The group belongs to no tab until the caller
// stores the pointer.
std::shared_ptr<panes::TabGroup> newGroup(const Session& session) {
    auto g = std::make_shared<panes::TabGroup>();
    g->id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const Pane* focused = session.focusedPane();
    g->name = panes::defaultGroupName(focused ? focused->cwd() : std::nullopt, L10n::shared().string("group.default"));
    return g;
}

void saveSoon() {
    if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
}

}  // namespace

// Tabs are compared by address, so -1 means that the tab is not in this window. Callers use that
// as a membership test.
int TerminalWindowController::indexOf(const Session& session) const {
    for (std::size_t i = 0; i < sessions_.size(); ++i)
        if (sessions_[i].get() == &session) return static_cast<int>(i);
    return -1;
}

void TerminalWindowController::createGroup(Session& session) {
    if (session.group) return;
    session.group = newGroup(session);
    TWDebugLog::log("groups: create " + session.group->id);
    sidebarNeedsReload();
    saveSoon();
}

std::optional<panes::TabRange> TerminalWindowController::groupRange(const TabGroup& group) const {
    return panes::groupRange(sessions_, &group);
}

std::shared_ptr<panes::TabGroup> TerminalWindowController::destinationGroup(int gap) const {
    return panes::destinationGroup(sessions_, gap);
}

// A gap is a place between rows, not a tab index. When moveTab answers false, neither the sidebar
// nor the saved state is touched.
void TerminalWindowController::moveSession(int from, int gap, std::shared_ptr<TabGroup> into) {
    if (!panes::moveTab(sessions_, activeIndex_, from, gap, into)) return;
    sidebarNeedsReload();
    saveSoon();
}

// The target gets a group first if it has none, so that the dragged tab has one to join. The
// dragged tab then lands right behind the target: with the target at index 2 the gap is 3.
void TerminalWindowController::groupTab(Session& dragged, Session& target) {
    if (&dragged == &target || (dragged.group && dragged.group == target.group)) return;
    if (!target.group) target.group = newGroup(target);
    const int i = indexOf(target);
    if (i < 0) return;
    const int from = indexOf(dragged);
    if (from >= 0) {
        moveSession(from, i + 1, target.group);
        return;
    }
    // Not in this window's list, so the tab is taken in at the same gap and into the same group.
    adoptSession(dragged, i + 1, target.group);
}

TerminalWindowController::StackAction TerminalWindowController::tabStackAction(const Session& dragged,
                                                                               const Session& target) const {
    if (&dragged == &target) return StackAction::none;
    // Two ungrouped tabs both have a null group and would compare equal. The first test keeps them
    // out of the merge case, so they form a group instead.
    if (dragged.group && dragged.group == target.group) return StackAction::merge;
    return StackAction::group;
}

void TerminalWindowController::stackTab(Session& dragged, Session& target) {
    switch (tabStackAction(dragged, target)) {
        case StackAction::none: return;
        case StackAction::group: groupTab(dragged, target); return;
        case StackAction::merge: {
            // Each pane joins beside the target's focused pane; the dragged tab
            // closes when its last pane has left.
            std::vector<QPointer<Pane>> moving;
            // The panes are copied out first because movePane detaches them from dragged.panes,
            // which would upset a loop over that list. After the last pane has left, the dragged
            // tab may be gone and is not used again.
            for (const auto& p : dragged.panes) moving.emplace_back(p.get());
            QPointer<Session> keepTarget(&target);
            for (const auto& p : moving)
                if (p && keepTarget) movePane(*p, *keepTarget, std::nullopt, nullptr);
            return;
        }
    }
}

void TerminalWindowController::removeFromGroup(Session& session) {
    const int index = indexOf(session);
    if (index < 0 || !panes::removeFromGroup(sessions_, activeIndex_, index)) return;
    sidebarNeedsReload();
    saveSoon();
}

// The tabs hold their group by shared pointer, and the last one to let go can free it, so the
// reference is not read after the call.
void TerminalWindowController::dissolveGroup(const TabGroup& group) {
    panes::dissolveGroup(sessions_, &group);
    sidebarNeedsReload();
    saveSoon();
}

void TerminalWindowController::moveGroup(const TabGroup& group, int gap) {
    if (!panes::moveGroup(sessions_, activeIndex_, &group, gap)) return;
    sidebarNeedsReload();
    saveSoon();
}

// A collapsed group does not stay so when one of its tabs is shown: selectSession opens it again.
void TerminalWindowController::toggleGroupCollapsed(TabGroup& group) {
    group.collapsed = !group.collapsed;
    sidebarNeedsReload();
    saveSoon();
}

}  // namespace tarnwick
