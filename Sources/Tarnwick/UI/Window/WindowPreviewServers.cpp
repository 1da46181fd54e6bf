// The window's dev-server scanner: it asks for the foreground jobs of the
// window's terminals and hands the ports found to their panes' preview chips.
#include <termios.h>
#include <unistd.h>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/Core/DevServer/DevServerScanner.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneHeaderChips.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Terminal/EngineViewOf.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

void TerminalWindowController::startDevServerScanner() {
    devScanner_ = std::make_unique<DevServerScanner>();
    QPointer<TerminalWindowController> weak(this);
    devScanner_->enabled = [] { return AppSettings::builtinBrowser() && AppSettings::devPreviewChip(); };
    devScanner_->targetsProvider = [weak] {
        return weak ? weak->devServerTargets() : std::vector<DevServerScanner::Target>{};
    };
    devScanner_->onUpdate = [weak](const std::string& paneID, const std::vector<std::uint16_t>& ports) {
        if (weak) weak->previewServersFound(paneID, ports);
    };
    devScanner_->start();
}

std::vector<DevServerScanner::Target> TerminalWindowController::devServerTargets() const {
    std::vector<DevServerScanner::Target> out;
    for (const auto& s : sessions_)
        for (const auto& p : s->panes) {
            const auto* view = engineView(TerminalPaneBody::viewOf(*p));
            if (s->signIn || !view || p->isShutDown()) continue;
            const auto& connection = view->connection();
            const int fd = connection.masterFD();
            const pid_t shell = connection.programPid();
            if (fd < 0 || shell < 1) continue;
            // Only a foreground job is scanned, never the shell itself.
            const pid_t foreground = tcgetpgrp(fd);
            if (foreground < 1 || foreground == shell) continue;
            out.push_back({p->dragID(), shell});
        }
    return out;
}

void TerminalWindowController::previewServersFound(const std::string& paneID, const std::vector<std::uint16_t>& ports) {
    for (const auto& s : sessions_)
        for (const auto& p : s->panes)
            if (p->dragID() == paneID) {
                p->chips().setPreviewServers(ports);
                return;
            }
}

}  // namespace tarnwick
