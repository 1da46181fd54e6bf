/*
 * Records a terminal to a file, plays a recording back into the view, and exports the output ring.
 * Recorder and player are owned by a media state made on first use, while the view holds just a
 * bare pointer to the recorder, which has to be cleared before the recorder is destroyed. Creating
 * a recorder, showing a file and sounding a beep go through replaceable hooks.
 */
#include "Tarnwick/UI/Panes/Terminal/TerminalRecording.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>

#include "Tarnwick/Core/Basics/AppFolders.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/PaneFormats/CastFormat.h"
#include "Tarnwick/Core/Recording/OutputRing.h"
#include "Tarnwick/UI/Desktop/RevealInFileManager.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneHeaderChips.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"

namespace tarnwick {

// Detaches the recorder only if the view still points to this one, so a recorder set by someone
// else is left in place.
PaneMediaState::~PaneMediaState() {
    if (!view) return;
    if (recorder && view->paneRecorder() == recorder.get()) view->setPaneRecorder(nullptr);
    view->callbacks().playbackControls = nullptr;
}

namespace panemedia {

// Creates the folder when it is missing. An empty result means there is nowhere to write, and
// callers must test for it.
std::string documentsFolder() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty()) return {};
    if (QFileInfo(path).isDir()) return path.toStdString();
    auto made = ensurePrivateFolder(path.toStdString());
    if (!made) {
        TWDebugLog::log("documents: " + made.error().detail);
        return {};
    }
    return *made;
}

// Finished is tested before paused, so it wins if both hold. The speed is rounded to a whole
// number: 2.0 shows as "2x", and 1.5 also shows as "2x".
std::string playbackBadge(const CastPlayer& player) {
    std::string status;
    if (player.finished())
        status = "■ 終了";
    else if (player.paused())
        status = "⏸ 一時停止";
    else
        status = "▶ " + std::to_string(static_cast<long long>(std::llround(player.speed()))) + "x";
    return status + "(space / s)";
}

std::string dumpStem() { return "tarnwick-dump-" + recordingStamp(); }

// Returned by reference so that it can be replaced; toggle looks it up at each start, so a new
// factory serves the next recording.
RecorderFactory& recorderFactory() {
    static RecorderFactory factory = [](const std::string& folder, int cols, int rows) {
        return PaneRecorder::create(folder, cols, rows);
    };
    return factory;
}

std::function<void(const std::string&)>& revealer() {
    static std::function<void(const std::string&)> reveal = revealInFileManager;
    return reveal;
}

std::function<void(const std::string&)>& beeper() {
    static std::function<void(const std::string&)> sound = [](const std::string&) { QApplication::beep(); };
    return sound;
}

// The reason is logged even when no sound is set. The test matters because calling an empty
// std::function throws.
void beep(const std::string& why) {
    TWDebugLog::log("beep: " + why);
    if (beeper()) beeper()(why);
}

}  // namespace panemedia

// The view is refreshed on each call, so the state's destructor detaches from the right one.
// recorder() and player() look without creating the state.
PaneMediaState& TerminalRecording::media() {
    if (!media_) media_ = std::make_shared<PaneMediaState>();
    media_->view = view_.data();
    return *media_;
}

PaneRecorder* TerminalRecording::recorder() const { return media_ ? media_->recorder.get() : nullptr; }

CastPlayer* TerminalRecording::player() const { return media_ ? media_->player.get() : nullptr; }

