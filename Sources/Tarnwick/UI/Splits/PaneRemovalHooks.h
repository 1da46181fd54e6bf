#pragma once
// Who else must know when a pane leaves its tab: the tab asks before the
// pane shuts down and tells after it is gone. The companion's panel, which
// may show that pane, hooks in here, so a tab knows nothing of it. Main
// thread.

#include <functional>
#include <optional>

#include <QRect>

namespace tarnwick {

class Pane;
class Session;

struct PaneRemovalHooks {
    // Before the pane shuts down; the answer goes to `removed`.
    std::function<std::optional<QRect>(Pane& pane)> removing;
    // After the pane left `tab`.
    std::function<void(std::optional<QRect> removing, Session& tab)> removed;
};

// The hooks every tab calls; empty until the companion sets them.
PaneRemovalHooks& paneRemovalHooks();

}  // namespace tarnwick
