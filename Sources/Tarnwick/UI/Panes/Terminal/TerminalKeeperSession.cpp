/*
 * Binds a terminal view to a keeper session through one connection object, which each adopt()
 * replaces. adopt() sets the grid hold, attaches the view and starts the stream;
 * keptSessionReplayPassed() ends the replay, and the hold goes once the layout has passed too. A
 * broken stream drops the client and enters a timer-driven loop that ends in another adopt() or in
 * the view's delegate hearing that the program ended. State mode sends sizes and settings through
 * the client, while byte mode sizes the terminal through the master and writes checkpoints here on
 * a timer.
 */
#include "Tarnwick/UI/Panes/Terminal/TerminalKeeperSession.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <utility>

#include <QTimer>

#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Keeper/KeeperManager.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalBehavior.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalLending.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalRecording.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/Splits/WindowHost.h"

namespace tarnwick {

namespace {

using Clock = std::chrono::steady_clock;

// The periodic checkpoint of a byte-mode session.
constexpr int checkpointIntervalMs = 30'000;
// The reattach loop: first try, later tries, and when to give up.
constexpr int reattachFirstMs = 1000;
constexpr int reattachRetryMs = 2000;
// Checked only when a try has failed, so a try begun at 598 s still runs its course, and the loop
// ends after it.
constexpr std::chrono::seconds reattachGiveUp{600};
constexpr std::chrono::milliseconds reattachHelloWait{20'000};
// After a replay whose ring dropped output, a full-screen program is made to
// redraw: one row less after this long, then back after as long again.
constexpr int redrawJiggleMs = 400;

std::string sizeText(int cols, int rows) { return std::to_string(cols) + "x" + std::to_string(rows); }

const char* syncName(ansiloom::view::TerminalView::SizeSyncResult r) {
    switch (r) {
        case ansiloom::view::TerminalView::SizeSyncResult::resized: return "resized";
        case ansiloom::view::TerminalView::SizeSyncResult::alreadyInSync: return "alreadyInSync";
        case ansiloom::view::TerminalView::SizeSyncResult::deferred: return "deferred";
    }
    return "?";
}

}  // namespace

TerminalKeeperSession::TerminalKeeperSession(Pane& pane, SuggestingTerminalView* view, TerminalRecording& recording,
                                             const TerminalLending& lending)
    : pane_(pane), view_(view), recording_(recording), lending_(lending), codexRepaint_(pane, view, *this) {}

TerminalKeeperSession::~TerminalKeeperSession() { stopLegacyCheckpoints(); }

// Clears the id only when it still matches, so late word of an older session leaves the name of a
// newer one alone.
void TerminalKeeperSession::forget(const std::string& id) {
    if (id_ == id) id_.reset();
}

// Null before the first adopt and again once the connection has dropped its client; the reattach
// loop takes null to mean that it may go on.
std::shared_ptr<KeeperClient> TerminalKeeperSession::client() const {
    return connection_ ? connection_->client() : nullptr;
}

bool TerminalKeeperSession::stateMode() const {
    const auto c = client();
    return c && c->stateProtocol();
}

std::uint64_t TerminalKeeperSession::outputPosition() const { return connection_ ? connection_->outputPosition() : 0; }

// The order matters: the id and the repaint first, then the connection and its master, then the
// hold, then the view's switch to the connection, and the stream last, so the replay meets a view
// that is ready for it.
void TerminalKeeperSession::adopt(std::shared_ptr<KeeperClient> client, bool reattach) {
    SuggestingTerminalView* view = view_;
    if (!view) return;
    id_ = client->id;
    // Armed before any output flows, because the end of the replay probes it.
    codexRepaint_.arm(*client);
    // The pane keeps as much history as the keeper, so a restore loses none.
    view->changeScrollback(static_cast<int>(KeeperManager::spawnScrollback()));
    // The view is back on its local connection until the holds are set: a
    // hold asks for its grid there, not from the keeper.
    view->setConnection(nullptr);
    connection_ = KeptSessionConnection::make(client, *view, *this);
    // Each attach hands over a master of the same terminal; the one before
    // goes with its connection.
    if (!connection_->adoptMaster(std::move(client->masterFD), client->shellPid))
        TWDebugLog::log("keeper[" + client->id + "]: master の引き継ぎ失敗");
    // A reattach waits for the replay alone: awaitLayout_ is left as it was, since the pane
    // already sits in its tree unless a restore is still under way.
    if (reattach) {
        restoreGridHold_ = true;
        awaitReplay_ = true;
    }
    // The timer of an earlier byte-mode attach must go before startLegacyCheckpoints() overwrites
    // the pointer, or both would keep firing.
    stopLegacyCheckpoints();

    const std::string& id = client->id;
    std::optional<ansiloom::TerminalCheckpoint> restore;
    if (!client->stateProtocol()) {
        startLegacyCheckpoints();
        // Set here by holdGridForRestore() or by a reattach; a new byte-mode session has neither
        // and keeps the view's own size.
        if (restoreGridHold_) {
            const int fd = connection_->masterFD();
            const std::string frame = sizeText(view->requestedCols(), view->requestedRows());
            winsize ws{};
            const auto& checkpoint = client->legacyCheckpoint;
            // The checkpoint counts only when the stream resumed exactly where it was taken: one
            // at 5000 fits a resume at 5000, but with a resume at 4000 the branch below uses the
            // terminal's size instead.
            if (client->resumeApplied && checkpoint && checkpoint->header.sequence == *client->resumeApplied) {
                awaitReplay_ = true;
                const int cols = static_cast<int>(checkpoint->state.cols),
                          rows = static_cast<int>(checkpoint->state.rows);
                view->holdGridSize(cols, rows);
                // Its presence tells keptSessionReplayPassed() that the grid began from a
                // checkpoint and so is faithful even if the ring dropped output.
                pendingSnapshotSeq_ = client->produced;
                TWDebugLog::log("keeper[" + id + "]: semantic checkpoint resume=" +
                                std::to_string(checkpoint->header.sequence) + " " + sizeText(cols, rows));
                // A copy, applied further down once the view is on the connection; the client's
                // own checkpoint is reset after that.
                restore = checkpoint->state;
            } else if (fd >= 0 && ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 && ws.ws_row >= 1) {
                awaitReplay_ = true;
                // The kernel's size for this terminal is the one its programs drew for, so the
                // replay is laid out at that width and height, not at the pane's present frame.
                view->holdGridSize(ws.ws_col, ws.ws_row);
                TWDebugLog::log("keeper[" + id + "]: ring winsize " + sizeText(ws.ws_col, ws.ws_row) +
                                " → grid 固定(frame 由来は " + frame + ")");
            } else {
                // With no size to hold, the flag is cleared so that no later step releases a hold
                // that was not set.
                restoreGridHold_ = false;
                TWDebugLog::log("keeper[" + id + "]: ring winsize 取得不可 — grid 固定なし(frame " + frame + ")");
            }
        }
    } else {
        restoreGridHold_ = true;
        awaitReplay_ = true;
        // A view with no usable size yet still gets a valid grid: a request of 0x0 is held as 2x1.
        view->holdGridSize(std::max(2, view->requestedCols()), std::max(1, view->requestedRows()));
    }
    view->setConnection(connection_.get());
    // What was typed before the shell started goes to the keeper's master,
    // so only once the view writes through this connection.
    if (!reattach) view->processStarted();
    // Answers to replayed queries would reach the shell long after it asked;
    // a new session replays nothing it has not just written, and the user's
    // first keys must not be lost.
    if (!client->isNew)
        view->beginKeeperReplay();
    else
        view->beginNewPtyStream();  // injections prepared for an earlier stream are void
    // Comes after the replay has begun and before streaming starts, so the bytes that follow the
    // checkpoint land on top of its grid.
    if (restore) view->restoreManagedCheckpoint(*restore);
    client->legacyCheckpoint.reset();
    client->startStreaming();
    // The layout stores the session id, so saving soon lets a later restore find this session.
    if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
}

void TerminalKeeperSession::useClientForTesting(std::shared_ptr<KeeperClient> client) {
    if (!client || !view_) {
        connection_.reset();
        return;
    }
    connection_ = KeptSessionConnection::make(std::move(client), *view_, *this);
}

// The timer is a child of the pane and a tick does nothing once the pane is gone. An empty
// lastCheckpointSequence_ differs from every position, so the first tick always tries; after a
// write at 5000, ticks are skipped until the position moves.
void TerminalKeeperSession::startLegacyCheckpoints() {
    Pane& pane = pane_;
    auto* timer = new QTimer(&pane);
    timer->setInterval(checkpointIntervalMs);
    QPointer<Pane> weak(&pane);
    TerminalKeeperSession* self = this;
    QObject::connect(timer, &QTimer::timeout, &pane, [weak, self] {
        if (weak && self->lastCheckpointSequence_ != self->outputPosition()) self->writeSnapshotIfEligible();
    });
    timer->start();
    legacyCheckpointTimer_ = timer;
}

void TerminalKeeperSession::stopLegacyCheckpoints() {
    if (legacyCheckpointTimer_) legacyCheckpointTimer_->deleteLater();
    legacyCheckpointTimer_ = nullptr;
}

// Runs when the replayed output has been shown. It settles whether the grid is faithful, lets the
// view take part normally again, drops the replay's share of the hold and, in byte mode, gives the
// terminal its size.
void TerminalKeeperSession::keptSessionReplayPassed(const std::shared_ptr<KeeperClient>& client) {
    SuggestingTerminalView* view = view_;
    if (!view) return;
    Pane& pane = pane_;
    if (client) codexRepaint_.probe(*client);
    // Without a checkpoint, a byte-mode grid is faithful only if the keeper reported its output
    // count and its ring lost nothing; a state-mode grid always counts as faithful.
    if (pendingSnapshotSeq_)
        gridFaithful_ = true;
    else
        gridFaithful_ = client && (client->stateProtocol() || (client->produced && !client->ringDropped));
    pendingSnapshotSeq_.reset();
    view->noteKeeperReplayEnded();
    pane.refreshHeader();
    if (Session* session = pane.session()) {
        if (TabHost* host = TabHost::of(*session)) host->sessionMetadataChanged(*session);
        session->repairPaneBackingLayers("replayEnd");
    }
    if (pane.cwd()) {
        pane.refreshBranch();
        if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
    }
    awaitReplay_ = false;
    // Tried before the window size is read below, so that a release now is already reflected in
    // the size given to the terminal.
    tryReleaseRestoreGrid("replay");
    // In state mode the keeper sets the size, so the ioctl and the redraw below are for byte mode
    // only.
    if (client && client->stateProtocol()) return;

    const int fd = view->connection().masterFD();
    if (fd < 0) return;
    winsize ws = view->getWindowSize();
    ::ioctl(fd, TIOCSWINSZ, &ws);
    // Setting a size the terminal already has sends no SIGWINCH, hence the detour: 80x24 becomes
    // 80x23 after 400 ms and 80x24 again after 800 ms. Under 3 rows it is left out.
    if (client && client->ringDropped && !gridFaithful_ && ws.ws_row >= 3) {
        TWDebugLog::log("keeper: replayEnd ringDropped — WINCH ジグル予約 " + sizeText(ws.ws_col, ws.ws_row - 1) +
                        "@0.4s → 現寸法@0.8s");
        // Full-screen programs redraw on a size change: one row less, then back.
        QPointer<SuggestingTerminalView> weak(view);
        QTimer::singleShot(redrawJiggleMs, view, [weak, fd] {
            // A reattach in the meantime brings another master, and the captured descriptor may
            // then be closed or reused, so both steps compare it first.
            if (!weak || weak->connection().masterFD() != fd) return;
            winsize now = weak->getWindowSize();
            if (now.ws_row < 3) return;
            --now.ws_row;
            ::ioctl(fd, TIOCSWINSZ, &now);
            QTimer::singleShot(redrawJiggleMs, weak, [weak, fd] {
                if (!weak || weak->connection().masterFD() != fd) return;
                // Read afresh rather than taken from the first step, so a resize made between the
                // two steps is kept.
                winsize back = weak->getWindowSize();
                if (back.ws_row < 3) return;
                ::ioctl(fd, TIOCSWINSZ, &back);
                TWDebugLog::log("keeper: replayEnd WINCH ジグル戻し " + sizeText(back.ws_col, back.ws_row));
            });
        });
    }
    TWDebugLog::log("keeper: replayEnd winsize " + sizeText(ws.ws_col, ws.ws_row) +
                    " req=" + sizeText(view->requestedCols(), view->requestedRows()) +
                    " lent=" + (lending_.lentOut() ? "true" : "false") +
                    " gridHeld=" + (view->isGridSizeHeld() ? "true" : "false"));
}

// Both waits start together and may end in either order: if the layout passes first, the hold
// stays until the replay ends, and the other way round.
void TerminalKeeperSession::holdGridForRestore() { restoreGridHold_ = awaitLayout_ = awaitReplay_ = true; }

void TerminalKeeperSession::dropRestoreHold() { restoreGridHold_ = false; }

void TerminalKeeperSession::layoutPassed() {
    awaitLayout_ = false;
    tryReleaseRestoreGrid("layout");
}

// Called at each event that could end the hold; it releases only when neither wait is left. The
// repaint is tried on every call, released or not.
void TerminalKeeperSession::tryReleaseRestoreGrid(const std::string& reason) {
    SuggestingTerminalView* view = view_;
    if (view && restoreGridHold_ && !awaitLayout_ && !awaitReplay_) {
        // Cleared before the release, so that keptSessionHoldsGrid() already answers false to
        // whatever the release sets off.
        restoreGridHold_ = false;
        if (view->isGridSizeHeld()) {
            const std::string held = sizeText(view->requestedCols(), view->requestedRows());
            const auto result = view->releaseGridSize();
            TWDebugLog::log("restore: grid release " + held + " → " +
                            sizeText(view->requestedCols(), view->requestedRows()) + " (" + syncName(result) + ") by " +
                            reason + " name=" + pane_.customName().value_or("-"));
        }
        // A release that asked for no new size carried no settings either.
        if (pendingSettings_ && onSettingsDue) onSettingsDue();
    }
    codexRepaint_.tryNow();
}

// Ignores both waits and clears them, so a layout or replay that passes later finds no hold to
// release.
void TerminalKeeperSession::forceReleaseRestoreGrid(const std::string& reason) {
    SuggestingTerminalView* view = view_;
    if (!view || (!restoreGridHold_ && !view->isGridSizeHeld())) return;
    restoreGridHold_ = awaitLayout_ = awaitReplay_ = false;
    const auto result = view->releaseGridSize();
    TWDebugLog::log("restore: grid force-release (" + std::string(syncName(result)) + ") by " + reason +
                    " name=" + pane_.customName().value_or("-"));
}

bool TerminalKeeperSession::sendBehaviorSettings(const panes::BehaviorSettings& settings) {
    const auto c = client();
    SuggestingTerminalView* view = view_;
    if (!c || !c->stateProtocol() || !view) return false;
    // The keeper holds the terminal: the settings ride on a resize, which
    // must wait until a restore stops holding the grid.
    if (restoreGridHold_ || view->isGridSizeHeld()) {
        pendingSettings_ = true;
        return true;
    }
    pendingSettings_ = false;
    const int cols = view->requestedCols(), rows = view->requestedRows();
    const winsize ws = view->getWindowSize(cols, rows);
    // Reuses the generation of the grid already requested, as the size itself is unchanged. The
    // fields are 16 bits wide, so 70000 columns would go as 65535 instead of wrapping to 4464.
    keeperproto::Size size{.generation = view->requestedGeneration(),
                           .cols = static_cast<std::uint16_t>(std::clamp(cols, 0, 65535)),
                           .rows = static_cast<std::uint16_t>(std::clamp(rows, 0, 65535)),
                           .xpixel = ws.ws_xpixel,
                           .ypixel = ws.ws_ypixel};
    settings.addTo(size);
    c->sendResize(size);
    return true;
}

bool TerminalKeeperSession::keptSessionGridRequested(std::uint64_t generation) {
    codexRepaint_.gridRequested(generation);
    // Answers true once for waiting settings and forgets them in the same step, so they go with
    // this size and not again with the next one.
    return std::exchange(pendingSettings_, false);
}

void TerminalKeeperSession::keptSessionResized(const keeperproto::Size& size) {
    // A state-mode keeper reports its resizes back; they are recorded now.
    recording_.recordResize(size.cols, size.rows);
    codexRepaint_.resized(size.generation);
}

void TerminalKeeperSession::localGridResized() {
    if (!id_) return;
    KeeperCheckpointStore::invalidateGeometry(*id_);
    // Emptied so that the next tick writes again even if no output came since, as the position
    // alone would not show the change.
    lastCheckpointSequence_.reset();
}

// An exit code means the program ended; none means that only the stream broke, and the session may
// still be running.
bool TerminalKeeperSession::keptSessionExited(std::optional<std::int32_t> code) {
    SuggestingTerminalView* view = view_;
    if (view) view->endKeeperReplay();
    // Must come before the retry is scheduled: reattachAfterDisconnect() returns at once while
    // client() still gives a client.
    if (connection_) connection_->dropClient();
    if (!code && id_) {
        QPointer<Pane> weak(&pane_);
        TerminalKeeperSession* self = this;
        const std::string id = *id_;
        QTimer::singleShot(reattachFirstMs, &pane_, [weak, self, id] {
            if (weak) self->reattachAfterDisconnect(id, Clock::now(), 1);
        });
        return false;
    }
    if (code && id_) TerminalGridSnapshot::remove(*id_);
    return view && view->connection().running();
}

// Each try is asynchronous, and a failed one schedules the next with the same startedAt, so the
// limit covers the whole loop and not a single try.
void TerminalKeeperSession::reattachAfterDisconnect(std::string id, Clock::time_point startedAt, int attempt) {
    if (pane_.isShutDown() || client()) return;
    QPointer<Pane> weak(&pane_);
    TerminalKeeperSession* self = this;
    KeeperManager::shared().attachSessionAsync(
        id, reattachHelloWait,
        [weak, self, id, startedAt, attempt](std::shared_ptr<KeeperClient> client, bool listening) {
            // Things may have changed while the attach ran: the pane may have shut down or another
            // client been adopted, and then this one is not needed.
            if (!weak || weak->isShutDown() || self->client()) {
                // The session lives on for a later attach.
                if (client) client->detach();
                return;
            }
            if (client) {
                TWDebugLog::log("keeper[" + id + "]: 接続断 → 再アタッチ(replay で追随・" + std::to_string(attempt) +
                                " 回目)");
                self->adopt(std::move(client), true);
                return;
            }
            const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - startedAt);
            // Retries only while something still listens for the session; otherwise the loop ends
            // at once, however little time has passed. Seconds are cut to whole ones, so 599.9 s
            // still allows another try.
            if (listening && elapsed < reattachGiveUp) {
                TWDebugLog::log("keeper[" + id + "]: 再アタッチ待ち(" + std::to_string(attempt) + " 回目・" +
                                std::to_string(elapsed.count()) + "s・キーパー応答なし)");
                QTimer::singleShot(reattachRetryMs, weak, [weak, self, id, startedAt, attempt] {
                    if (weak) self->reattachAfterDisconnect(id, startedAt, attempt + 1);
                });
                return;
            }
            TWDebugLog::log("keeper[" + id + "]: 接続断 → 再アタッチ不可 = キーパー死(listening=" +
                            (listening ? "true" : "false") + " " + std::to_string(elapsed.count()) + "s)");
            // As though the program ended: the pane closes.
            if (SuggestingTerminalView* v = self->view_; v && v->processDelegate)
                v->processDelegate->processTerminated(*v, std::nullopt);
        });
}

void TerminalKeeperSession::writeSnapshotIfEligible() {
    const auto c = client();
    SuggestingTerminalView* view = view_;
    // A replay still running would pair a half-built grid with the wrong position, and state mode
    // needs no checkpoint from the pane.
    if (!id_ || !c || !c->produced || c->stateProtocol() || !view || view->keeperReplayActive()) return;
    auto checkpoint = view->idleCheckpoint();
    if (!checkpoint) return;
    const std::uint64_t sequence = outputPosition();
    // On failure lastCheckpointSequence_ keeps its old value, so the next tick tries again.
    if (auto written = KeeperCheckpointStore::write(*id_, sequence, *checkpoint); !written) {
        TWDebugLog::log("keeper[" + *id_ + "]: checkpoint write failed: " + written.error().detail);
        return;
    }
    lastCheckpointSequence_ = sequence;
    TWDebugLog::log("keeper[" + *id_ + "]: legacy semantic checkpoint seq=" + std::to_string(sequence) + " " +
                    sizeText(static_cast<int>(checkpoint->cols), static_cast<int>(checkpoint->rows)));
}

void TerminalKeeperSession::close(bool keep) {
    stopLegacyCheckpoints();
    // A live client carries the choice to keep or kill. Without one, a kept session needs nothing
    // more, while one to be killed goes through the manager by its id.
    if (const auto c = client(); c && !c->closed()) {
        c->close(keep);
    } else if (!keep && id_) {
        // No connection to carry KILL (a broken stream): the shell must not
        // live on unseen.
        KeeperManager::shared().killSession(*id_);
    }
    if (connection_) {
        connection_->dropClient();
        connection_->releaseMaster();
    }
}

}  // namespace tarnwick
