// A terminal pane bound to a keeper session: the start (reattach, new
// session or local shell), adopting a client, restoring the screen under a
// held grid, resizes through the keeper in state mode, the end of the replay,
// the reattach loop after a broken stream, periodic checkpoints, and lending
// the view. Main thread.
#include <sys/ioctl.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Keeper/KeeperManager.h"
#include "Tarnwick/Core/Panes/DescriptorHeadroom.h"
#include "Tarnwick/Core/Panes/ShellIntegration.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Accounts/PaneAccountBarController.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Panes/KeptSessionConnection.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Terminal/Features/Resize/ResizeFeature.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "TarnwickKeeperProto/SessionPaths.h"

namespace tarnwick {

namespace {

using Clock = std::chrono::steady_clock;

// The periodic checkpoint of a byte-mode session.
constexpr int checkpointIntervalMs = 30'000;
// The reattach loop: first try, later tries, and when to give up.
constexpr int reattachFirstMs = 1000;
constexpr int reattachRetryMs = 2000;
// Counted from the first try and checked only once a try has failed, so the loop can end later
// than this: a try that fails at 599 s is followed by another, and one that fails at 615 s is the
// last.
constexpr std::chrono::seconds reattachGiveUp{600};
constexpr std::chrono::milliseconds reattachHelloWait{20'000};

// False when there is no window host at all, so a missing host counts as not quitting.
bool quitting() {
    auto* d = WindowHost::shared();
    return d && d->terminating();
}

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

// Ends in one of three ways: a local shell when the keeper is disabled or hands back no client, a
// refusal through startFailed() when descriptors are short, or adopt() with the new client. The
// session is made asynchronously, so this returns before the pane has a shell.
void Pane::startLocalOrNewSession(const std::string& dir) {
    if (!KeeperManager::enabled()) return spawnLocal(dir);
    const std::string shell = shellCommand().first;
    if (auto shortage = panes::descriptorShortage(panes::currentDescriptorUse())) return startFailed(shell, *shortage);
    const auto launch = panes::ShellIntegration::launch(shell);
    // The name the shell sees as its argv[0] comes first and its arguments follow; the program to
    // run goes to createSession() separately as `shell`.
    std::vector<std::string> argv{launch.argv0};
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());
    const winsize ws = view()->startingWindowSize();
    // The view waits from here until the callback: adopt() ends the wait with processStarted(),
    // which it calls only when it is not a reattach.
    view()->awaitProcess();
    QPointer<Pane> weak(this);
    KeeperManager::shared().createSession(
        shell, argv, shellEnvironment(launch.environment), dir,
        {.rows = ws.ws_row, .cols = ws.ws_col, .xpixel = ws.ws_xpixel, .ypixel = ws.ws_ypixel},
        [weak, dir](std::shared_ptr<KeeperClient> client) {
            // Two cases end here: the pane object is gone, or it still exists but has been shut
            // down. Neither may adopt a client.
            if (!weak || weak->isShutDown_) {
                // The pane went while the keeper started: its shell goes too,
                // unless the application is quitting.
                if (client) client->close(quitting());
                return;
            }
            if (client) {
                TWDebugLog::log("pane: shell " + weak->shellCommand().first + " pane=" + weak->dragID_ +
                                " keeper=" + client->id);
                weak->adopt(std::move(client), false);
            } else {
                weak->spawnLocal(dir);
            }
        });
}

// Null without a connection. The reattach loop takes a client here as the sign that the pane is
// already attached, which is why keeperExited() drops the old one before it schedules a try.
std::shared_ptr<KeeperClient> Pane::keeperClient() const {
    return keptSession().connection ? keptSession().connection->client() : nullptr;
}

// Binds the pane to `client`, for a new session as well as for a reattach. The order matters:
// connection off, new connection made, grid held, connection on, replay mark and saved screen set,
// and only then streaming. onKeeperReplayEndPassed() later takes the hold back.
void Pane::adopt(std::shared_ptr<KeeperClient> client, bool reattach) {
    keeperID_ = client->id;
    // Only a session that existed before, with terminal state version 1, is marked; the end of the
    // replay then probes it through probeRestoredCodex().
    codexRepaint().pending = !client->isNew && client->terminalStateVersion == 1;
    // The pane keeps as much history as the keeper, so a restore loses none.
    view()->changeScrollback(static_cast<int>(KeeperManager::spawnScrollback()));
    codexRepaint().ack.reset();
    codexRepaint().process.reset();
    // The view is back on its local connection until the holds are set: a
    // hold asks for its grid there, not from the keeper.
    view()->setConnection(nullptr);
    // The view is given only a plain pointer to this object further down, so it had to leave the
    // former connection before this assignment lets that one go.
    keptSession().connection = KeptSessionConnection::make(client, *view(), terminal_->events());
    // Each attach hands over a master of the same terminal; the one before
    // goes with its connection.
    if (!keptSession().connection->adoptMaster(std::move(client->masterFD), client->shellPid))
        TWDebugLog::log("keeper[" + client->id + "]: master の引き継ぎ失敗");
    // A reattach holds the grid until the replay has ended, and the view is not told of a new
    // process because the shell never stopped. The byte-mode branch below may still give up the
    // hold when it finds no size to hold.
    if (reattach) {
        keptSession().restoreGridHold = true;
        keptSession().gridHoldAwaitReplay = true;
    } else {
        view()->processStarted();
    }
    terminal_->stopLegacyCheckpoints();

    const std::string& id = client->id;
    std::optional<ansiloom::TerminalCheckpoint> restore;
    QPointer<Pane> weak(this);
    // Byte mode: the keeper replays raw output, so the pane writes its own checkpoints and must
    // find the size that output was made for. In state mode neither is needed, and the branch
    // below holds the size the view already asks for.
    if (!client->stateProtocol()) {
        auto* timer = new QTimer(this);
        timer->setInterval(checkpointIntervalMs);
        connect(timer, &QTimer::timeout, this, [weak] {
            // Nothing is written while the output position stands still. A checkpoint that could
            // not be taken or written leaves the last sequence unchanged, so the next tick tries
            // again.
            if (weak && weak->keptSession().lastCheckpointSequence != weak->keptSession().connection->outputPosition())
                weak->writeKeeperSnapshotIfEligible();
        });
        timer->start();
        terminal_->setLegacyCheckpointTimer(timer);
        if (keptSession().restoreGridHold) {
            // Read from the connection because the client's own descriptor was moved out above.
            const int fd = keptSession().connection->masterFD();
            const std::string frame = sizeText(view()->requestedCols(), view()->requestedRows());
            winsize ws{};
            const auto& checkpoint = client->legacyCheckpoint;
            // The saved screen fits only if the keeper resumed exactly where it was taken: with a
            // checkpoint at 5000 and a resume at 5000 the stream continues it without a gap. With
            // any other resume point, bytes would be missing or applied twice.
            if (client->resumeApplied && checkpoint && checkpoint->header.sequence == *client->resumeApplied) {
                keptSession().gridHoldAwaitReplay = true;
                const int cols = static_cast<int>(checkpoint->state.cols),
                          rows = static_cast<int>(checkpoint->state.rows);
                view()->holdGridSize(cols, rows);
                // The end of the replay looks only at whether this is set: if so, the grid counts
                // as faithful even when the ring dropped older output.
                keptSession().pendingSnapshotSeq = client->produced;
                TWDebugLog::log("keeper[" + id + "]: semantic checkpoint resume=" +
                                std::to_string(checkpoint->header.sequence) + " " + sizeText(cols, rows));
                restore = checkpoint->state;
            } else if (fd >= 0 && ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 && ws.ws_row >= 1) {
                keptSession().gridHoldAwaitReplay = true;
                view()->holdGridSize(ws.ws_col, ws.ws_row);
                TWDebugLog::log("keeper[" + id + "]: ring winsize " + sizeText(ws.ws_col, ws.ws_row) +
                                " → grid 固定(frame 由来は " + frame + ")");
            } else {
                // With no known size the replay runs at the view's own size, and clearing the flag
                // keeps tryReleaseRestoreGrid() from releasing a hold that was never made.
                keptSession().restoreGridHold = false;
                TWDebugLog::log("keeper[" + id + "]: ring winsize 取得不可 — grid 固定なし(frame " + frame + ")");
            }
        }
    } else {
        // Set for new sessions too, not only on a reattach. The limits keep a view without a real
        // size from holding an empty grid: a request of 0x0 is held as 2x1.
        keptSession().restoreGridHold = true;
        keptSession().gridHoldAwaitReplay = true;
        view()->holdGridSize(std::max(2, view()->requestedCols()), std::max(1, view()->requestedRows()));
    }
    view()->setConnection(keptSession().connection.get());
    // Answers to replayed queries would reach the shell long after it asked;
    // a new session replays nothing it has not just written, and the user's
    // first keys must not be lost.
    if (!client->isNew)
        view()->beginKeeperReplay();
    else
        ++view()->ptyGeneration;  // injections prepared for an earlier stream are void
    // The saved screen must be in place before streaming starts, because the bytes that follow
    // continue from it.
    if (restore) view()->restoreManagedCheckpoint(*restore);
    // `restore` is a copy of the state, so the client's checkpoint can be freed here whether or
    // not it was used.
    client->legacyCheckpoint.reset();
    // Has to stay behind the hold, the replay mark and the restored screen: output arriving
    // earlier would be drawn at the wrong size or onto the wrong contents.
    client->startStreaming();
    if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
}

// Runs once the replayed output has passed: judges whether the grid can be trusted, lifts the
// replay's part of the hold, and in byte mode brings the terminal to the view's size. Without a
// restored checkpoint the grid is faithful in state mode, or when the client reports produced
// output and the ring dropped none.
void Pane::onKeeperReplayEndPassed(const std::shared_ptr<KeeperClient>& client) {
    if (codexRepaint().pending && client) probeRestoredCodex(*client);
    if (keptSession().pendingSnapshotSeq)
        keptSession().gridFaithful = true;
    else
        keptSession().gridFaithful = client && (client->stateProtocol() || (client->produced && !client->ringDropped));
    // Cleared so that the next replay is judged on its own.
    keptSession().pendingSnapshotSeq.reset();
    view()->noteKeeperReplayEnded();
    refreshHeader();
    if (TabHost* host = session_ ? TabHost::of(*session_) : nullptr) host->sessionMetadataChanged(*session_);
    if (session_) session_->repairPaneBackingLayers("replayEnd");
    if (cwd_) {
        refreshBranch();
        if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
    }
    // Must come before the call below, which releases nothing while this flag is set. If the
    // layout is still awaited the grid stays held even now.
    keptSession().gridHoldAwaitReplay = false;
    tryReleaseRestoreGrid("replay");
    // In state mode resizes go through the keeper, so the terminal's size is not set directly from
    // here.
    if (client && client->stateProtocol()) return;

    const int fd = view()->connection().masterFD();
    if (fd < 0) return;
    // Read after the release above, so it is the view's present size and not the one held for the
    // replay.
    winsize ws = view()->getWindowSize();
    ::ioctl(fd, TIOCSWINSZ, &ws);
    // Setting a size the terminal already has sends no SIGWINCH, so a program whose output was
    // partly lost would not redraw. An 80x24 terminal goes to 80x23 after 0.4 s and back to 80x24
    // after 0.8 s. At least three rows are required, so the smaller size keeps two.
    if (client && client->ringDropped && !keptSession().gridFaithful && ws.ws_row >= 3) {
        TWDebugLog::log("keeper: replayEnd ringDropped — WINCH ジグル予約 " + sizeText(ws.ws_col, ws.ws_row - 1) +
                        "@0.4s → 現寸法@0.8s");
        // Full-screen programs redraw on a size change: one row less, then back.
        QPointer<Pane> weak(this);
        QTimer::singleShot(400, this, [weak, fd] {
            // A different descriptor means the connection was replaced or closed during the wait,
            // and the resize was meant for the former one.
            if (!weak || weak->view()->connection().masterFD() != fd) return;
            // Asked for again instead of reusing the earlier size, because the pane may have been
            // resized in the meantime; the step back does the same.
            winsize now = weak->view()->getWindowSize();
            if (now.ws_row < 3) return;
            --now.ws_row;
            ::ioctl(fd, TIOCSWINSZ, &now);
            QTimer::singleShot(400, weak, [weak, fd] {
                if (!weak || weak->view()->connection().masterFD() != fd) return;
                winsize back = weak->view()->getWindowSize();
                if (back.ws_row < 3) return;
                ::ioctl(fd, TIOCSWINSZ, &back);
                TWDebugLog::log("keeper: replayEnd WINCH ジグル戻し " + sizeText(back.ws_col, back.ws_row));
            });
        });
    }
    TWDebugLog::log("keeper: replayEnd winsize " + sizeText(ws.ws_col, ws.ws_row) +
                    " req=" + sizeText(view()->requestedCols(), view()->requestedRows()) + " lent=" +
                    (viewLentOut_ ? "true" : "false") + " gridHeld=" + (view()->isGridSizeHeld() ? "true" : "false"));
}

// Lets go of the grid only when neither the layout nor the replay is awaited any more. Whichever
// finishes last does the release: a call from the replay's end with the layout outstanding changes
// nothing, and a later call finds both flags clear.
void Pane::tryReleaseRestoreGrid(const std::string& reason) {
    if (keptSession().restoreGridHold && !keptSession().gridHoldAwaitLayout && !keptSession().gridHoldAwaitReplay) {
        keptSession().restoreGridHold = false;
        if (view()->isGridSizeHeld()) {
            // Taken before the release, which can change the requested size; the log shows both.
            const std::string held = sizeText(view()->requestedCols(), view()->requestedRows());
            const auto result = view()->releaseGridSize();
            TWDebugLog::log("restore: grid release " + held + " → " +
                            sizeText(view()->requestedCols(), view()->requestedRows()) + " (" + syncName(result) +
                            ") by " + reason + " name=" + customName_.value_or("-"));
        }
        // A release that asked for no new size carried no settings either.
        if (keptSession().pendingKeeperSettings) applyBehaviorSettings();
    }
    // Reached on every call, even when nothing was released; finishRestoredCodexRepaint() checks
    // for itself that no hold is left.
    scheduleRestoredCodexRepaint();
}

// Ends the hold without waiting for layout or replay, for cases such as lending the view. Either
// sign of a hold is enough to act, since the pane's flag and the view's held grid can differ.
void Pane::forceReleaseRestoreGrid(const std::string& reason) {
    if (!keptSession().restoreGridHold && !view()->isGridSizeHeld()) return;
    keptSession().restoreGridHold = keptSession().gridHoldAwaitLayout = keptSession().gridHoldAwaitReplay = false;
    const auto result = view()->releaseGridSize();
    TWDebugLog::log("restore: grid force-release (" + std::string(syncName(result)) + ") by " + reason +
                    " name=" + customName_.value_or("-"));
}

void Pane::finishRestoredCodexRepaint(const std::shared_ptr<KeeperClient>& client) {
    // An answer for a client that has since been replaced is dropped, and the size is left alone
    // while a hold still governs it.
    if (client != keeperClient() || isShutDown_ || keptSession().restoreGridHold || view()->isGridSizeHeld()) return;
    codexRepaint().ack.reset();
    view()->synchronizeTerminalSizeToFrame();
    TWDebugLog::log("keeper: Codex repaint restored frame id=" + client->id);
}

// Separates a shell that ended from a stream that broke. No exit code on a kept session means the
// shell may still run, so a reattach is scheduled and the result is false; otherwise the result is
// whether the view's connection is still running.
bool Pane::keeperExited(std::optional<std::int32_t> code) {
    view()->endKeeperReplay();
    if (keptSession().connection) keptSession().connection->dropClient();
    if (!code && keeperID_) {
        QPointer<Pane> weak(this);
        const std::string kid = *keeperID_;
        // The clock is read when the timer fires, so the time until giving up starts with the
        // first try and not with the break.
        QTimer::singleShot(reattachFirstMs, this, [weak, kid] {
            if (weak) weak->reattachAfterDisconnect(kid, Clock::now(), 1);
        });
        return false;
    }
    // Only a real exit removes the snapshot; after a broken stream the session may come back and
    // keeps it.
    if (code && keeperID_) TerminalGridSnapshot::remove(*keeperID_);
    return view()->connection().running();
}

// One round of the loop. Each round ends by adopting a client, by scheduling the next round with
// the same start time, or by reporting the process as ended. `attempt` serves only the log.
void Pane::reattachAfterDisconnect(std::string kid, Clock::time_point startedAt, int attempt) {
    if (isShutDown_ || keeperClient()) return;
    QPointer<Pane> weak(this);
    KeeperManager::shared().attachSessionAsync(
        kid, reattachHelloWait, [weak, kid, startedAt, attempt](std::shared_ptr<KeeperClient> client, bool listening) {
            // Checked again because the answer can come up to 20 s later, when the pane may be
            // gone, shut down or attached by another route.
            if (!weak || weak->isShutDown_ || weak->keeperClient()) {
                // The session lives on for a later attach.
                if (client) client->detach();
                return;
            }
            if (client) {
                TWDebugLog::log("keeper[" + kid + "]: 接続断 → 再アタッチ(replay で追随・" + std::to_string(attempt) +
                                " 回目)");
                weak->adopt(std::move(client), true);
                return;
            }
            const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - startedAt);
            // A keeper that no longer listens ends the loop at once, however little time has
            // passed. One that listens but does not answer is tried again 2 s after each failure:
            // a first try that fails at 20 s is repeated at 22 s.
            if (listening && elapsed < reattachGiveUp) {
                TWDebugLog::log("keeper[" + kid + "]: 再アタッチ待ち(" + std::to_string(attempt) + " 回目・" +
                                std::to_string(elapsed.count()) + "s・キーパー応答なし)");
                QTimer::singleShot(reattachRetryMs, weak, [weak, kid, startedAt, attempt] {
                    if (weak) weak->reattachAfterDisconnect(kid, startedAt, attempt + 1);
                });
                return;
            }
            TWDebugLog::log("keeper[" + kid + "]: 接続断 → 再アタッチ不可 = キーパー死(listening=" +
                            (listening ? "true" : "false") + " " + std::to_string(elapsed.count()) + "s)");
            // No exit code is passed, because how the shell ended is unknown.
            weak->processTerminated(std::nullopt);
        });
}

// Saves the screen of a byte-mode session together with the output position it belongs to, the
// pair adopt() compares on a later resume. Skipped during a replay, when the screen is only partly
// rebuilt.
void Pane::writeKeeperSnapshotIfEligible() {
    // Binding the returned pointer to this reference keeps the client alive until the method ends.
    const std::shared_ptr<KeeperClient>& client = keeperClient();
    if (content_ != Content::terminal || !keeperID_ || !client || !client->produced || client->stateProtocol() ||
        !view() || view()->keeperReplayActive())
        return;
    auto checkpoint = view()->idleCheckpoint();
    if (!checkpoint) return;
    // Read directly after the checkpoint, without returning to the event loop, so that position
    // and screen describe the same moment.
    const std::uint64_t sequence = keptSession().connection->outputPosition();
    if (auto written = KeeperCheckpointStore::write(*keeperID_, sequence, *checkpoint); !written) {
        TWDebugLog::log("keeper[" + *keeperID_ + "]: checkpoint write failed: " + written.error().detail);
        return;
    }
    // Moved forward only after a successful write, so a failed one is repeated at the next tick
    // even without new output.
    keptSession().lastCheckpointSequence = sequence;
    TWDebugLog::log("keeper[" + *keeperID_ + "]: legacy semantic checkpoint seq=" + std::to_string(sequence) + " " +
                    sizeText(static_cast<int>(checkpoint->cols), static_cast<int>(checkpoint->rows)));
}

// Takes the view out of the pane and leaves a placeholder until returnView(). When the view is
// already lent it is returned as it is, and the new key and `reclaim` are ignored. Without
// `reclaim` the placeholder has no button.
SuggestingTerminalView* Pane::lendView(const std::string& placeholderKey, std::function<void()> reclaim) {
    if (viewLentOut_) return view();
    setCodeFlip(false);
    // Remembered for returnView(), then switched off while the view still counts as at home:
    // setContentWide() takes the lent state into account, so the flag is set only afterwards.
    terminal_->wide().onBeforeLend = terminal_->wide().on;
    setContentWide(false);
    viewLentOut_ = true;
    forceReleaseRestoreGrid("lendView");
    TWDebugLog::log("pane: lendView " + dragID_ + " (" + placeholderKey + ")");
    // Has to be read before the view is detached, since the placeholder goes into this same
    // parent.
    auto* holder = view()->parentWidget();
    view()->setParent(nullptr);
    if (terminal_->lentPlaceholder()) terminal_->lentPlaceholder()->deleteLater();
    auto* placeholder = new QWidget(holder);
    placeholder->setObjectName(QStringLiteral("lentPlaceholder"));
    placeholder->setAutoFillBackground(true);
    QPalette pal = placeholder->palette();
    pal.setColor(QPalette::Window, view()->nativeBackgroundColor());
    placeholder->setPalette(pal);
    auto* column = new QVBoxLayout(placeholder);
    auto* label = new PlainLabel(L10n::shared().text(placeholderKey), placeholder);
    QFont font = label->font();
    font.setPointSizeF(12);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    column->addStretch(1);
    column->addWidget(label, 0, Qt::AlignCenter);
    if (reclaim) {
        column->addSpacing(12);
        auto* reclaimButton = new QPushButton(L10n::shared().text("pane.reclaimFromIPhone"), placeholder);
        reclaimButton->setObjectName(QStringLiteral("reclaimFromIPhone"));
        QObject::connect(reclaimButton, &QPushButton::clicked, this, std::move(reclaim));
        column->addWidget(reclaimButton, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    if (auto* layout = holder ? holder->layout() : nullptr) {
        // The view sat in the card's column in a holder layout of its own.
        for (int i = 0; i < layout->count(); ++i)
            if (auto* inner = layout->itemAt(i)->layout()) {
                inner->addWidget(placeholder);
                break;
            }
    }
    placeholder->show();
    terminal_->lentPlaceholder() = placeholder;
    PaneAccountBarController::refresh(*this);
    return view();
}

// Undoes lendView(): placeholder away, view back into the first inner layout, size and wide mode
// restored.
void Pane::returnView() {
    if (!viewLentOut_) return;
    // Cleared before the wide mode is restored below, because setContentWide() is told whether the
    // view is lent out.
    viewLentOut_ = false;
    viewLentToRemote_ = false;
    if (terminal_->lentPlaceholder()) terminal_->lentPlaceholder()->deleteLater();
    terminal_->lentPlaceholder() = nullptr;
    if (auto* layout = container_ ? container_->layout() : nullptr)
        for (int i = 0; i < layout->count(); ++i)
            if (auto* inner = layout->itemAt(i)->layout()) {
                view()->setParent(container_);
                inner->addWidget(view());
                break;
            }
    // Changing a widget's parent hides it, so it has to be shown explicitly.
    view()->show();
    view()->feature<ResizeFeature>().restoreSizeFromFrame();
    // The exchange also clears the remembered mode, so it is applied once per loan.
    if (std::exchange(terminal_->wide().onBeforeLend, false)) setContentWide(true);
    // Lending took the focus along: a window left with none gives it back, so
    // the next key typed there reaches the shell.
    if (!view()->window()->focusWidget()) view()->setFocus();
    PaneAccountBarController::refresh(*this);
}

}  // namespace tarnwick
