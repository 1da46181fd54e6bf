#pragma once
// Desktop notifications for panes: a program's own notice (OSC 9 / 777) and
// the bell of a pane where an agent runs. Nothing for a pane the user looks
// at, at most one per pane every 2 s, a bell right after a program's notice
// merged into it, and one notification per pane (a new one replaces the
// old). Where notifications cannot be shown, the pane's window asks for
// attention instead. Main thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <QObject>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/Notify/NotificationCenter.h"

namespace tarnwick {

class Notifier : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    // One notification per pane within this time.
    static constexpr std::chrono::milliseconds postInterval{2000};
    // A bell this soon after the pane's own notice belongs to it.
    static constexpr std::chrono::milliseconds bellMergeWindow{1500};
    // Agents ring before they print their last words; the notice waits.
    static constexpr std::chrono::milliseconds bellDelay{700};

    struct Hooks {
        std::function<Clock::time_point()> now;
        // Runs `task` after `delay` on the main thread.
        std::function<void(std::chrono::milliseconds delay, std::function<void()> task)> after;
        // The "agentNotifications" setting.
        std::function<bool()> enabled;
        // Bounces the pane's window once (notifications unavailable).
        std::function<void(const std::string& paneID)> requestAttention;
    };

    // The application's notifier: the desktop's server, the real clock,
    // timers and setting; `requestAttention` is set by the window side.
    static Notifier& shared();

    Notifier(std::shared_ptr<NotificationCenter> center, Hooks hooks);

    NotificationCenter& center() const { return *center_; }
    Hooks& hooks() { return hooks_; }

    // A program's notice. The pane's notice time is stamped first, so a
    // bell that follows stays silent even when this one is not shown.
    void post(const std::string& paneID, const std::string& paneTitle, std::optional<AgentKind> agent,
              const std::optional<std::string>& title, const std::string& body, bool looking);
    // A bell in a pane with an agent; handled `bellDelay` later.
    void postBell(const std::string& paneID, const std::string& paneTitle, std::optional<AgentKind> agent,
                  bool looking);

    // "Claude Code — build" for an agent's pane, else the pane title.
    static std::string agentTitle(const std::string& paneTitle, std::optional<AgentKind> agent);
    static std::string identifier(const std::string& paneID) { return "tarnwick-pane-" + paneID; }

private:
    void handleBell(const std::string& paneID, const std::string& paneTitle, std::optional<AgentKind> agent,
                    bool looking);
    // The rate limit; stamps the post time when it lets one through.
    bool admit(const std::string& paneID);
    void deliver(NotificationRequest request);

    std::shared_ptr<NotificationCenter> center_;
    Hooks hooks_;
    // One entry per pane that ever notified; never pruned (a few bytes each).
    std::unordered_map<std::string, Clock::time_point> lastPost_, lastOsc_;
};

}  // namespace tarnwick
