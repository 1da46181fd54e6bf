// A tab's split tree to a saved layout and back: the walk that saves it
// (with the zoomed pane put back and the pending or zoom-time ratios as
// hints), the restoring tab initializer, the deferred drops of panes whose
// kind does not exist yet, and the ratios applied once the tab is laid out.
// Main thread.
#include <cmath>
#include <cstdlib>

#include <QFileInfo>
#include <QLayout>
#include <QTimer>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Panes/LeafRestore.h"
#include "Tarnwick/Core/Panes/PaneButtonRules.h"
#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/Core/Windows/SavedWindowsStore.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneContentRegistry.h"
#include "Tarnwick/UI/Panes/SidePaneOpeners.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalCodeFlip.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalKeeperSession.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalShellStart.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalWideMode.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/WebPanes/WebPanes.h"

namespace tarnwick {

using panes::SavedLayout;

namespace {

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home ? home : "/";
}

SavedLayout::Pane leafRecord(const Pane& p) {
    SavedLayout::Pane leaf;
    leaf.paneId = p.dragID();
    const PaneKind& kind = paneKind(p.content());
    if (p.body()) {
        p.body()->saveLeaf(leaf);
        // Side panes keep the folder their file references resolve in.
        if (kind.takesSourceFolder) leaf.cwd = p.cwd();
        return leaf;
    }
    // A kind without its body yet is a placeholder that lives one turn,
    // until its drop: its leaf names the kind alone.
    if (kind.leafFlag) leaf.*kind.leafFlag = true;
    return leaf;
}

}  // namespace

// --- Saving

std::optional<SavedLayout> Session::savedLayout() const {
    QWidget* zoomCard = zoomedPane ? zoomedPane->container() : nullptr;
    QWidget* root = nullptr;
    for (QWidget* w : canvas_->treeChildren())
        if (w != zoomCard) {
            root = w;
            break;
        }
    if (!root) return std::nullopt;
    const SavedLayout* pending = pendingRestoredLayout ? &*pendingRestoredLayout : nullptr;
    const SavedLayout* hint = zoomedPane && zoomSnapshot ? &*zoomSnapshot : pending;
    return serializeLayout(root, hint);
}

std::optional<SavedLayout> Session::serializeLayout(QWidget* view, const SavedLayout* hint) const {
    if (auto* split = qobject_cast<PaneSplitView*>(view)) {
        std::vector<QWidget*> children;
        for (int i = 0; i < split->count(); ++i) children.push_back(split->widget(i));
        const bool zoomParent = zoomParentSplit && zoomParentSplit.data() == split;
        if (zoomParent && zoomedPane && zoomedPane->container() &&
            std::find(children.begin(), children.end(), zoomedPane->container()) == children.end()) {
            const auto at = std::min<std::size_t>(static_cast<std::size_t>(std::max(zoomIndex, 0)), children.size());
            children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), zoomedPane->container());
        }
        const SavedLayout::Split* h = hint ? hint->splitNode() : nullptr;
        if (h && h->vertical != split->isVertical()) h = nullptr;
        if (children.size() == 2) {
            auto first = serializeLayout(children[0], h ? h->first.get() : nullptr);
            auto second = serializeLayout(children[1], h ? h->second.get() : nullptr);
            if (first && second) {
                double ratio = 0.5;
                if (h) {
                    ratio = h->ratio;
                } else if (zoomParent) {
                    ratio = zoomRatio;
                } else if (const int extent = split->extent(); extent > 1) {
                    const int firstExtent = split->isVertical() ? children[0]->width() : children[0]->height();
                    ratio = static_cast<double>(firstExtent) / extent;
                }
                return SavedLayout::split(split->isVertical(), ratio, std::move(*first), std::move(*second));
            }
        }
        for (QWidget* child : children)
            if (auto layout = serializeLayout(child, nullptr)) return layout;
        return std::nullopt;
    }
    for (const auto& p : panes)
        if (p->container() == view) {
            SavedLayout leaf = SavedLayout::leaf(leafRecord(*p));
            // The loader refuses a whole snapshot for one leaf it cannot
            // rebuild: such a leaf stays out, and its split saves as the
            // other side.
            if (!leaf.isStructurallyValid()) {
                TWDebugLog::log("tabs: pane " + p->dragID() + " left out of the save (nothing to rebuild it from)");
                return std::nullopt;
            }
            return leaf;
        }
    return std::nullopt;
}