void TerminalRecording::toggle() {
    SuggestingTerminalView* view = view_.data();
    if (!view) return panemedia::beep("recording: no terminal");
    Pane& pane = pane_;
    PaneMediaState& media = this->media();
    // The view's pointer decides whether this press stops or starts. Since stopping comes before
    // the replay test, a recording can be ended during a replay but not begun.
    if (view->paneRecorder()) {
        std::unique_ptr<PaneRecorder> stopping = std::move(media.recorder);
        const std::string path = stopping ? stopping->path() : std::string();
        // Cleared before the recorder is stopped, so the view no longer points to a recorder that
        // is closing its file.
        view->setPaneRecorder(nullptr);
        if (stopping) stopping->stop();
        stopping.reset();  // waits for the file to be complete
        pane.chips().setAuxBadge(std::nullopt, QColor());
        TWDebugLog::log("recorder: 停止 → " + path);
        return;
    }
    if (view->keeperReplayActive()) return panemedia::beep("recording: not a live terminal pane");
    const std::string folder = panemedia::documentsFolder();
    // Both numbers are read in one withTerminalState call, so they describe the same grid.
    const auto [cols, rows] =
        view->withTerminalState([&] { return std::pair(view->getTerminal().cols(), view->getTerminal().rows()); });
    std::unique_ptr<PaneRecorder> recorder =
        folder.empty() ? nullptr : panemedia::recorderFactory()(folder, cols, rows);
    if (!recorder) return panemedia::beep("recording: file not created");
    QPointer<Pane> weak(&pane);
    TerminalRecording* self = this;
    recorder->onAbort = [weak, self](const std::string& reason) {
        if (!weak || !self->media_) return;
        if (auto* v = self->view_.data()) v->setPaneRecorder(nullptr);
        // Not destroyed here: its own handler is running.
        std::shared_ptr<PaneRecorder> gone(std::move(self->media_->recorder));
        // The empty lambda only carries a reference; the recorder is destroyed once the event loop
        // has run and released it.
        QMetaObject::invokeMethod(
            qApp, [gone] {}, Qt::QueuedConnection);
        weak->chips().setAuxBadge("⚠ " + reason, panemedia::warningOrange);
    };
    // Ownership is settled first, and then the view gets the bare pointer.
    media.recorder = std::move(recorder);
    view->setPaneRecorder(media.recorder.get());
    pane.chips().setAuxBadge(std::string(panemedia::recordingBadge), panemedia::recordRed);
    TWDebugLog::log("recorder: 開始 → " + media.recorder->path());
}

void TerminalRecording::startPlayback(std::unique_ptr<CastPlayer> player, const std::string& name) {
    SuggestingTerminalView* view = view_.data();
    if (!view || !player) return;
    Pane& pane = pane_;
    PaneMediaState& media = this->media();
    media.player = std::move(player);
    pane.setCustomName(name);
    pane.nameChanged();
    view->beginPlayback();
    if (OutputRing* ring = view->ensureOutputRing()) ring->mark("playback");
    QPointer<Pane> weak(&pane);
    TerminalRecording* self = this;
    // Finds the player again at each key, so replacing it is no problem; keys other than space and
    // s are ignored.
    view->callbacks().playbackControls = [weak, self](char32_t c) {
        CastPlayer* p = weak ? self->player() : nullptr;
        if (!p) return;
        if (c == U' ')
            p->togglePause();
        else if (c == U's')
            p->cycleSpeed();
    };
    media.player->onFeed = [weak, self](const std::string& bytes) {
        if (auto* v = weak ? self->view_.data() : nullptr) v->feed(bytes);
    };
    media.player->onStateChanged = [weak, self] {
        CastPlayer* p = weak ? self->player() : nullptr;
        if (p) weak->chips().setAuxBadge(panemedia::playbackBadge(*p), panemedia::playbackBlue);
    };
    pane.chips().setAuxBadge(std::string("▶ 1x(space / s)"), panemedia::playbackBlue);
    // Started last, so that the first bytes and state change already find their handlers.
    media.player->start();
}

void TerminalRecording::recordResize(int cols, int rows) {
    SuggestingTerminalView* view = view_.data();
    if (!view) return;
    if (view->paneRecorder()) view->paneRecorder()->recordResize(cols, rows);
    // Uses the ring only if there is one; unlike playback, a resize does not create it.
    if (OutputRing* ring = view->outputRing()) ring->recordResize(cols, rows);
}

void TerminalRecording::dumpOutputRing() {
    SuggestingTerminalView* view = view_.data();
    OutputRing* ring = view ? view->outputRing() : nullptr;
    if (!ring || ring->isEmpty()) return panemedia::beep("export: nothing recorded");
    const std::string folder = panemedia::documentsFolder();
    // A missing folder is turned into an Error, so it shares the failure path of a dump that could
    // not be written.
    auto files =
        folder.empty()
            ? tarnwick::base::Result<OutputRing::DumpFiles>(tarnwick::base::Error{ENOENT, "no Documents folder"})
            : ring->dumpUnique(folder, panemedia::dumpStem(), pane_.customName());
    if (!files) {
        panemedia::beep("export failed");
        TWDebugLog::log("outputRing: 書き出し失敗 " + files.error().detail);
        return;
    }
    // Marked only after success, so a failed export leaves no "dumped" mark in the ring.
    ring->mark("dumped");
    TWDebugLog::log("outputRing: 書き出し → " + files->cast + " (" + std::to_string(ring->totalBytes()) + "B)");
    if (panemedia::revealer()) panemedia::revealer()(files->cast);
}

}  // namespace tarnwick
