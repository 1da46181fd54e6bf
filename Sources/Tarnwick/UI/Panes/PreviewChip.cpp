// A pane's preview-server chip: the window's dev-server scanner reports the
// ports that programs below a pane's foreground job listen on; the pane's
// header shows them as a green chip, and a click offers them for a preview.

#include <termios.h>
#include <unistd.h>

#include <QEvent>
#include <QMenu>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/DevServer/DevServerScanner.h"
#include "Tarnwick/Core/Panes/PaneButtonRules.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Browser/BrowserPaneContent.h"
#include "Tarnwick/UI/Browser/BrowserPaneView.h"
#include "Tarnwick/UI/Browser/BrowserPointing.h"
#include "Tarnwick/UI/Browser/BrowserWebView.h"
#include "Tarnwick/UI/Controls/HeaderChipView.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

namespace {

// One port by number, several by count.
QString previewChipText(const std::vector<std::uint16_t>& ports) {
    if (ports.empty()) return {};
    if (ports.size() == 1) return QStringLiteral("\u25B6 :%1").arg(ports.front());
    return QStringLiteral("\u25B6 %1").arg(ports.size());
}

}  // namespace

// --- Pane

QWidget* Pane::headerWidget() const { return headerTitle_ ? headerTitle_->parentWidget() : nullptr; }

void Pane::setPreviewServers(const std::vector<std::uint16_t>& ports) {
    previewPorts = ports;
    QWidget* header = headerWidget();
    if (ports.empty() || !header) {
        if (header && !broadcastBadge_) header->removeEventFilter(this);
        delete previewChip_;
        return;
    }
    if (!previewChip_) {
        QFont font = header->font();
        font.setPointSizeF(9.5);
        font.setWeight(QFont::DemiBold);
        QColor green(52, 199, 89);
        green.setAlphaF(0.85f);
        previewChip_ = new HeaderChipView(QString(), font, green, 3, header);
        previewChip_->setObjectName(QStringLiteral("previewChip"));
        previewChip_->setToolTip(L10n::shared().text("pointing.previewTooltip"));
        previewChip_->onClick = [weak = QPointer<Pane>(this)] {
            if (weak) weak->previewChipTapped();
        };
        // The chip follows the header's width.
        header->installEventFilter(this);
        previewChip_->show();
    }
    previewChip_->setText(previewChipText(ports));
    updateHeaderChipLayout();
}

void Pane::updateHeaderChipLayout() {
    QWidget* header = headerWidget();
    if (!header) return;
    // The broadcast chip takes the place nearest the buttons; the preview
    // chip sits left of it.
    int trailing = previewChipTrailing;
    if (broadcastBadge_) {
        const QSize size = broadcastBadge_->sizeHint();
        broadcastBadge_->setGeometry(header->width() - trailing - size.width(), (header->height() - size.height()) / 2,
                                     size.width(), size.height());
        broadcastBadge_->raise();
        trailing += size.width() + previewChipGap;
    }
    if (!previewChip_) return;
    const QSize size = previewChip_->sizeHint();
    previewChip_->setGeometry(header->width() - trailing - size.width(), (header->height() - size.height()) / 2,
                              size.width(), size.height());
    previewChip_->raise();
}

bool Pane::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == headerWidget()) updateHeaderChipLayout();
    return QObject::eventFilter(watched, event);
}

void Pane::previewChipTapped() {
    if (!session || !session->controller || previewPorts.empty() || !previewChip_) return;
    if (previewPorts.size() == 1) {
        session->controller->openPreviewBrowser(*this, previewPorts.front());
        return;
    }
    auto* menu = new QMenu(previewChip_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (std::uint16_t port : previewPorts)
        menu->addAction(QStringLiteral("localhost:%1").arg(port), this, [weak = QPointer<Pane>(this), port] {
            if (weak && weak->session && weak->session->controller)
                weak->session->controller->openPreviewBrowser(*weak, port);
        });
    menu->popup(previewChip_->mapToGlobal(QPoint(0, previewChip_->height() + 4)));
}

// --- Window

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
            if (s->signIn || p->content != Pane::Content::terminal || !p->view() || p->isShutDown()) continue;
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
            if (p->content != Pane::Content::browser || p->agentOwned || p->isShutDown()) continue;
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
