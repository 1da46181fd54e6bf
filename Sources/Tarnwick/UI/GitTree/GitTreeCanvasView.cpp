/*
 * Draws a git history as a zoomable graph and keeps child widgets (cards, chips, dots) and
 * popovers in step with the model. Changes of model, settings, theme or language queue one
 * rebuild, which measures the content, reconciles the items by key, then syncs popovers, alert and
 * pulse from the same state. A click changes the detail target or the selected checkpoint and
 * rebuilds at once, so popovers follow from state and are not opened by the click itself. Edges,
 * nodes and the pulse are painted here, beneath the child items. Reset and restore ask first, and
 * their popover is held while the question is up.
 */
#include "Tarnwick/UI/GitTree/GitTreeCanvasView.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentTree/TreeSettings.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/GitTree/GitTreeModel.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/AgentTree/TreeStyle.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Controls/PopoverRoom.h"
#include "Tarnwick/UI/GitTree/GitTreeDialogs.h"
#include "Tarnwick/UI/GitTree/GitTreeGraph.h"
#include "Tarnwick/UI/GitTree/GitTreeItems.h"
#include "Tarnwick/UI/GitTree/GitTreePopovers.h"
#include "Tarnwick/UI/GitTree/GitTreeTexts.h"
#include "TarnwickBase/JsonBytes.h"

