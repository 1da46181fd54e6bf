// The window's dev-server scanner: it asks for the foreground jobs of the
// window's terminals, hands the ports found to their panes' preview chips,
// and opens (or brings forward) the browser pane a chip's click asks for.
#include <termios.h>
#include <unistd.h>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/DevServer/DevServerScanner.h"
#include "Tarnwick/Core/Panes/PaneButtonRules.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Browser/BrowserPaneContent.h"
#include "Tarnwick/UI/Browser/BrowserPaneView.h"
#include "Tarnwick/UI/Browser/BrowserPointing.h"
#include "Tarnwick/UI/Browser/BrowserWebView.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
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
            if (s->signIn || p->content != Pane::Content::terminal || !p->view() || p->isShutDown) continue;
            const auto& process = p->view()->process();
            const int fd = process.childfd();
            const pid_t shell = process.shellPid();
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
                p->setPreviewServers(ports);
                return;
            }
}

void TerminalWindowController::openPreviewBrowser(Pane& from, std::uint16_t port) {
    if (!AppSettings::builtinBrowser()) return;
    // A user's browser pane of this window already on that local port is
    // brought forward; an agent's is never taken over.
    for (std::size_t i = 0; i < sessions_.size(); ++i)
        for (const auto& p : sessions_[i]->panes) {
            if (p->content != Pane::Content::browser || p->agentOwned || p->isShutDown) continue;
            BrowserPaneView* view = browserViewOf(*p);
            if (!view || !view->webView()) continue;
            // The address asked for counts while the page is still loading: a
            // second click right after the first finds the pane it opened.
            const auto url = view->currentURLString();
            if (!url || panes::localPreviewPort(url->toStdString()) != port) continue;
            if (static_cast<int>(i) != activeIndex_) selectSession(static_cast<int>(i));
            pointingFields(*p).pointingOriginID = from.dragID();
            if (QWidget* target = p->focusTarget(); target && target->window()) target->setFocus(Qt::OtherFocusReason);
            TWDebugLog::log("pointing: preview focus port=" + std::to_string(port) + " source=" + from.dragID() +
                            " pane=" + p->dragID());
            return;
        }
    Pane* opened =
        openBrowserPane(*this, from, "http://localhost:" + std::to_string(port) + "/", std::nullopt, false, false);
    if (!opened) return;
    pointingFields(*opened).pointingOriginID = from.dragID();
    TWDebugLog::log("pointing: preview open port=" + std::to_string(port) + " source=" + from.dragID());
}

}  // namespace tarnwick
