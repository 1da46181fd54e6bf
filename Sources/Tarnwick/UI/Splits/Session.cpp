// A tab: its canvas, focus, zoom and closing panes. The tree rewrites are in
// SplitSurgery.cpp.
#include <QApplication>
#include <QUuid>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalShellStart.h"
#include "Tarnwick/UI/Splits/PaneRemovalHooks.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabOfPane.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Splits/WindowOfTab.h"

namespace tarnwick {

namespace {
// A new tab's canvas until the window sizes it.
constexpr int initialCanvasWidth = 900, initialCanvasHeight = 600;
}  // namespace

// The canvas exists before any pane, because adopt puts the pane's card into it. With `spawnShell`
// false the tab starts empty; the restoring constructor delegates here that way and then adds its
// own tree.
Session::Session(QPointer<TerminalWindowController> c, std::optional<std::string> initialCwd, bool spawnShell,
                 std::optional<std::string> keeper)
    : controller(std::move(c)), dragID(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()) {
    canvas_ = new CanvasView();
    canvas_->resize(initialCanvasWidth, initialCanvasHeight);
    QPointer<Session> self(this);
    canvas_->leftEdgeAtWindow = [self] { return self && WindowOfTab::sidebarHidden(*self); };
    if (spawnShell) {
        auto pane = Pane::make(this, Pane::Content::terminal);
        // No pane exists yet, so adopt makes this card the root and fills the canvas with it. The
        // shell starts once the pane has its tab and its place.
        adopt(pane);
        pane->terminal()->shell().startShell(initialCwd, keeper);
    }
}

Session::~Session() {
    // Panes are ended while they are still listed, then released, and the canvas goes last. A
    // canvas that was already deleted reads as null here, and deleting null does nothing.
    shutdownAll();
    panes.clear();
    delete canvas_.data();
}

QWidget* Session::contentView() const { return canvas_; }

CanvasView* Session::canvas() const { return canvas_; }

bool Session::inWindow() const { return canvas_ && canvas_->window() != canvas_.data(); }

QWidget* Session::firstResponder() const { return inWindow() ? canvas_->window()->focusWidget() : nullptr; }

// Although const, this records the pane it finds with the focus in `lastFocused_`, which later
// calls fall back on when the focus is outside the tab's panes.
Pane* Session::focusedPane() const {
    if (QWidget* responder = firstResponder()) {
        for (const auto& p : panes) {
            // A kind says what of it holds the focus; a placeholder's card.
            const QWidget* card = p->container();
            const bool here =
                card && (p->body() ? p->body()->holdsFocus(*responder, *card) : card->isAncestorOf(responder));
            if (here) {
                lastFocused_ = p.get();
                return p.get();
            }
        }
    }
    // A detached pane can live on outside this tab, so a live `lastFocused_` is not enough: it
    // must still be listed in `panes`.
    if (lastFocused_)
        for (const auto& p : panes)
            if (p.get() == lastFocused_.data()) return p.get();
    return panes.empty() ? nullptr : panes.front().get();
}

void Session::focusPane(Pane& pane) {
    lastFocused_ = &pane;
    if (QWidget* target = pane.focusTarget(); target && inWindow()) target->setFocus(Qt::OtherFocusReason);
    WindowOfTab::refreshRings(*this);
}

void Session::focus() {
    if (Pane* p = focusedPane()) focusPane(*p);
}

void Session::zoom(Pane& pane) {
    if (panes.size() < 2 || zoomedPane) return;
    PaneContainerView* card = pane.container();
    auto* split = card ? qobject_cast<PaneSplitView*>(card->parentWidget()) : nullptr;
    if (!split) return;
    const int index = split->indexOf(card);
    if (index < 0) return;
    const int extent = split->extent();
    QWidget* first = split->widget(0);
    const int firstExtent = first ? (split->isVertical() ? first->width() : first->height()) : 0;
    // A first child 300 wide in an extent of 1000 gives 0.3; an extent of 0 or 1 gives 0.5. The
    // ratio serves a save made during the zoom, the pixel sizes below serve the unzoom.
    zoomRatio = extent > 1 ? static_cast<double>(firstExtent) / extent : 0.5;
    zoomSizes_ = split->sizes();
    // Taken before `zoomedPane` is set: from then on savedLayout skips the zoomed card when it
    // looks for the root and uses this snapshot for its ratios.
    zoomSnapshot = savedLayout();
    zoomedPane = &pane;
    zoomParentSplit = split;
    zoomIndex = index;
    // The split keeps its other children and stays in place under the card,
    // hidden: editor and markdown panes paint in their own surfaces, over
    // any sibling raised above them.
    card->setParent(canvas_);
    card->setGeometry(canvas_->contentRect());
    for (QWidget* w : canvas_->treeChildren())
        if (w != card && w->isVisibleTo(canvas_)) {
            // Just the widgets hidden here are remembered, so the unzoom does not show one that
            // was hidden before.
            zoomCovered_.emplace_back(w);
            w->hide();
        }
    // Qt hides a widget when its parent changes, so the card must be shown again.
    card->show();
    card->raise();
    TWDebugLog::log("pane: zoom index=" + std::to_string(index) + " ratio=" + std::to_string(zoomRatio));
    focusPane(pane);
    for (const auto& p : panes) p->updateZoomButton();
}

// Can be called with no zoom in force: it then stops at the check for a pane and a split. The zoom
// state is copied out and cleared first, so isZoomed is already false for the calls made from
// here.
void Session::unzoomIfNeeded() {
    QPointer<Pane> pane = zoomedPane;
    QPointer<PaneSplitView> split = zoomParentSplit;
    zoomedPane = nullptr;
    zoomParentSplit = nullptr;
    zoomSnapshot.reset();
    const QList<int> sizes = std::exchange(zoomSizes_, {});
    for (const auto& p : panes) p->updateZoomButton();
    for (const auto& w : std::exchange(zoomCovered_, {}))
        if (w) w->show();
    if (!pane || !split || !pane->container()) return;
    // A pane zoomed from index 1 of a two-pane split finds one child left and goes back in at 1;
    // the limit matters when the split has lost more children since.
    split->insertWidget(std::min(zoomIndex, split->count()), pane->container());
    pane->container()->show();
    // Qt gives a re-inserted child a size of its own choosing: put back the
    // sizes the split had when the pane left it.
    if (sizes.size() == split->count()) split->setSizes(sizes);
    reconcileAfterSurgery("unzoom");
    focusPane(*pane);
}

void Session::requestClose(Pane& pane, bool ask) {
    QPointer<Session> self(this);
    QPointer<Pane> target(&pane);
    if (ask && !WindowOfTab::confirmClose(*this, pane)) return;
    if (!self || !target) return;
    if (std::none_of(panes.begin(), panes.end(), [&](const auto& p) { return p.get() == target.data(); })) return;
    if (panes.size() > 1) {
        // The card has to be back in its split first: removeFromTree collapses the split it finds
        // as the card's parent, and a zoomed card has the canvas there.
        unzoomIfNeeded();
        removePane(*target);
    } else if (!WindowOfTab::closeTab(*this)) {
        removePane(*target);
    }
}

PaneRemovalHooks& paneRemovalHooks() {
    static PaneRemovalHooks hooks;
    return hooks;
}

void Session::removePane(Pane& pane) {
    auto it = std::find_if(panes.begin(), panes.end(), [&](const auto& p) { return p.get() == &pane; });
    if (it == panes.end()) return;
    // Keeps the pane alive past the erase, since `pane` may refer to an object that the list alone
    // owns.
    std::shared_ptr<Pane> keep = *it;
    const PaneRemovalHooks& hooks = paneRemovalHooks();
    // Asked before anything changes; the answer is handed to the `removed` hook at the end, after
    // tree, name and focus have been dealt with. Either hook may be unset.
    const std::optional<QRect> removing = hooks.removing ? hooks.removing(*keep) : std::nullopt;
    keep->shutdown();
    panes.erase(it);
    removeFromTree(keep->container());
    reconcileAfterSurgery("removePane");
    reconcileNameAfterCollapse();
    if (!panes.empty()) focusPane(*panes.front());
    WindowOfTab::sidebarNeedsReload(*this);
    WindowOfTab::metadataChanged(*this);
    if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
    if (hooks.removed) hooks.removed(removing, *this);
}

void Session::shutdownAll() {
    for (const auto& p : panes) p->shutdown();
}

void Session::reconcileNameAfterCollapse() {
    if (panes.size() != 1 || !customName) return;
    Pane& only = *panes.front();
    // The pane's own name wins. In a tab named "build", an unnamed last pane becomes "build",
    // while one named "logs" keeps its name and "build" is dropped.
    if (!only.customName()) {
        only.setCustomName(customName);
        customName.reset();
        only.nameChanged();
        return;
    }
    customName.reset();
}

void TabOfPane::headerClicked(Pane& pane, int clicks) {
    QPointer<Session> tab = pane.session();
    if (tab) tab->focusPane(pane);
    if (clicks != 2 || !tab) return;
    if (tab->isZoomed())
        tab->unzoomIfNeeded();
    else
        tab->zoom(pane);
}

void TabOfPane::programEnded(Pane& pane) {
    if (pane.session()) pane.session()->requestClose(pane, false);
}

void TabOfPane::metadataChanged(Pane& pane) {
    if (pane.session()) WindowOfTab::metadataChanged(*pane.session());
}

void TabOfPane::broadcast(Pane& pane, std::span<const std::uint8_t> data) {
    if (pane.session()) pane.session()->broadcast(pane, data);
}

void TabOfPane::commandFinished(Pane& pane, double seconds, const std::optional<std::string>& typedCommand) {
    if (pane.session()) pane.session()->commandFinished(pane, seconds, typedCommand);
}

void TabOfPane::agentAttention(Pane& pane, const std::string& info) {
    if (pane.session()) pane.session()->noteAgentAttention(info, pane);
}

bool TabOfPane::openMarkdown(Pane& pane, const std::string& path) {
    return pane.session() && WindowOfTab::openMarkdownPane(*pane.session(), pane, path) != nullptr;
}

}  // namespace tarnwick
