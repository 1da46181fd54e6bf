/*
 * Decides which pane events become notifications. Explicit messages enter through post and bells
 * through postBell, which waits so that a message from the same pane can take the bell's place.
 * Both then pass the same per-pane rate limit in admit and end in deliver, which falls back to the
 * attention hook when the center cannot show the request.
 */
#include "Tarnwick/Core/Notify/Notifier.h"

#include <QPointer>
#include <QTimer>

#include "Tarnwick/Core/AgentState/PaneAgentPresentation.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Notify/DesktopNotificationCenter.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"

namespace tarnwick {

Notifier& Notifier::shared() {
    // The instance is created on first use and not deleted, so its pending timers always find it
    // alive.
    static Notifier* instance = [] {
        Hooks hooks;
        hooks.now = [] { return Clock::now(); };
        hooks.after = [](std::chrono::milliseconds delay, std::function<void()> task) {
            QTimer::singleShot(delay, std::move(task));
        };
        hooks.enabled = [] { return AppSettings::agentNotifications(); };
        hooks.requestAttention = [](const std::string&) {};
        return new Notifier(std::make_shared<DesktopNotificationCenter>(), std::move(hooks));
    }();
    return *instance;
}

Notifier::Notifier(std::shared_ptr<NotificationCenter> center, Hooks hooks)
    : center_(std::move(center)), hooks_(std::move(hooks)) {}

std::string Notifier::agentTitle(const std::string& paneTitle, std::optional<AgentKind> agent) {
    if (!agent) return paneTitle;
    return std::string(agentDisplayName(*agent)) + " \u2014 " + paneTitle;
}

// Takes the pane's slot when it returns true, so call it last, after the checks that may drop the
// event. A dropped post does not move the mark: with a 2 s interval and posts at 0, 1.5 and 2.1 s,
// the third is admitted.
bool Notifier::admit(const std::string& paneID) {
    const Clock::time_point now = hooks_.now();
    if (auto it = lastPost_.find(paneID); it != lastPost_.end() && now - it->second < postInterval) {
        TWDebugLog::log("notify: pane=" + paneID + " within 2 s of the last, dropped");
        return false;
    }
    lastPost_[paneID] = now;
    return true;
}

void Notifier::post(const std::string& paneID, const std::string& paneTitle, std::optional<AgentKind> agent,
                    const std::optional<std::string>& title, const std::string& body, bool looking) {
    // Recorded before any check, so a bell close to this message is dropped even if the message
    // itself is not shown.
    lastOsc_[paneID] = hooks_.now();
    if (!hooks_.enabled() || looking) return;
    if (!admit(paneID)) return;
    NotificationRequest request;
    request.identifier = identifier(paneID);
    request.paneID = paneID;
    request.body = body;
    // An empty title counts as none. With a real one the pane title moves to the subtitle, and the
    // agent's name is not used.
    if (title && !title->empty()) {
        request.title = *title;
        request.subtitle = paneTitle;
    } else {
        request.title = agentTitle(paneTitle, agent);
    }
    deliver(std::move(request));
}

void Notifier::postBell(const std::string& paneID, const std::string& paneTitle, std::optional<AgentKind> agent,
                        bool looking) {
    QPointer<Notifier> weak(this);
    // `looking` is the value from when the bell rang, while the enabled setting is read after the
    // delay.
    hooks_.after(bellDelay, [weak, paneID, paneTitle, agent, looking] {
        if (weak) weak->handleBell(paneID, paneTitle, agent, looking);
    });
}

void Notifier::handleBell(const std::string& paneID, const std::string& paneTitle, std::optional<AgentKind> agent,
                          bool looking) {
    // The message may have come before the bell or during its delay; both leave a recent enough
    // mark in lastOsc_.
    if (auto it = lastOsc_.find(paneID); it != lastOsc_.end() && hooks_.now() - it->second < bellMergeWindow) return;
    if (!hooks_.enabled() || looking) return;
    if (!admit(paneID)) return;
    deliver({.identifier = identifier(paneID),
             .paneID = paneID,
             .title = agentTitle(paneTitle, agent),
             .subtitle = std::nullopt,
             .body = L10n::shared().string("agent.doneOrWaiting")});
}

void Notifier::deliver(NotificationRequest request) {
    QPointer<Notifier> weak(this);
    const std::string paneID = request.paneID;
    // The center is shared and may outlive the notifier, hence the weak pointer. A refused request
    // has already used the pane's slot in admit.
    center_->add(request, [weak, paneID] {
        if (!weak) return;
        TWDebugLog::log("notify: pane=" + paneID + " not shown, asking for attention");
        if (weak->hooks_.requestAttention) weak->hooks_.requestAttention(paneID);
    });
}

}  // namespace tarnwick
