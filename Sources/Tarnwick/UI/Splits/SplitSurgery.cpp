// Rewrites of a tab's split tree (split, insert, adopt, detach, collapse,
// swap), directional focus, ordering `panes` by the tree, and the check and
// repair of tree widgets that lost their place or geometry.
#include <cmath>

#include <QApplication>
#include <QTimer>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/Controls/FrameText.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalShellStart.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/Terminal/EngineViewOf.h"

namespace tarnwick {

namespace {

// The tree is never this deep (six panes make five levels at most); the
// walk stops there whatever it meets.
constexpr int maxScanDepth = 12;
// Findings quoted in one log line.
constexpr int maxLoggedFindings = 6;
// Geometry closer than this to what the parent gave is in place.
constexpr double driftTolerance = 0.75;

// Directions come with y growing upwards; widget coordinates grow down.
QPointF upward(QPointF v) { return {v.x(), -v.y()}; }

// `ancestor` must be above `view` in the widget tree, as mapTo requires. Halves are kept: a
// 301-wide view has its centre at 150.5.
QPointF centreIn(QWidget* view, QWidget* ancestor) {
    return QPointF(view->mapTo(ancestor, QPoint(0, 0))) + QPointF(view->width() / 2.0, view->height() / 2.0);
}

std::string typeName(const QWidget* w) {
    std::string name = w->metaObject()->className();
    const auto colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Where a tree widget stands against what its parent holds for it.
struct Placement {
    bool orphaned = false;
    int drift = 0;
    QRect expected;
};

// A widget's own geometry stands as expected until its parent can say otherwise, so a hidden tab
// or a hidden split, whose sizes may be stale, yields no drift. A card at 400 x 300 where the
// split expects 402 x 300 drifts by 2.
Placement placementOf(QWidget* w, CanvasView* canvas) {
    Placement out;
    out.expected = w->geometry();
    const bool tabShows = canvas->isVisible();
    if (auto* split = qobject_cast<PaneSplitView*>(w->parentWidget())) {
        const int index = split->indexOf(w);
        // isHidden tells of the widget itself, not of its ancestors: a card inside a split that
        // the zoom has hidden does not count as orphaned.
        out.orphaned = index < 0 || (tabShows && w->isHidden());
        if (index >= 0 && split->isVisible()) out.expected = split->expectedChildRect(index);
    } else if (w->parentWidget() == canvas) {
        out.orphaned = tabShows && w->isHidden();
        if (tabShows) out.expected = canvas->contentRect();
    } else {
        out.orphaned = true;
    }
    const QRect g = w->geometry();
    out.drift = std::max({std::abs(g.x() - out.expected.x()), std::abs(g.y() - out.expected.y()),
                          std::abs(g.width() - out.expected.width()), std::abs(g.height() - out.expected.height())});
    return out;
}

// Puts a widget back where its parent holds it, keeping keyboard focus
// inside it when it had it.
void rehost(QWidget* w, CanvasView* canvas) {
    QWidget* parent = w->parentWidget();
    if (!parent) return;
    QWidget* responder = w->window() ? w->window()->focusWidget() : nullptr;
    const bool focusInside = responder && (responder == w || w->isAncestorOf(responder));
    if (auto* split = qobject_cast<PaneSplitView*>(parent)) {
        int index = split->indexOf(w);
        if (index < 0) index = split->count();
        // Sizes and index are read while the widget still holds its slot; taking it out and
        // inserting it again would otherwise leave the shares to Qt.
        QList<int> sizes = split->sizes();
        w->setParent(nullptr);
        index = std::min(index, split->count());
        split->insertWidget(index, w);
        w->show();         // before sizing: a hidden child gets no share
        split->refresh();  // its divider shows now, not on the next turn
        // A hidden child had no share: it takes half of its neighbour's.
        if (sizes.size() == split->count() && sizes.size() > 1 && sizes[index] == 0) {
            const qsizetype neighbour = index > 0 ? index - 1 : index + 1;
            // With sizes 0 and 405 and a 5-wide handle, the shown child gets 200 and its neighbour
            // keeps 200; with the handle that is the old 405 again.
            sizes[index] = (sizes[neighbour] - split->handleWidth()) / 2;
            sizes[neighbour] -= sizes[index] + split->handleWidth();
        }
        if (sizes.size() == split->count()) split->setSizes(sizes);
    } else {
        const QRect frame = w->geometry();
        // Changing the parent puts the widget on top of its siblings. The next sibling widget is
        // the one just above it, so stacking under that one restores the order; with none above,
        // the top is right.
        QWidget* above = nullptr;
        const auto siblings = parent->children();
        for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i)
            if (auto* sw = qobject_cast<QWidget*>(siblings[i]); sw && !sw->isWindow()) {
                above = sw;
                break;
            }
        w->setParent(nullptr);
        w->setParent(parent);
        if (above) w->stackUnder(above);
        w->setGeometry(parent == canvas ? canvas->contentRect() : frame);
    }
    w->show();
    // Done after the show: a widget that is still hidden would not get the focus at once.
    if (focusInside) responder->setFocus(Qt::OtherFocusReason);
    w->update();
}

}  // namespace

// The new pane is listed and wired, but its card is in no split yet and its shell has not started:
// the caller does both. `panes` owns it; the returned pointer only refers to it.
Pane* Session::createTerminalPane() {
    auto pane = Pane::make(this, Pane::Content::terminal);
    pane->setSession(this);
    panes.push_back(pane);
    if (TabHost* host = TabHost::of(*this)) host->wirePane(*pane);
    return pane.get();
}

PaneSplitView* Session::replaceWithSplit(QWidget* replaced, QWidget* other, bool vertical, bool otherFirst) {
    // Moving a card to another parent takes the focus out of it: give it back.
    const QPointer<QWidget> responder = firstResponder();
    auto* split = new PaneSplitView(vertical);
    QWidget* first = otherFirst ? other : replaced;
    QWidget* second = otherFirst ? replaced : other;
    if (auto* parentSplit = qobject_cast<PaneSplitView*>(replaced->parentWidget())) {
        const int found = parentSplit->indexOf(replaced);
        const QList<int> sizes = parentSplit->sizes();
        // The split goes in beside the replaced card, then takes it over with `other`, so the
        // parent is back at its old count and its sizes fit again. In a parent with 300 and 700,
        // replacing the second child gives the new split the 700.
        parentSplit->insertWidget(std::max(found, 0), split);
        split->addWidget(first);
        split->addWidget(second);
        split->show();
        // The new split takes the replaced card's share.
        if (found >= 0 && sizes.size() == parentSplit->count()) parentSplit->setSizes(sizes);
    } else {
        const QRect frame = replaced->geometry();
        split->setParent(canvas_);
        split->setGeometry(frame);
        split->addWidget(first);
        split->addWidget(second);
    }
    first->show();
    second->show();
    split->show();
    if (responder && responder->window() == canvas_->window()) responder->setFocus(Qt::OtherFocusReason);
    // Laid out by now: the new split starts with two equal panes.
    QPointer<PaneSplitView> weak(split);
    QTimer::singleShot(0, split, [weak] {
        // An extent of 805 with a 5-wide handle puts the divider at 400, which leaves 400 on each
        // side.
        if (weak) weak->setDividerPositions({(weak->extent() - weak->handleWidth()) / 2.0});
    });
    return split;
}

Pane* Session::splitFocused(bool sideBySide) {
    // Unzooming first puts a zoomed card back in its split; otherwise the new split would be built
    // around the card in the canvas.
    unzoomIfNeeded();
    Pane* focused = focusedPane();
    if (!focused || !focused->container()) return nullptr;
    Pane* pane = createTerminalPane();
    replaceWithSplit(focused->container(), pane->container(), sideBySide, false);
    focusPane(*pane);
    pane->terminal()->shell().startShell(focused->cwd());
    reconcileAfterSurgery("splitFocused");
    if (TabHost* host = TabHost::of(*this)) host->sidebarNeedsReload();
    return pane;
}

Pane* Session::splitForAgent(Pane& from, bool sideBySide, bool focus, std::optional<std::string> cwd,
                             std::optional<std::string> requester) {
    unzoomIfNeeded();
    if (!from.container()) return nullptr;
    Pane* pane = createTerminalPane();
    replaceWithSplit(from.container(), pane->container(), sideBySide, false);
    // Without `focus` the user's focus stays put: replaceWithSplit gives it back to the widget
    // that had it.
    if (focus) focusPane(*pane);
    pane->markAgentOwned();
    pane->setOriginPaneToken(std::move(requester));
    // The owner mark and the requester's token are set before this, so they are in place when the
    // shell starts. Without a `cwd` the folder of `from` is used.
    pane->terminal()->shell().startShell(cwd ? cwd : from.cwd());
    reconcileAfterSurgery("splitForAgent");
    if (TabHost* host = TabHost::of(*this)) host->sidebarNeedsReload();
    return pane;
}

void Session::insert(std::shared_ptr<Pane> pane, DropEdge edge, Pane& target) {
    unzoomIfNeeded();
    const bool targetHere = &target != pane.get() && target.container() &&
                            std::any_of(panes.begin(), panes.end(), [&](const auto& p) { return p.get() == &target; });
    // A target that is the pane itself, has no card or belongs to another tab cannot be split;
    // adopt picks the place instead.
    if (!targetHere) {
        adopt(std::move(pane));
        return;
    }
    pane->setSession(this);
    if (std::none_of(panes.begin(), panes.end(), [&](const auto& p) { return p == pane; })) panes.push_back(pane);
    if (TabHost* host = TabHost::of(*this)) host->wirePane(*pane);
    // Vertical means a vertical divider with the panes side by side. An edge of top gives
    // `vertical` false and `first` true, so the pane lands above the target.
    const bool vertical = edge == DropEdge::left || edge == DropEdge::right;
    const bool first = edge == DropEdge::left || edge == DropEdge::top;
    replaceWithSplit(target.container(), pane->container(), vertical, first);
    reconcileAfterSurgery("insert");
    QPointer<Session> self(this);
    // The new split sets its divider in a timer as well, so the geometry can still change after
    // the first check; this one looks again on the next turn.
    QTimer::singleShot(0, this, [self] {
        if (self) self->reconcileAfterSurgery("insertSettle");
    });
}

void Session::adopt(std::shared_ptr<Pane> pane) {
    if (Pane* focused = focusedPane(); focused && focused != pane.get()) {
        insert(std::move(pane), DropEdge::right, *focused);
        return;
    }
    pane->setSession(this);
    if (std::none_of(panes.begin(), panes.end(), [&](const auto& p) { return p == pane; })) panes.push_back(pane);
    if (TabHost* host = TabHost::of(*this)) host->wirePane(*pane);
    PaneContainerView* card = pane->container();
    card->setParent(canvas_);
    card->setGeometry(canvas_->contentRect());
    card->show();
}

std::shared_ptr<Pane> Session::detach(Pane& pane) {
    unzoomIfNeeded();
    auto it = std::find_if(panes.begin(), panes.end(), [&](const auto& p) { return p.get() == &pane; });
    if (it == panes.end()) return nullptr;
    // The pane is not shut down, and the returned pointer keeps it alive. The tab may be left
    // without panes, and focus and sidebar are not updated here.
    std::shared_ptr<Pane> keep = *it;
    panes.erase(it);
    removeFromTree(keep->container());
    return keep;
}

void Session::removeFromTree(QWidget* view) {
    if (!view) return;
    auto* split = qobject_cast<PaneSplitView*>(view->parentWidget());
    // The view is taken out, not deleted; the split's count drops at once, so 1 means just its
    // sibling is left.
    view->setParent(nullptr);
    if (!split || split->count() != 1) return;
    // One child left: the split collapses and the survivor takes its place.
    QWidget* survivor = split->widget(0);
    const QPointer<QWidget> responder = firstResponder();
    if (auto* grandparent = qobject_cast<PaneSplitView*>(split->parentWidget())) {
        const int index = std::max(grandparent->indexOf(split), 0);
        const QList<int> sizes = grandparent->sizes();
        // The survivor goes in at the split's index before the split leaves, which brings the
        // grandparent back to its old count. With sizes 400 and 600 and the split second, the
        // survivor gets the 600.
        grandparent->insertWidget(index, survivor);
        survivor->show();
        split->setParent(nullptr);
        if (sizes.size() == grandparent->count()) grandparent->setSizes(sizes);
    } else {
        const QRect frame = split->geometry();
        survivor->setParent(canvas_);
        survivor->setGeometry(frame);
        split->setParent(nullptr);
    }
    survivor->show();
    // A deleted parent takes its children with it, so this waits until the survivor has moved out.
    delete split;
    if (responder && responder->window() == canvas_->window()) responder->setFocus(Qt::OtherFocusReason);
}

void Session::reorderPanesByLayout() {
    // While a pane is zoomed its card is out of its split, so the tree would give a wrong order.
    if (isZoomed() || panes.size() < 2) return;
    std::vector<std::shared_ptr<Pane>> ordered;
    for (QWidget* root : canvas_->treeChildren())
        for (QWidget* leaf : layoutOrder(root))
            for (const auto& p : panes)
                if (p->container() == leaf && std::find(ordered.begin(), ordered.end(), p) == ordered.end())
                    ordered.push_back(p);
    // Panes whose card is not in the tree go to the end, so that reordering never loses one.
    for (const auto& p : panes)
        if (std::find(ordered.begin(), ordered.end(), p) == ordered.end()) ordered.push_back(p);
    if (ordered.size() == panes.size() && ordered != panes) panes = std::move(ordered);
}

void Session::reconcileAfterSurgery(const std::string& tag) {
    if (!inWindow()) return;
    TWDebugLog::log("pane: surgery[" + tag + "] panes=" + std::to_string(panes.size()));
    // Layout first, so that the repair compares against up-to-date geometry.
    canvas_->layoutNow();
    repairPaneBackingLayers(tag);
    if (TabHost* host = TabHost::of(*this)) host->refreshRings();
}

int Session::scanLayerDesync(bool repair, const std::string& tag) {
    std::vector<std::string> findings;
    std::vector<QPointer<QWidget>> toRehost;
    // Depth first over the tree's own widgets: the canvas's children and the
    // splits' children (their dividers are not tree nodes).
    std::function<void(QWidget*, int)> visit = [&](QWidget* w, int depth) {
        if (depth > maxScanDepth) return;
        const Placement at = placementOf(w, canvas_);
        if (at.orphaned || at.drift > driftTolerance) {
            findings.push_back(typeName(w) + " frame=" + frameText(w->geometry()) + " layer=" + frameText(at.expected) +
                               (at.orphaned ? " ORPHANED" : ""));
            // Orphans wait until the walk is over, because rehosting changes the child lists it
            // goes through; drift can be fixed on the spot.
            if (repair && at.orphaned) {
                toRehost.emplace_back(w);
            } else if (repair) {
                w->setGeometry(at.expected);
                w->update();
            }
        }
        // Goes through the QObject children, not the splitter's own list, so a child the splitter
        // does not hold is found too.
        if (auto* split = qobject_cast<PaneSplitView*>(w))
            for (QObject* o : split->children())
                if (auto* child = qobject_cast<QWidget*>(o);
                    child && !child->isWindow() && !qobject_cast<QSplitterHandle*>(child))
                    visit(child, depth + 1);
    };
    for (QWidget* root : canvas_->treeChildren()) visit(root, 1);
    for (const auto& w : toRehost)
        if (w && w->parentWidget()) rehost(w, canvas_);
    if (!findings.empty()) {
        std::string line = "pane: layer desync[" + tag + "] repair=" + (repair ? "true" : "false") +
                           " n=" + std::to_string(findings.size()) + " ";
        // `n` counts all findings, though just the first six are quoted.
        for (std::size_t i = 0; i < findings.size() && i < maxLoggedFindings; ++i)
            line += (i ? " | " : "") + findings[i];
        TWDebugLog::log(line);
    }
    return static_cast<int>(findings.size());
}

int Session::repairPaneBackingLayers(const std::string& tag) {
    int drifts = 0, rehosts = 0;
    for (const auto& p : panes) {
        PaneContainerView* card = p->container();
        if (!card || !card->parentWidget()) continue;
        const Placement at = placementOf(card, canvas_);
        if (at.orphaned) {
            rehost(card, canvas_);
            ++rehosts;
        } else if (at.drift > driftTolerance) {
            card->setGeometry(at.expected);
            card->update();
            ++drifts;
        }
    }
    if (drifts + rehosts > 0)
        TWDebugLog::log("pane: layer repair[" + tag + "] drift=" + std::to_string(drifts) +
                        " rehost=" + std::to_string(rehosts));
    // Terminal views are repainted on each call, even when no card needed a repair.
    for (const auto& p : panes)
        if (auto* view = engineView(TerminalPaneBody::viewOf(*p))) view->update();
    return drifts + rehosts;
}

Pane* Session::neighborPane(double dx, double dy) const {
    if (panes.size() <= 1) return nullptr;
    Pane* focused = focusedPane();
    if (!focused || !focused->container()) return nullptr;
    const QPointF c = centreIn(focused->container(), canvas_);
    Pane* best = nullptr;
    double bestScore = 0;
    for (const auto& p : panes) {
        if (p.get() == focused || !p->container() || !canvas_->isAncestorOf(p->container())) continue;
        const QPointF v = upward(centreIn(p->container(), canvas_) - c);
        const double forward = dx * v.x() + dy * v.y();
        // Along an axis this is the distance sideways. For (1, 0), a pane 400 to the right and 200
        // down has forward 400 and lateral 200, and scores 500; one 500 right and 100 down scores
        // 550 and loses.
        const double lateral = std::abs(dy * v.x()) + std::abs(dx * v.y());
        // A 90-degree cone around the direction.
        if (forward <= 0 || lateral > forward) continue;
        const double score = forward + 0.5 * lateral;
        if (!best || score < bestScore) {
            best = p.get();
            bestScore = score;
        }
    }
    return best;
}

void Session::moveFocus(double dx, double dy) {
    Pane* next = neighborPane(dx, dy);
    if (!next) return;
    focusPane(*next);
    if (TabHost* host = TabHost::of(*this)) host->sidebarNeedsReload();
}

bool Session::swapFocusedPane(double dx, double dy) {
    unzoomIfNeeded();
    Pane* focused = focusedPane();
    Pane* other = focused ? neighborPane(dx, dy) : nullptr;
    if (!focused || !other) {
        QApplication::beep();
        return false;
    }
    QWidget* a = focused->container();
    QWidget* b = other->container();
    auto* sa = qobject_cast<PaneSplitView*>(a->parentWidget());
    auto* sb = qobject_cast<PaneSplitView*>(b->parentWidget());
    if (!sa || !sb) return false;
    // Read before either card moves, as moving one shifts the indexes and sizes.
    const int ia = sa->indexOf(a), ib = sb->indexOf(b);
    const QList<int> sizesA = sa->sizes(), sizesB = sb->sizes();
    if (sa == sb) {
        std::vector<QWidget*> order;
        for (int i = 0; i < sa->count(); ++i) order.push_back(sa->widget(i));
        std::swap(order[static_cast<std::size_t>(ia)], order[static_cast<std::size_t>(ib)]);
        // insertWidget moves a child the splitter already has. From A, B, C with the outer two
        // swapped, the passes give C A B, then C B A.
        for (std::size_t k = 0; k < order.size(); ++k) sa->insertWidget(static_cast<int>(k), order[k]);
        // Sizes belong to the places, not to the panes: each pane takes over the share of the
        // place it moves to.
        sa->setSizes(sizesA);
    } else {
        // `a` leaves its split for the place of `b`, then `b` fills the gap, so both splits end
        // with their old counts.
        sb->insertWidget(ib, a);
        sa->insertWidget(ia, b);
        a->show();
        b->show();
        sa->setSizes(sizesA);
        sb->setSizes(sizesB);
    }
    a->show();
    b->show();
    reconcileAfterSurgery("swapPane");
    // Focus follows the pane that moved, not the place.
    focusPane(*focused);
    if (TabHost* host = TabHost::of(*this)) host->sidebarNeedsReload();
    return true;
}

}  // namespace tarnwick
