// The test driver's recording commands: "record" toggles a pane's recording,
// "playcast" plays a cast file in a new tab, "ringdump" writes a pane's
// output ring to a cast and a raw file (by default into the driver's own
// private folder).
#include <QFileInfo>

#include "Tarnwick/Core/Basics/AppFolders.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/Recording/CastPlayer.h"
#include "Tarnwick/Core/Recording/OutputRing.h"
#include "Tarnwick/Core/Recording/PaneRecorder.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalRecording.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

json record(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    TerminalRecording& recording = pane->terminal()->recording();
    // The path is saved before the toggle, because a toggle that stops the recording may leave no
    // recorder to ask. The reply to a stop can then still name the file just recorded.
    const std::string before = recording.recorder() ? recording.recorder()->path() : std::string();
    recording.toggle();
    // The pane counts as recording only if its view has a recorder attached after the toggle.
    // Otherwise now is null and the reply falls back to the earlier path, which is empty if there
    // was no recorder before.
    PaneRecorder* now = TerminalPaneBody::viewOf(*pane)->paneRecorder() ? recording.recorder() : nullptr;
    return {{"recording", now != nullptr}, {"path", now ? now->path() : before}};
}

// Takes the first pane, in the pool's order, that belongs to a session with a window. Other kinds
// of session and panes without a window are passed over; null means none qualified.
TerminalWindowController* firstController() {
    for (const auto& pooled : SessionPool::shared().sessions()) {
        auto pane = std::dynamic_pointer_cast<Pane>(pooled);
        if (pane && pane->session() && pane->session()->controller) return pane->session()->controller;
    }
    return nullptr;
}

json playcast(const json& request) {
    const auto path = field::string(request, "path");
    if (!path) return field::error("path required");
    std::unique_ptr<CastPlayer> player = CastPlayer::load(*path);
    // The window is looked up only once the cast has loaded, so both failures end in the same
    // error and no tab is opened for either.
    TerminalWindowController* controller = player ? firstController() : nullptr;
    if (!controller) return field::error("cast unreadable / no window");
    // These figures must be taken before the player is moved into startPlayback() below; after the
    // move the pointer is null.
    const json reply = {{"events", player->events().size()}, {"cols", player->cols()}, {"rows", player->rows()}};
    auto [session, pane] = controller->addCustomSession();
    pane->terminal()->recording().startPlayback(std::move(player),
                                                QFileInfo(QString::fromStdString(*path)).fileName().toStdString());
    json out = reply;
    out["id"] = pane->dragID();
    return out;
}

// Makes sure the runtime folder exists, then a "ringdump" folder inside it. A failure of either
// step is returned to the caller, which puts its detail in the reply.
tarnwick::base::Result<std::string> defaultDumpFolder() {
    auto runtime = ensureAppFolder(AppFolder::runtime);
    if (!runtime) return runtime.error();
    return ensurePrivateFolder(*runtime + "/ringdump");
}

json ringdump(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    OutputRing* ring = TerminalPaneBody::viewOf(*pane)->outputRing();
    // A missing ring and an empty one get the same answer, and no files are written for them.
    if (!ring || ring->isEmpty()) return field::error("ring empty");
    auto folder = field::string(request, "dir");
    // A folder named by the request is used as given; the default one is created only when "dir"
    // is absent.
    if (!folder) {
        auto own = defaultDumpFolder();
        if (!own) return field::error("dump failed: " + own.error().detail);
        folder = *own;
    }
    auto files = ring->dumpUnique(*folder, panemedia::dumpStem(), pane->customName());
    if (!files) return field::error("dump failed: " + files.error().detail);
    // The mark is set after the files are written, so this dump doesn't contain its own mark, and
    // a failed dump leaves none.
    ring->mark("dumped");
    return {{"cast", files->cast}, {"raw", files->raw}, {"bytes", ring->totalBytes()}};
}

}  // namespace

void registerRecordingCommands(TestDriver& driver) {
    driver.registerCommand("record", record);
    driver.registerCommand("playcast", playcast);
    driver.registerCommand("ringdump", ringdump);
}

}  // namespace tarnwick