// --- Restoring

Session::Session(QPointer<TerminalWindowController> c, const SavedLayout& layout)
    : Session(std::move(c), std::nullopt, false) {
    std::vector<StartEntry> starts;
    QWidget* root = buildLayout(layout, starts);
    root->setParent(canvas_);
    root->setGeometry(canvas_->contentRect());
    root->show();
    for (const auto& start : starts) start.pane->terminal()->keeper().holdGridForRestore();
    for (const auto& start : starts) start.pane->terminal()->shell().startShell(start.cwd, start.keeper);
    pendingRestoredLayout = layout;
}

QWidget* Session::buildLayout(const SavedLayout& layout, std::vector<StartEntry>& starts) {
    if (const SavedLayout::Split* s = layout.splitNode()) {
        auto* split = new PaneSplitView(s->vertical);
        split->addWidget(buildLayout(*s->first, starts));
        split->addWidget(buildLayout(*s->second, starts));
        return split;
    }
    const SavedLayout::Pane& leaf = *layout.pane();
    const SavedLayout::Kind kind = panes::leafKind(leaf);
    const Pane::Content content = paneContentOf(kind);
    auto pane = Pane::make(this, content);
    pane->setSession(this);
    panes.push_back(pane);
    if (TabHost* host = TabHost::of(*this)) host->wirePane(*pane);
    if (TerminalPaneBody* terminal = pane->terminal()) return restoreTerminalLeaf(pane, *terminal, leaf, starts);

    // The other kinds keep their saved identity.
    if (auto id = panes::trustedPaneID(leaf.paneId)) pane->setDragID(*id);
    const std::string name(paneKind(content).logName);
    if (kind == SavedLayout::Kind::tree || kind == SavedLayout::Kind::git) {
        // Rebuilt on their source once every tab of the restore exists.
        QPointer<Session> self(this);
        QPointer<Pane> target(pane.get());
        restoreTreeLeaf(*pane, leaf, [self, target, name, source = leaf.treeSource](const std::string& reason) {
            if (self && target) self->scheduleDrop(*target, name, source, reason);
        });
        return pane->container();
    }
    if (kind == SavedLayout::Kind::markdown || kind == SavedLayout::Kind::code) {
        panes::LeafRestoreFacts facts;
        facts.pathIsFile = leaf.markdownPath && QFileInfo(QString::fromStdString(*leaf.markdownPath)).isFile();
        facts.rootIsFolder = leaf.codeRoot && panes::isFolder(*leaf.codeRoot);
        if (auto reason = panes::leafRestoreDrop(leaf, facts)) {
            const bool markdown = kind == SavedLayout::Kind::markdown;
            scheduleDrop(*pane, name, markdown ? leaf.markdownPath : leaf.codeRoot, *reason);
            return pane->container();
        }
    }
    if (auto body = PaneContentRegistry::make(content, leaf)) {
        if (auto folder = panes::trustedFolder(leaf.cwd, {}); !folder.empty()) pane->setCwd(folder);
        pane->setBody(std::move(body));
        if (kind == SavedLayout::Kind::browser) WebPanes::get().wireBrowserCallbacks(*pane);
        return pane->container();
    }
    // A kind this build has no pane for, or one whose leaf cannot be
    // rebuilt: the leaf is read and checked, and the pane goes on the next
    // turn as an unusable one.
    switch (kind) {
        case SavedLayout::Kind::browser: scheduleDrop(*pane, name, std::nullopt, "(no browser pane)"); break;
        case SavedLayout::Kind::code: scheduleDrop(*pane, name, leaf.codeRoot, "(folder missing)"); break;
        default: scheduleDrop(*pane, name, leaf.markdownPath, "(unreadable)"); break;
    }
    return pane->container();
}

