// Attention: a program's notice or an agent's bell becomes a desktop
// notification, and a finished command or an agent's call in a pane the user
// is not looking at marks it (and its sidebar rows) unseen until its tab is
// shown in the active window.

#include "Tarnwick/UI/Panes/PaneAttention.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QGuiApplication>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Notify/Notifier.h"
#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/Splits/WindowHost.h"

namespace tarnwick {

namespace {

// How long the window asks for attention.
constexpr int attentionMs = 1000;

struct Found {
    TabHost* controller = nullptr;
    int tab = -1;
    Pane* pane = nullptr;
};

Found findPane(const std::string& paneID) {
    WindowHost* delegate = WindowHost::shared();
    if (!delegate || paneID.empty()) return {};
    for (TabHost* c : delegate->tabHosts()) {
        const auto& tabs = c->sessions();
        for (int i = 0; i < static_cast<int>(tabs.size()); ++i)
            for (const auto& p : tabs[static_cast<std::size_t>(i)]->panes)
                if (p->dragID() == paneID) return {c, i, p.get()};
    }
    return {};
}

bool applicationActive() { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

// Sets the pane's mark and the info texts; the sidebar shows them. A new
// mark reaches the notch companion and a remote viewer at once.
void markUnseen(Session& session, Pane& pane, const std::string& info) {
    const bool wasUnseen = !pane.markUnseen(info);
    session.lastCompletionInfo = info;
    TWDebugLog::log("attention: pane=" + pane.dragID() + " unseen: " + info);
    if (!wasUnseen) SessionPool::shared().notifyShownStateChanged();
    if (TabHost* host = TabHost::of(session)) host->sidebarNeedsReload();
}

}  // namespace

namespace attention {

bool isLooking(const QWidget* view) {
    if (!view || !applicationActive()) return false;
    const QWidget* window = view->window();
    if (!window || !window->isActiveWindow()) return false;
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == view || view->isAncestorOf(focus));
}

Notifier& notifier() {
    Notifier& n = Notifier::shared();
    if (!n.center().onActivated) {
        n.center().onActivated = [](const std::string& paneID) { bringPaneForward(paneID); };
        n.hooks().requestAttention = [](const std::string& paneID) { requestAttention(paneID); };
    }
    return n;
}

bool bringPaneForward(const std::string& paneID) {
    const Found found = findPane(paneID);
    if (!found.controller || !found.controller->window()) {
        // Only the activation happens for a pane that is gone.
        if (WindowHost* d = WindowHost::shared(); d && !d->tabHosts().empty())
            if (QWidget* w = d->tabHosts().front()->window()) w->activateWindow();
        return false;
    }
    QWidget* window = found.controller->window();
    window->show();
    window->raise();
    window->activateWindow();
    found.controller->selectSession(found.tab);
    return true;
}

void requestAttention(const std::string& paneID) {
    const Found found = findPane(paneID);
    if (found.controller && found.controller->window()) QApplication::alert(found.controller->window(), attentionMs);
}

}  // namespace attention

// --- Pane

bool Pane::markUnseen(std::string info) {
    attentionInfo_ = std::move(info);
    return !std::exchange(unseenOutput_, true);
}

bool Pane::markSeen() { return std::exchange(unseenOutput_, false); }

// --- Session

bool Session::isLookedAt() const {
    TabHost* host = TabHost::of(*this);
    if (!host || host->activeSession() != this || !applicationActive()) return false;
    const QWidget* window = host->window();
    return window && window->isActiveWindow();
}

void Session::commandFinished(Pane& pane, double seconds, const std::optional<std::string>& typedCommand) {
    if (!AppSettings::notifyCompletion() || isLookedAt()) return;
    const std::string label = panes::sanitizedTitle(typedCommand.value_or(pane.displayTitle()));
    const auto whole = static_cast<std::int64_t>(seconds);
    markUnseen(*this, pane, L10n::shared().format("agent.completedIn", {label, whole}));
    TabHost* host = TabHost::of(*this);
    if (!applicationActive() && host && host->window()) QApplication::alert(host->window(), attentionMs);
}

void Session::noteAgentAttention(const std::string& info, Pane& pane) {
    if (!isLookedAt()) markUnseen(*this, pane, info);
}

void Session::markSeen() {
    bool cleared = false;
    for (const auto& p : panes) cleared |= p->markSeen();
    if (cleared) SessionPool::shared().notifyShownStateChanged();
}

}  // namespace tarnwick