namespace tarnwick {

using namespace gitcanvas;
using nlohmann::json;

namespace {

// Keys of the one item map, which also holds commit cards under their bare id. The prefixes keep a
// commit's parts apart: commit abc has its card at "abc" and its chips at "tips:abc".
const std::string wipKey = "wip";
const std::string loadMoreKey = "loadMore";
const std::string headKey = "head";
const std::string upstreamKey = "upstream";
const std::string cpPrefix = "cp:";
const std::string tipsPrefix = "tips:";
// Chips sit 13 above (HEAD, tips) or below (upstream) a row's centre line;
// the HEAD row's tips go under its HEAD chip.
constexpr double chipLift = 13;
// Added to the usual lift, so the tips of the HEAD row sit 30 - 13 = 17 below its centre line.
constexpr double headRowTipsDrop = 30;

// A local static is built on first use, so the list exists whenever the first canvas registers
// itself.
std::vector<GitTreeCanvasView*>& liveCanvases() {
    static std::vector<GitTreeCanvasView*> list;
    return list;
}

json rectJson(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

double seconds(gittree::Time from, gittree::Time to) { return std::chrono::duration<double>(to - from).count(); }

Chip tipChip(const std::string& name) {
    return {.glyph = LucideIcon::Glyph::gitBranch,
            .text = name,
            .color = TreeStyle::cyan(),
            .bg = TreeStyle::withAlpha(TreeStyle::cyan(), 0.14)};
}

Chip tagChip(const std::string& name) {
    return {.glyph = LucideIcon::Glyph::tag,
            .text = name,
            .color = tagYellow(),
            .bg = TreeStyle::withAlpha(tagYellow(), 0.13)};
}

}  // namespace

// The closing rebuild runs inside the constructor, so the size callback can be called before the
// caller holds the finished view.
GitTreeCanvasView::GitTreeCanvasView(GitTreeModel& model, ContentSize onContentSize, QWidget* parent)
    : QWidget(parent), model_(&model), onContentSize_(std::move(onContentSize)), settings_(TreeSettings::git()) {
    liveCanvases().push_back(this);
    setAutoFillBackground(false);
    connect(&model, &GitTreeModel::changed, this, &GitTreeCanvasView::scheduleRebuild);
    connect(&settings_, &TreeSettings::willChange, this, &GitTreeCanvasView::scheduleRebuild);
    connect(&ThemeStore::shared(), &ThemeStore::themeChanged, this, &GitTreeCanvasView::scheduleRebuild);
    connect(&L10n::shared(), &L10n::languageDidChange, this, &GitTreeCanvasView::scheduleRebuild);
    // The interval is cut to whole milliseconds; a rate of 30 a second would give 33.
    pulseTimer_.setInterval(static_cast<int>(1000 / pulseFps));
    // Syncing comes first and may stop the timer. The update after it still runs, so the tick that
    // ends the pulse repaints once more without waiting for another event.
    connect(&pulseTimer_, &QTimer::timeout, this, [this] {
        syncPulse();
        update();
    });
    rebuild();
}

// Leaves the list first, so live() no longer hands out this pointer, then closes the popovers
// while the members their handlers use still exist.
GitTreeCanvasView::~GitTreeCanvasView() {
    auto& list = liveCanvases();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (detailPopover_) detailPopover_->closeQuietly();
    if (checkpointPopover_) checkpointPopover_->closeQuietly();
}

// Returns a copy of the list, so a canvas created or destroyed during a caller's loop does not
// disturb the iteration. The pointers are not owned.
std::vector<GitTreeCanvasView*> GitTreeCanvasView::live() { return liveCanvases(); }

// A rebuild reports the size just when it changes, so a sink set later is told the current one
// here; otherwise it would wait for the next change.
void GitTreeCanvasView::setContentSizeSink(ContentSize sink) {
    onContentSize_ = std::move(sink);
    if (measured_ && onContentSize_) onContentSize_(baseSize_);
}

double GitTreeCanvasView::zoom() const { return settings_.zoom(); }

// Copies what the layout functions need into one value, so that measuring, placing and painting
// work from the same inputs. Without a model it is a default Snapshot.
Snapshot GitTreeCanvasView::snapshot() const {
    Snapshot s;
    if (!model_) return s;
    s.branch = model_->branch();
    s.commits = model_->commits();
    s.hasWip = !model_->wipFiles().empty();
    s.limit = model_->limit();
    s.checkpoints = model_->checkpoints();
    s.showCheckpoints = settings_.showCheckpoints();
    return s;
}

// However many signals arrive in one turn of the event loop, one rebuild follows.
void GitTreeCanvasView::scheduleRebuild() {
    // The settings signal before they assign, and the model publishes a
    // refresh as a burst of changes: read them once, on the next turn.
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    // With this view as context the call is dropped if the view is destroyed first. The flag is
    // cleared before the rebuild, so a change signalled during it queues another one.
    QTimer::singleShot(0, this, [this] {
        rebuildQueued_ = false;
        rebuild();
    });
}

// The order matters: syncItems creates the widgets that popovers are anchored to and drops a
// checkpoint selection whose dot is gone, and syncPopovers relies on both.
void GitTreeCanvasView::rebuild() {
    if (!model_) return;
    const Snapshot s = snapshot();
    const QSizeF size = totalSize(s, metrics_);
    // The flag makes the first measurement count even if it equals the initial baseSize_. The size
    // handed out is the one before zoom; the widget's own frame is the scaled one.
    if (!measured_ || size != baseSize_) {
        measured_ = true;
        baseSize_ = size;
        if (onContentSize_) onContentSize_(baseSize_);
    }
    setFixedSize(scaledFrame(baseSize_, zoom()));
    syncItems(s);
    syncPopovers();
    syncAlert();
    syncPulse();
    update();
}

// Reconciles the widgets with the snapshot. Items still wanted move from items_ to kept under the
// same key, new ones are created, and what remains in items_ at the end has left the graph.
void GitTreeCanvasView::syncItems(const Snapshot& s) {
    const double z = zoom();
    const double bandW = labelBandW(s);
    const int lanes = numLanes(s);
    const double cardX = cardColumnX(bandW, lanes, metrics_);
    const auto index = rowIndex(s);
    const auto now = std::chrono::system_clock::now();
    const auto& target = model_->detailTarget();
    std::map<std::string, GitTreeItem*> kept;

    // New items appear in place; known ones glide to their new place.
    auto keep = [&](const std::string& key, auto make, auto update, QPointF at) {
        GitTreeItem* item = nullptr;
        bool fresh = false;
        // Reuse keeps the widget alive across rebuilds, which is what lets it glide. Its content
        // is replaced through update, since the same key may now carry other data.
        if (auto it = items_.find(key); it != items_.end()) {
            item = it->second;
            items_.erase(it);
            update(item);
        } else {
            item = make();
            fresh = true;
            connect(item, &GitTreeItem::clicked, this, &GitTreeCanvasView::tap);
        }
        item->setZoom(z);
        // A fresh item has no earlier place to glide from, hence the flag.
        item->moveTo(at, fresh);
        kept[key] = item;
        return item;
    };

    // Chips of one key share a single widget that spans the label band, so its x is 0 and its y a
    // distance from the row's centre line.
    const double band = bandW + 4;
    auto chipsAt = [&](const std::string& key, std::vector<Chip> chips, double y) {
        keep(
            key, [&] { return new ChipStackItem(key, band, chips, this); },
            [&](GitTreeItem* item) { static_cast<ChipStackItem*>(item)->setChips(band, chips); }, QPointF(0, y));
    };
    // The index gives a commit's position in the loaded list. A HEAD outside that list has no row,
    // and so no chip.
    const auto head = index.find(model_->headSha());
    if (head != index.end()) {
        chipsAt(headKey,
                {Chip{.glyph = LucideIcon::Glyph::gitBranch,
                      .text = "HEAD \xC2\xB7 " + s.branch,
                      .color = QColor(255, 255, 255),
                      .bg = TreeStyle::blue(),
                      .badge = headBadge(model_->ahead(), model_->behind()),
                      .mono = false}},
                rowY(s, metrics_, head->second) - chipLift);
    }
    // The upstream chip needs both a known upstream commit and a loaded row for it.
    if (const auto& up = model_->upstreamSha(); up && index.count(*up)) {
        chipsAt(upstreamKey,
                {Chip{.kind = Chip::Kind::upstream,
                      .text = "origin/" + s.branch,
                      .color = TreeStyle::ink(0.55, 0.62),
                      .bg = TreeStyle::light() ? QColor(255, 255, 255) : QColor(44, 44, 48)}},
                rowY(s, metrics_, index.at(*up)) + chipLift);
    }
    // Builds a stack of branch tips, then the tag, then a counter for what tipStack left out: 3
    // hidden entries show as "+3". A commit with neither tips nor tag gets no widget.
    for (std::size_t i = 0; i < s.commits.size(); ++i) {
        const auto& c = s.commits[i];
        const TipStack t = tipStack(s.branch, c);
        if (t.tips.empty() && !t.tag) continue;
        std::vector<Chip> chips;
        for (const auto& tip : t.tips) chips.push_back(tipChip(tip));
        if (t.tag) chips.push_back(tagChip(*t.tag));
        if (t.hidden > 0)
            chips.push_back(Chip{.kind = Chip::Kind::overflow,
                                 .text = "+" + std::to_string(t.hidden),
                                 .color = TreeStyle::ink(0.38, 0.4),
                                 .bg = TreeStyle::ink(0.1, 0.1)});
        // On this row the HEAD chip already takes the place above the centre line, so the tips
        // have to move down.
        const bool headRow = head != index.end() && head->second == static_cast<int>(i);
        chipsAt(tipsPrefix + c.id, std::move(chips),
                rowY(s, metrics_, static_cast<int>(i)) - chipLift + (headRow ? headRowTipsDrop : 0));
    }

    // Cards are centred on their row line. The relative date is worked out here, so its text moves
    // on with the next rebuild and not by itself.
    for (std::size_t i = 0; i < s.commits.size(); ++i) {
        CardFace face{s.commits[i], relativeDate(s.commits[i].date, now), target && *target == s.commits[i].id};
        const QPointF at(cardX, rowY(s, metrics_, static_cast<int>(i)) - metrics_.cardH / 2);
        keep(
            face.commit.id, [&] { return new CommitCardItem(face, QSizeF(metrics_.cardW, metrics_.cardH), this); },
            [&](GitTreeItem* item) { static_cast<CommitCardItem*>(item)->setFace(face); }, at);
    }
    // The uncommitted changes take the first row of the canvas, so the position comes straight
    // from the metrics and not from a commit's index.
    if (s.hasWip) {
        const WipFace face{model_->wipFiles().size(), model_->wipAdd(), model_->wipDel(), target && *target == wipKey};
        keep(
            wipKey, [&] { return new WipCardItem(face, QSizeF(metrics_.cardW, metrics_.cardH), this); },
            [&](GitTreeItem* item) { static_cast<WipCardItem*>(item)->setFace(face); },
            QPointF(cardX, metrics_.topPad + metrics_.rowH / 2 - metrics_.cardH / 2));
    }
    // The spot is the dot's centre, so half its side is taken off to get the widget's corner.
    for (const Spot& spot : checkpointSpots(s, metrics_)) {
        GitTreeItem* dot = keep(
            cpPrefix + spot.cp.id, [&] { return new CheckpointDotItem(spot.cp, this); },
            [&](GitTreeItem* item) { static_cast<CheckpointDotItem*>(item)->setCheckpoint(spot.cp); },
            spot.point - QPointF(CheckpointDotItem::side / 2, CheckpointDotItem::side / 2));
        // Siblings stack in order of creation, so a card made in a later rebuild would cover a dot
        // kept from an earlier one.
        dot->raise();
    }
    // Sits 8 below the last row. Its update does nothing because the item carries no data of its
    // own.
    if (showsLoadMore(s)) {
        keep(
            loadMoreKey, [&] { return new LoadMoreItem(this); }, [](GitTreeItem*) {},
            QPointF(cardX, metrics_.topPad + metrics_.rowH * rowCount(s) + 8));
    }
    // Deletion is deferred because a rebuild can run inside an item's own clicked signal, through
    // tap; deleting at once would destroy the sender while its code is still on the stack.
    for (auto& [key, item] : items_) item->deleteLater();
    items_ = std::move(kept);
    // Without its dot a checkpoint popover has no anchor. Dropping the selection here lets the
    // following syncPopovers close it.
    if (selectedCheckpoint_ && !items_.count(cpPrefix + *selectedCheckpoint_)) selectedCheckpoint_.reset();
}

GitTreeItem* GitTreeCanvasView::item(const std::string& key) const {
    auto it = items_.find(key);
    return it == items_.end() ? nullptr : it->second;
}

// Passes on the press that closed a popover to the item under it, so that going from one card to
// another takes a single click. The item the popover belonged to is skipped, as a tap there would
// open it again.
void GitTreeCanvasView::tapAfterDismiss(QPoint globalPos, const std::string& closedKey) {
    // The deepest child may be a widget inside an item, so the search climbs from there and stops
    // at the canvas.
    for (QWidget* w = childAt(mapFromGlobal(globalPos)); w && w != this; w = w->parentWidget()) {
        if (auto* hit = qobject_cast<gitcanvas::GitTreeItem*>(w)) {
            if (hit->key() != closedKey) tap(hit->key());
            return;
        }
    }
}

// Routes a click by key: the fixed words first, then the checkpoint prefix, and whatever is left
// is a commit id. Tapping the chosen entry again clears it.
void GitTreeCanvasView::tap(const std::string& key) {
    if (!model_) return;
    const auto& target = model_->detailTarget();
    if (key == loadMoreKey) {
        model_->loadMore();
    } else if (key == wipKey) {
        model_->setDetailTarget(target && *target == wipKey ? std::nullopt : std::optional<std::string>(wipKey));
    } else if (key.rfind(cpPrefix, 0) == 0) {
        // For "cp:42" the id is "42": the first tap selects it, the second clears it. The detail
        // target is not touched, so both popovers have their own state.
        const std::string id = key.substr(cpPrefix.size());
        selectedCheckpoint_ = selectedCheckpoint_ == id ? std::nullopt : std::optional<std::string>(id);
    } else if (target && *target == key) {
        model_->setDetailTarget(std::nullopt);
    } else {
        // The target is set before the detail is there. The popover is built with a null detail
        // then, and its signature changes once the detail is found.
        model_->setDetailTarget(key);
        model_->loadDetailIfNeeded(key);
    }
    // Rebuilds directly, as selectedCheckpoint_ is this view's own state and sends no change
    // signal.
    rebuild();
}

// One diff is expanded at a time, since a single key names both commit and file: opening a second
// file folds the first.
void GitTreeCanvasView::toggleFile(const std::string& sha, const std::string& file) {
    if (!model_) return;
    const std::string key = GitTreeModel::fileDiffKey(sha, file);
    if (expandedDiffKey_ == key) {
        expandedDiffKey_.reset();
    } else {
        expandedDiffKey_ = key;
        model_->loadFileDiffIfNeeded(sha, file);
    }
    // An expanded diff changes no item on the canvas, so syncing the popovers is enough.
    syncPopovers();
}

// A second request while the question is up is ignored, as is a commit that is no longer loaded.
void GitTreeCanvasView::askReset(const std::string& sha) {
    if (!model_ || confirmingReset_) return;
    const auto& commits = model_->commits();
    auto it = std::find_if(commits.begin(), commits.end(), [&](const auto& c) { return c.id == sha; });
    if (it == commits.end()) return;
    // Set before the dialog opens: the dialog dismisses the popover, and the dismissed handler
    // must see the flag or it would clear the detail target.
    confirmingReset_ = true;
    // The answers can arrive after this view is gone, so the callbacks hold a guarded pointer and
    // test it first.
    QPointer<GitTreeCanvasView> self(this);
    confirmReset(
        window(), it->shortSha,
        [self, sha] {
            if (!self || !self->model_) return;
            self->model_->reset(sha);
            // The popover closes at once; the graph follows when git is done.
            self->model_->setDetailTarget(std::nullopt);
        },
        [self] {
            // Lifts the hold and lets the state decide: a target still set brings the popover
            // back, a cleared one closes it.
            if (!self) return;
            self->confirmingReset_ = false;
            self->syncPopovers();
        });
}

// Works like askReset, but for the checkpoint popover and its own flag.
void GitTreeCanvasView::askRestore(const std::string& checkpointId) {
    if (!model_ || confirmingRestore_) return;
    const auto& cps = model_->checkpoints();
    auto it = std::find_if(cps.begin(), cps.end(), [&](const auto& c) { return c.id == checkpointId; });
    if (it == cps.end()) return;
    confirmingRestore_ = true;
    QPointer<GitTreeCanvasView> self(this);
    confirmRestore(
        window(),
        [self, cp = *it] {
            // The checkpoint was copied into the callback, because the model's list may change
            // while the question is up and would leave the iterator dangling.
            if (!self || !self->model_) return;
            self->model_->restore(cp);
            self->selectedCheckpoint_.reset();
        },
        [self] {
            if (!self) return;
            self->confirmingRestore_ = false;
            self->rebuild();
        });
}

QRect GitTreeCanvasView::globalRect(const GitTreeItem* item) const {
    if (!item) return {};
    return QRect(item->mapToGlobal(QPoint(0, 0)), item->size());
}

QRect GitTreeCanvasView::popoverRoom() const { return PopoverRoom::around(this); }

// Brings the two popovers in line with the state: the detail one follows the model's target, the
// checkpoint one selectedCheckpoint_. A popover also needs its item on the canvas, because it is
// placed by that item's rectangle.
void GitTreeCanvasView::syncPopovers() {
    if (!model_) return;
    QPointer<GitTreeCanvasView> self(this);
    // Keeps a popover of the same kind and key and swaps its content when the signature differs.
    // The signature must therefore cover what build() shows and should change; a value left out of
    // it does not refresh an open popover.
    auto open = [&](QPointer<GitPopover>& slot, std::string& shown, const std::string& kind, const std::string& key,
                    const std::string& signature, auto build, const std::string& itemKey, auto onOpen) {
        // Another subject needs a new popover under its own item, so the old one is closed before
        // the new one is made.
        if (slot && (slot->kind() != kind || slot->key() != key)) {
            slot->closeQuietly();
            slot = nullptr;
        }
        if (slot) {
            // Rebuilds come often, and replacing unchanged content would throw away the popover's
            // widgets each time.
            if (shown != signature) {
                slot->setContent(build());
                shown = signature;
            }
            return;
        }
        auto* popover = new GitPopover(kind, key, build(), this);
        // A dismissal by the user clears the state behind the popover; otherwise the next sync
        // would open it again.
        connect(popover, &GitPopover::dismissed, this, [self, kind, itemKey, popover] {
            if (!self) return;
            // A confirmation in front takes the popup's place for a while;
            // the popover comes back when it closes.
            if (self->confirmingReset_ || self->confirmingRestore_) return;
            if (kind == "checkpoint") {
                self->selectedCheckpoint_.reset();
                self->rebuild();
            } else if (self->model_) {
                self->model_->setDetailTarget(std::nullopt);
            }
            // After the closing popup is gone: a popup opened from inside
            // another's close would be shown while that one still grabs.
            if (const auto press = popover->closingPress())
                QMetaObject::invokeMethod(
                    self,
                    [self, at = *press, itemKey] {
                        if (self) self->tapAfterDismiss(at, itemKey);
                    },
                    Qt::QueuedConnection);
        });
        popover->showUnder(globalRect(item(itemKey)), popoverRoom());
        slot = popover;
        shown = signature;
        // Runs for a new popover and not on later syncs, so a load started here is not repeated
        // when its result triggers a rebuild.
        onOpen();
    };
    auto close = [](QPointer<GitPopover>& slot) {
        if (slot) slot->closeQuietly();
        slot = nullptr;
    };
    // While a confirmation is up its popover stays as it is.
    const bool holdDetail = confirmingReset_;
    // Read separately from the detail flag, so a question about one popover does not freeze the
    // other.
    const bool holdCheckpoint = confirmingRestore_;

    const auto& target = model_->detailTarget();
    const auto& commits = model_->commits();
    if (holdDetail) {
    } else if (target && *target == wipKey && item(wipKey)) {
        const auto& diff = model_->wipDiff();
        // Diff text need not be valid UTF-8, and the json library's own dump() throws on such
        // bytes by default, so signatures are written with dumpRepaired.
        const json sig = {model_->wipFiles().size(), model_->wipAdd(), model_->wipDel(),
                          diff ? json(*diff) : json(nullptr),
                          model_->wipFiles().empty() ? "" : model_->wipFiles()[0].id()};
        open(
            detailPopover_, detailShown_, "wip", wipKey, base::dumpRepaired(sig),
            [&] { return gitcanvas::wipPopover(model_->wipFiles(), model_->wipDiff()); }, wipKey,
            [&] { model_->loadWipDiff(); });
    } else if (auto it = std::find_if(commits.begin(), commits.end(),
                                      [&](const auto& c) { return target && c.id == *target; });
               target && it != commits.end() && item(it->id)) {
        // The detail is a pointer into the model's map, not a copy. It is used by build(), which
        // runs before this function returns.
        CommitPopoverData data{*it, nullptr, expandedDiffKey_, std::nullopt};
        if (auto d = model_->details().find(it->id); d != model_->details().end()) data.detail = &d->second;
        if (expandedDiffKey_)
            if (auto f = model_->fileDiffs().find(*expandedDiffKey_); f != model_->fileDiffs().end())
                data.diff = f->second;
        const json sig = {it->id,
                          data.detail != nullptr,
                          expandedDiffKey_ ? json(*expandedDiffKey_) : json(nullptr),
                          data.diff ? json(*data.diff) : json(nullptr),
                          it->tags,
                          it->subject};
        // The actions outlive this call, so they carry a copy of the id instead of a reference
        // into the commit list.
        const std::string sha = it->id;
        PopoverActions actions;
        actions.toggleFile = [self, sha](const std::string& file) {
            if (self) self->toggleFile(sha, file);
        };
        actions.revert = [self, sha] {
            if (self) self->askReset(sha);
        };
        open(
            detailPopover_, detailShown_, "commit", sha, base::dumpRepaired(sig),
            [&] { return gitcanvas::commitPopover(data, actions); }, sha, [] {});
    } else {
        close(detailPopover_);
    }

    if (holdCheckpoint) return;
    const auto& cps = model_->checkpoints();
    auto cp = std::find_if(cps.begin(), cps.end(),
                           [&](const auto& c) { return selectedCheckpoint_ && c.id == *selectedCheckpoint_; });
    if (selectedCheckpoint_ && cp != cps.end() && item(cpPrefix + cp->id)) {
        const std::string id = cp->id;
        PopoverActions actions;
        actions.restore = [self, id] {
            if (self) self->askRestore(id);
        };
        // The time is not part of the signature, so its passing alone does not rebuild the
        // content.
        const auto now = std::chrono::system_clock::now();
        open(
            checkpointPopover_, checkpointShown_, "checkpoint", id, base::dumpRepaired(json{id, cp->label}),
            [&] { return gitcanvas::checkpointPopover(*cp, now, actions); }, cpPrefix + id, [] {});
    } else {
        close(checkpointPopover_);
    }
}

// Keeps at most one alert: a cleared error closes it, and another error replaces the text of the
// one already open.
void GitTreeCanvasView::syncAlert() {
    if (!model_) return;
    const auto& error = model_->lastOpError();
    if (!error) {
        if (alert_) alert_->close();
        return;
    }
    if (alert_) {
        setPlainInformativeText(*alert_, QString::fromStdString(*error));
        return;
    }
    QPointer<GitTreeCanvasView> self(this);
    alert_ = failureAlert(window(), *error, [self] {
        // However the alert closed, the error is read.
        if (self && self->model_) self->model_->setLastOpError(std::nullopt);
    });
}

// Runs the timer just while a push is younger than pulseWindow, so an idle canvas does not keep
// repainting.
void GitTreeCanvasView::syncPulse() {
    const auto& at = model_ ? model_->pushPulseAt() : std::nullopt;
    const bool running = at && seconds(*at, std::chrono::system_clock::now()) < pulseWindow;
    if (running && !pulseTimer_.isActive()) pulseTimer_.start();
    if (!running && pulseTimer_.isActive()) pulseTimer_.stop();
}

void GitTreeCanvasView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Filled before scaling, because rect() is already the zoomed size; what follows is drawn in
    // unzoomed units.
    painter.fillRect(rect(), canvasBackground());
    if (!model_) return;
    painter.scale(zoom(), zoom());
    painter.setRenderHint(QPainter::Antialiasing);
    const Snapshot s = snapshot();
    const GraphScene scene = graphScene(s, metrics_, model_->edges(), model_->headSha());
    paintEdges(painter, scene);
    // The pulse is painted between edges and nodes, so it covers the lines but stays under the
    // nodes. It needs a HEAD in the scene to start from.
    if (const auto& at = model_->pushPulseAt(); at && scene.head)
        paintPulse(painter, pulseFrame(seconds(*at, std::chrono::system_clock::now()), *scene.head), *scene.head);
    paintNodes(painter, scene);
}

// Describes the canvas as json. Rectangles are in screen coordinates, while the y of a row and the
// x and y of a spot are canvas units before zoom. Without a model the object is empty.
json GitTreeCanvasView::report() const {
    json out = json::object();
    if (!model_) return out;
    const Snapshot s = snapshot();
    json rows = json::array();
    for (std::size_t i = 0; i < s.commits.size(); ++i) {
        const auto& c = s.commits[i];
        json chips = json::array();
        // A row without tips or tag has no such item and reports an empty list.
        if (auto* tips = item(tipsPrefix + c.id)) chips = tips->texts();
        GitTreeItem* card = item(c.id);
        rows.push_back({{"sha", c.id},
                        {"shortSha", c.shortSha},
                        {"subject", c.subject},
                        {"lane", c.lane},
                        {"y", rowY(s, metrics_, static_cast<int>(i))},
                        {"chips", chips},
                        {"card", card ? rectJson(globalRect(card)) : json(nullptr)},
                        {"texts", card ? json(card->texts()) : json::array()}});
    }
    json wip = nullptr;
    if (GitTreeItem* w = item(wipKey)) wip = {{"card", rectJson(globalRect(w))}, {"texts", w->texts()}};
    auto chipReport = [&](const std::string& key) -> json {
        // Items under the two keys passed here are created as chip stacks, which makes the cast
        // valid; a missing item stays null and is caught below.
        auto* stack = static_cast<ChipStackItem*>(item(key));
        if (!stack || stack->chips().empty()) return nullptr;
        const Chip& c = stack->chips().front();
        return {{"text", c.text}, {"badge", c.badge ? json(*c.badge) : json(nullptr)}};
    };
    json spots = json::array();
    for (const Spot& spot : checkpointSpots(s, metrics_)) {
        GitTreeItem* dot = item(cpPrefix + spot.cp.id);
        spots.push_back({{"id", spot.cp.id},
                         {"label", spot.cp.label},
                         {"x", spot.point.x()},
                         {"y", spot.point.y()},
                         {"rect", dot ? rectJson(globalRect(dot)) : json(nullptr)},
                         {"tooltip", dot ? shownText(dot->toolTip()).toStdString() : std::string()}});
    }
    // A popover that is absent or hidden reports null. The contents are read from its live
    // widgets, so the result is what is shown and not what the model holds.
    auto popoverReport = [&](GitPopover* p) -> json {
        if (!p || !p->isVisible()) return nullptr;
        json texts = json::array();
        json buttons = json::array();
        json files = json::array();
        json diff = nullptr;
        bool spinner = false;
        for (QWidget* w : p->findChildren<QWidget*>()) {
            // Skips widgets hidden inside the popover, whose texts would otherwise be reported as
            // shown.
            if (!w->isVisibleTo(p)) continue;
            if (w->objectName() == QLatin1String("gitSpinner")) spinner = true;
            if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) texts.push_back(l->text().toStdString());
            if (auto* b = qobject_cast<QPushButton*>(w))
                buttons.push_back({{"text", b->text().toStdString()},
                                   {"rect", rectJson(QRect(b->mapToGlobal(QPoint(0, 0)), b->size()))}});
            if (w->objectName() == QLatin1String("gitFileRow"))
                files.push_back({{"name", w->property("file").toString().toStdString()},
                                 {"rect", rectJson(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()))}});
            if (auto* e = qobject_cast<QTextEdit*>(w); e && w->objectName() == QLatin1String("gitDiff")) {
                const std::string text = e->toPlainText().toStdString();
                json lines = json::array();
                json inks = json::array();
                // The two arrays run in parallel: inks[i] is the colour class of lines[i].
                for (const DiffLine& line : diffLines(text)) {
                    // Leaves off the last character. For an empty text size() - 1 wraps to the
                    // largest value, which substr limits to the end, so the result is empty.
                    lines.push_back(line.text.substr(0, line.text.size() - 1));
                    inks.push_back(line.ink == DiffInk::addition   ? "addition"
                                   : line.ink == DiffInk::deletion ? "deletion"
                                   : line.ink == DiffInk::hunk     ? "hunk"
                                                                   : "plain");
                }
                diff = {{"lines", lines}, {"inks", inks}};
            }
        }
        return {{"kind", p->kind()},  {"key", p->key()},
                {"texts", texts},     {"buttons", buttons},
                {"files", files},     {"diff", diff},
                {"spinner", spinner}, {"rect", rectJson(QRect(p->pos(), p->size()))}};
    };
    json loadMore = nullptr;
    if (GitTreeItem* l = item(loadMoreKey)) loadMore = {{"rect", rectJson(globalRect(l))}, {"text", l->texts()}};
    // Here size is the content before zoom and frame the widget after it.
    out = {{"repoRoot", model_->repoRoot()},
           {"branch", model_->branch()},
           {"headSha", model_->headSha()},
           {"rows", rows},
           {"wip", wip},
           {"headChip", chipReport(headKey)},
           {"upstreamChip", chipReport(upstreamKey)},
           {"labelBandW", labelBandW(s)},
           {"numLanes", numLanes(s)},
           {"size", {baseSize_.width(), baseSize_.height()}},
           {"frame", {width(), height()}},
           {"zoom", zoom()},
           {"spots", spots},
           {"detailTarget", model_->detailTarget() ? json(*model_->detailTarget()) : json(nullptr)},
           {"selectedCheckpoint", selectedCheckpoint_ ? json(*selectedCheckpoint_) : json(nullptr)},
           {"expandedDiffKey", expandedDiffKey_ ? json(*expandedDiffKey_) : json(nullptr)},
           // The commit or working-tree popover, else the checkpoint's.
           {"popover", detailPopover_ && detailPopover_->isVisible() ? popoverReport(detailPopover_)
                                                                     : popoverReport(checkpointPopover_)},
           {"checkpointPopover", popoverReport(checkpointPopover_)},
           {"loadMore", loadMore},
           {"pulse", pulsing()},
           // Rectangles are final only once nothing glides or waits to be laid out.
           {"settled", !rebuildQueued_ && std::none_of(items_.begin(), items_.end(),
                                                       [](const auto& kv) { return kv.second->gliding(); })},
           {"lastOpError", model_->lastOpError() ? json(*model_->lastOpError()) : json(nullptr)},
           {"canvas", rectJson(QRect(mapToGlobal(QPoint(0, 0)), size()))}};
    return out;
}

}  // namespace tarnwick
