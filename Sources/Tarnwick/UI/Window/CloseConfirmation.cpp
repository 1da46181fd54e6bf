// Asking before panes go away (quitting closes every pane without a keeper)
// and the check of a host handed to ssh. Main thread.
#include <termios.h>
#include <unistd.h>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Panes/SavedLayout.h"
#include "Tarnwick/Core/Secrets/CommandSafety.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneContentRegistry.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Terminal/EngineViewOf.h"
#include "Tarnwick/UI/Window/CloseQuestions.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

namespace {

// Facts that cannot be read count as idle: they never block a close.
bool foreignForeground(const Pane& pane) {
    // A pane without a terminal engine has no foreground program to ask about and counts as idle.
    const auto* view = engineView(TerminalPaneBody::viewOf(pane));
    if (!view) return false;
    const auto& connection = view->connection();
    const int fd = connection.masterFD();
    const pid_t shell = connection.programPid();
    if (fd < 0 || shell <= 0) return false;
    // The terminal's foreground process group tells who has the prompt. With a shell of pid 4100,
    // group 4100 means it is waiting for input, while a job started from it runs in a group of its
    // own, say 4172, and counts as foreign. A failed call gives -1, which the test on the next
    // line treats as idle.
    const pid_t group = ::tcgetpgrp(fd);
    return group > 0 && group != shell;
}

}  // namespace

// Documents come first: when a pane's own question is cancelled, this returns false before the
// busy panes are looked at. The names of the panes with running work are then handed with the
// documents to decideClose, which puts the questions through the dialogs. Null panes are skipped.
bool TerminalWindowController::confirmClose(const std::vector<std::shared_ptr<Pane>>& panes, const std::string& what,
                                            QWidget* parent) {
    std::vector<panes::ClosingDocument> documents;
    if (!gatherClosingDocuments(panes, documents)) return false;
    std::vector<std::string> busy;
    for (const auto& p : panes)
        if (p && closeWouldEndWork(*p)) busy.push_back(p->displayTitle());
    return panes::decideClose(documents, busy, AppSettings::confirmClose(), closeDialogs(parent, what));
}

// The agent is consulted only while a foreign program holds the terminal, so agent information
// that remains after the shell has its prompt back does not make a pane busy.
bool TerminalWindowController::closeWouldEndWork(const Pane& pane) {
    panes::PaneForeground foreground{.foreignProgram = foreignForeground(pane)};
    const PaneAgentPresenter* agent = pane.agent();
    if (foreground.foreignProgram && agent && agent->agentInfo()) {
        foreground.agentDetected = true;
        foreground.agentActivity = agent->presentation().activity();
    }
    return panes::isBusyForClose(foreground);
}

bool TerminalWindowController::isSafeSSHDestination(const std::string& destination) {
    return CommandSafety::isSafeSSHDestination(destination);
}

}  // namespace tarnwick
