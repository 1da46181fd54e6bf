// Window actions beyond the split tree: custom tabs (ssh), reattaching a
// detached kept session, detaching a pane into the keeper, clearing the
// focused terminal and the command palette's toggle.

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Keeper/KeeperFiles.h"
#include "Tarnwick/Core/Keeper/KeeperManager.h"
#include "Tarnwick/Core/Secrets/CommandSafety.h"
#include "Tarnwick/UI/Desktop/LoggedBeep.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalKeeperSession.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalShellStart.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Terminal/EngineViewOf.h"
#include "Tarnwick/UI/Terminal/Features/PromptMarks/PromptMarksFeature.h"
#include "Tarnwick/UI/Terminal/ViewFeatureOf.h"
#include "Tarnwick/UI/Window/CommandPalette.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"
#include "TarnwickKeeperProto/SessionPaths.h"

namespace tarnwick {

using Session = TerminalWindowController::Session;

std::pair<Session*, Pane*> TerminalWindowController::addCustomSession() {
    auto session = std::make_shared<Session>(this, std::nullopt, false);
    auto pane = Pane::make(session.get(), Pane::Content::terminal);
    session->adopt(pane);
    appendSession(session);
    selectSession(static_cast<int>(sessions_.size()) - 1);
    return {session.get(), pane.get()};
}

void TerminalWindowController::openSSH(const std::string& host) {
    if (!CommandSafety::isSafeSSHDestination(host)) {
        loggedBeep("ssh destination refused");
        return;
    }
    auto [session, pane] = addCustomSession();
    pane->setCustomName(host);
    pane->nameChanged();
    // "--" ends ssh's options: nothing in the host is read as one.
    pane->terminal()->shell().startCommand(sshExecutable, {"ssh", "--", host});
    sidebarNeedsReload();
}

void TerminalWindowController::attachDetachedSession(const std::string& id) {
    // Ids come from marker file names and reach paths and the keeper.
    if (!keeperproto::isValidSessionID(id)) {
        loggedBeep("detached session id refused");
        return;
    }
    const std::string dir = KeeperManager::sessionsDir();
    const auto info = KeeperDetached::read(id, dir);
    KeeperDetached::remove(id, dir);
    auto session = addSession(info ? info->cwd : std::nullopt, nullptr, id);
    if (info && info->name && session && session->panes.size() == 1) {
        session->panes.front()->setCustomName(info->name);
        session->panes.front()->nameChanged();
    }
}

void Session::detachFocusedPane() {
    Pane* pane = focusedPane();
    TerminalKeeperSession* kept = pane && pane->terminal() ? &pane->terminal()->keeper() : nullptr;
    if (!kept || !kept->id()) {
        loggedBeep("detach: no kept pane");
        return;
    }
    KeeperDetached::Info info;
    info.cwd = pane->cwd();
    info.name = pane->customName() ? *pane->customName() : pane->displayTitle();
    info.detachedAt = std::chrono::system_clock::now();
    KeeperDetached::write(*kept->id(), info, KeeperManager::sessionsDir());
    kept->keepOnShutdown();
    unzoomIfNeeded();
    if (panes.size() > 1)
        removePane(*pane);
    else if (controller)
        controller->close(*this);
}

void TerminalWindowController::detachPane() {
    if (Session* s = activeSession()) s->detachFocusedPane();
}

void TerminalWindowController::clearBuffer() {
    Session* s = activeSession();
    Pane* p = s ? s->focusedPane() : nullptr;
    SuggestingTerminalView* terminal = p ? TerminalPaneBody::viewOf(*p) : nullptr;
    auto* view = engineView(terminal);
    if (!view) return;
    // Saved lines, screen, cursor home: emptied here, as if the program had
    // asked; then Ctrl-L so a shell redraws its prompt at the top.
    view->feed(std::string("\x1b[3J\x1b[2J\x1b[H"));
    featureOf<PromptMarksFeature>(*terminal).bufferCleared();
    view->ansiloom::view::TerminalView::send(std::string("\x0c"));
}

void TerminalWindowController::showCommandPalette() {
    CommandPalette& palette = CommandPalette::shared();
    if (palette.isShown()) {
        palette.hide();
        return;
    }
    palette.show(this);
}

}  // namespace tarnwick
