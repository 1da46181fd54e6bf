// Asking before panes go away (quitting closes every pane without a keeper)
// and the check of a host handed to ssh. Main thread.
#include <termios.h>
#include <unistd.h>

#include "Tarnwick/Core/Panes/SavedLayout.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Suggest/CommandSafety.h"
#include "Tarnwick/Core/Suggest/TWDebugLog.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneContentRegistry.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/CloseQuestions.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

namespace {

// A program other than the shell holds the terminal's foreground. Facts that
// cannot be read count as idle: they never block a close.
bool runsForegroundProgram(const Pane& pane) {
    if (pane.content != Pane::Content::terminal || !pane.view()) return false;
    const auto& process = pane.view()->process();
    const int fd = process.childfd();
    const pid_t shell = process.shellPid();
    if (fd < 0 || shell <= 0) return false;
    const pid_t group = ::tcgetpgrp(fd);
    return group > 0 && group != shell;
}

}  // namespace

bool TerminalWindowController::confirmClose(const std::vector<std::shared_ptr<Pane>>& panes, const std::string& what,
                                            QWidget* parent) {
    std::vector<panes::ClosingDocument> documents;
    if (!gatherClosingDocuments(panes, documents)) return false;
    std::vector<std::string> busy;
    for (const auto& p : panes)
        if (p && runsForegroundProgram(*p)) busy.push_back(p->displayTitle());
    return panes::decideClose(documents, busy, AppSettings::confirmClose(), closeDialogs(parent, what));
}

bool TerminalWindowController::isSafeSSHDestination(const std::string& destination) {
    return CommandSafety::isSafeSSHDestination(destination);
}

}  // namespace tarnwick