QWidget* Session::restoreTerminalLeaf(const std::shared_ptr<Pane>& pane, TerminalPaneBody& terminal,
                                      const SavedLayout::Pane& leaf, std::vector<StartEntry>& starts) {
    if (leaf.name) {
        std::string name = panes::strippingAgentTitleMarker(*leaf.name);
        if (!name.empty()) pane->setCustomName(std::move(name));
    }
    pane->setAgentRecovered(leaf.agent.value_or(false));
    pane->setPaneToken(leaf.token);
    pane->setOriginPaneToken(leaf.origin);
    // Two live panes never share an identity.
    if (auto id = panes::trustedPaneID(leaf.paneId); id && !SessionPool::shared().session(*id)) pane->setDragID(*id);
    auto keeper = panes::trustedKeeperID(leaf.keeper);
    if (leaf.keeper && !keeper) TWDebugLog::log("restore: keeper id refused pane=" + pane->dragID());
    std::string cwd = panes::trustedFolder(leaf.cwd, homeFolder());
    // Known before the shell reports one, so a tab that stays in the
    // background is saved with its folder too.
    if (leaf.cwd && cwd == *leaf.cwd) pane->setCwd(cwd);
    starts.push_back({pane, std::move(cwd), std::move(keeper)});
    pane->refreshHeader();
    // On the next turn, once the pane sits in the rebuilt tree.
    if (leaf.wide.value_or(false))
        QTimer::singleShot(0, pane.get(), [weak = QPointer<Pane>(pane.get()), wide = &terminal.wide()] {
            if (weak) wide->set(true);
        });
    terminal.codeFlip().scheduleRestore(leaf);
    return pane->container();
}

void Session::scheduleDrop(Pane& pane, std::string kind, std::optional<std::string> source, std::string reason) {
    QPointer<Session> self(this);
    QPointer<Pane> target(&pane);
    QTimer::singleShot(0, this, [self, target, kind, source, reason] {
        if (!self || !target) return;
        if (std::none_of(self->panes.begin(), self->panes.end(),
                         [&](const auto& p) { return p.get() == target.data(); }))
            return;
        TWDebugLog::log(kind + ": restore dropped pane=" + target->dragID() + " source=" + source.value_or("nil") +
                        " " + reason);
        if (self->panes.size() > 1)
            self->removePane(*target);
        else if (TabHost* host = TabHost::of(*self))
            host->close(*self);
    });
}

// --- Ratios

void Session::applyRatios(const SavedLayout& layout, QWidget* view) {
    const SavedLayout::Split* s = layout.splitNode();
    auto* split = qobject_cast<PaneSplitView*>(view);
    if (!s || !split || split->count() != 2 || split->isVertical() != s->vertical) return;
    const int extent = split->extent();
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.3f", s->ratio);
    TWDebugLog::log(std::string("restore: applyRatios v=") + (s->vertical ? "true" : "false") + " ratio=" + ratio +
                    " extent=" + std::to_string(extent) + " bounds=" + SavedWindowsStore::rectString(split->rect()) +
                    " inWindow=" + (split->window() != split ? "true" : "false"));
    if (extent > 1) {
        split->setDividerPositions({std::round(s->ratio * extent)});
        split->refresh();
    }
    applyRatios(*s->first, split->widget(0));
    applyRatios(*s->second, split->widget(1));
}

void Session::applyRestoredRatiosIfPending() {
    // A tab that is not the window's current one is hidden and keeps a
    // stale size: it waits for its selection.
    if (!pendingRestoredLayout || !inWindow() || !canvas_->isVisible()) return;
    if (QLayout* top = canvas_->window()->layout()) top->activate();
    canvas_->layoutNow();
    const QRect target = canvas_->contentRect();
    if (target.width() <= 300 || target.height() <= 200) return;
    QWidget* zoomCard = zoomedPane ? zoomedPane->container() : nullptr;
    QWidget* root = nullptr;
    for (QWidget* w : canvas_->treeChildren())
        if (w != zoomCard) {
            root = w;
            break;
        }
    if (!root) return;
    const SavedLayout layout = std::move(*pendingRestoredLayout);
    pendingRestoredLayout.reset();
    if (root->geometry() != target) root->setGeometry(target);
    applyRatios(layout, root);
    canvas_->layoutNow();
    for (const auto& p : panes)
        if (TerminalPaneBody* terminal = p->terminal()) terminal->keeper().layoutPassed();
}

}  // namespace tarnwick
