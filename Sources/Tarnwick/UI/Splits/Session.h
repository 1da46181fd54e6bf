#pragma once
// A tab of a terminal window: its panes in layout order and the split tree
// they sit in. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QList>
#include <QObject>
#include <QPointer>

#include "Tarnwick/Core/Panes/SavedLayout.h"
#include "Tarnwick/Core/Panes/SavedTabs.h"
#include "Tarnwick/UI/Splits/PaneDropEdge.h"

class QWidget;

namespace tarnwick {

class CanvasView;
class Pane;
class PaneSplitView;
class TerminalPaneBody;
class TerminalWindowController;

// A tab: its panes in layout order and the canvas whose widget tree is the
// split layout (PaneViews.h). `panes` follows the tree: surgery appends, and
// `reorderPanesByLayout` (run at every sidebar reload) restores the order.
class Session : public QObject {
    Q_OBJECT
public:
    using DropEdge = PaneDropEdge;
    using TabGroup = panes::TabGroup;

    // With `spawnShell`, one terminal pane whose shell starts in `initialCwd`.
    Session(QPointer<TerminalWindowController> controller, std::optional<std::string> initialCwd, bool spawnShell,
            std::optional<std::string> keeper = std::nullopt);
    // Rebuilds a saved tree and starts its terminals (kept sessions
    // reattach); the ratios wait in `pendingRestoredLayout` until the tab is
    // shown at a usable size (SavedLayoutViews.cpp).
    Session(QPointer<TerminalWindowController> controller, const panes::SavedLayout& layout);
    ~Session() override;

    // The layout a restored tab was built from, until its ratios are set;
    // meanwhile it supplies the ratios when the tab is saved.
    std::optional<panes::SavedLayout> pendingRestoredLayout;
    // The tree as it was when a pane was zoomed.
    std::optional<panes::SavedLayout> zoomSnapshot;
    std::optional<panes::SavedLayout> savedLayout() const;
    // Sets divider positions along a tree whose shape matches the layout.
    static void applyRatios(const panes::SavedLayout& layout, QWidget* view);
    // Applies the pending ratios once the tab shows at more than 300 x 200,
    // then lets the restored terminals take their real size.
    void applyRestoredRatiosIfPending();

    QPointer<TerminalWindowController> controller;
    // The tab's identity in drags (a UUID string).
    std::string dragID;
    std::vector<std::shared_ptr<Pane>> panes;
    std::optional<std::string> customName;
    std::shared_ptr<TabGroup> group;
    // Opened for an agent's sign-in: the port its login program listens on
    // for the browser's callback is no development server.
    bool signIn = false;

    // Zoom: the zoomed pane's card sits directly in the canvas, above the
    // split it was taken from.
    QPointer<Pane> zoomedPane;
    QPointer<PaneSplitView> zoomParentSplit;
    int zoomIndex = 0;
    // The zoom parent's first child over its extent, at zoom time.
    double zoomRatio = 0.5;

    QWidget* contentView() const;
    CanvasView* canvas() const;
    // Whether the canvas is inside a window (not a window itself).
    bool inWindow() const;

    // The pane holding the window's focus, else the one that last held it,
    // else the first.
    Pane* focusedPane() const;
    void focus();
    // Gives keyboard focus to the pane's focus target (when in a window).
    void focusPane(Pane& pane);

    bool isZoomed() const { return !zoomedPane.isNull(); }
    void zoom(Pane& pane);
    void unzoomIfNeeded();

    // Surgery. The split variants return the new pane.
    Pane* splitFocused(bool sideBySide);
    Pane* splitForAgent(Pane& from, bool sideBySide, bool focus, std::optional<std::string> cwd,
                        std::optional<std::string> requester);
    void insert(std::shared_ptr<Pane> pane, DropEdge edge, Pane& target);
    void adopt(std::shared_ptr<Pane> pane);
    // Takes a pane out of the tab without ending it.
    std::shared_ptr<Pane> detach(Pane& pane);
    // The focused pane leaves the tab while its kept session runs on; beeps
    // for a pane the keeper does not host.
    void detachFocusedPane();
    // Asks when the pane's program is busy, then closes the pane, or the tab
    // with its last pane.
    void requestClose(Pane& pane, bool ask = true);
    void removePane(Pane& pane);
    void shutdownAll();
    // A one-pane tab's name moves to its pane.
    void reconcileNameAfterCollapse();

    void reorderPanesByLayout();
    void reconcileAfterSurgery(const std::string& tag);
    // Checks the tree's widgets against where their parents hold them and
    // what geometry they were given; with `repair`, fixes them. Returns the
    // number of findings.
    int scanLayerDesync(bool repair, const std::string& tag);
    // The same check and repair for the panes' cards only; returns the
    // number fixed.
    int repairPaneBackingLayers(const std::string& tag);

    // Directions as (dx, dy) with dy = 1 meaning up.
    Pane* neighborPane(double dx, double dy) const;
    void moveFocus(double dx, double dy);
    // False (and a beep) when there is nothing to swap with.
    bool swapFocusedPane(double dx, double dy);

    // --- Input broadcast (PaneBroadcast.cpp): what the user types into one
    // terminal pane goes to the tab's other terminal panes; a pane that
    // reads a password, replays, shows a full-screen program or is driven by
    // an agent pauses it until the next toggle.
    bool broadcastEnabled = false, broadcastPaused = false;
    void broadcast(Pane& from, std::span<const std::uint8_t> data);
    void toggleBroadcast();
    // --- Attention (PaneAttention.cpp): a finished command or an agent's
    // call while the user looks elsewhere marks the pane unseen.
    std::optional<std::string> lastCompletionInfo;
    // `typedCommand` names the command when the shell reported none.
    void commandFinished(Pane& pane, double seconds, const std::optional<std::string>& typedCommand);
    void noteAgentAttention(const std::string& info, Pane& pane);
    void markSeen();
    // The tab is the active one of the active window of the active application.
    bool isLookedAt() const;

private:
    struct StartEntry {
        std::shared_ptr<Pane> pane;
        std::string cwd;
        std::optional<std::string> keeper;
    };
    std::optional<panes::SavedLayout> serializeLayout(QWidget* view, const panes::SavedLayout* hint) const;
    QWidget* buildLayout(const panes::SavedLayout& layout, std::vector<StartEntry>& starts);
    // A terminal leaf: its name, tokens, identity, folder and kept session,
    // its start queued, wide mode and the code flip on the next turn.
    QWidget* restoreTerminalLeaf(const std::shared_ptr<Pane>& pane, TerminalPaneBody& terminal,
                                 const panes::SavedLayout::Pane& leaf, std::vector<StartEntry>& starts);
    // On the next turn: logs the drop and removes the pane, or closes the
    // tab when it is the last one.
    void scheduleDrop(Pane& pane, std::string kind, std::optional<std::string> source, std::string reason);
    Pane* createTerminalPane();
    // Puts a new split where `replaced` was, holding it and `other`.
    PaneSplitView* replaceWithSplit(QWidget* replaced, QWidget* other, bool vertical, bool otherFirst);
    void removeFromTree(QWidget* view);
    QWidget* firstResponder() const;
    void afterTreeChange();

    QPointer<CanvasView> canvas_;
    mutable QPointer<Pane> lastFocused_;
    QList<int> zoomSizes_;
    // What the zoomed card covers, hidden until the unzoom.
    std::vector<QPointer<QWidget>> zoomCovered_;
};

}  // namespace tarnwick
