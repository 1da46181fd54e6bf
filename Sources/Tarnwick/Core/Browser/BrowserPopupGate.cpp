/*
 * Answers new-window requests, remembering the recent ones from user panes between calls.
 */
#include "Tarnwick/Core/Browser/BrowserPopupGate.h"

namespace tarnwick {

using namespace std::chrono_literals;

BrowserPopupGate::Decision BrowserPopupGate::decide(Clock::time_point now, bool agentOwned, int openTabs,
                                                    std::optional<Clock::time_point> contextMenuClosedAt) {
    if (agentOwned) {
        const bool fromMenu = contextMenuClosedAt && now - *contextMenuClosedAt < 1s;
        return fromMenu && openTabs < maxBrowserTabs ? Decision::newTab : Decision::loadInPlace;
    }
    while (!accepted_.empty() && now - accepted_.front() >= 10s) accepted_.pop_front();
    // After requests at 0, 1 and 2 s, one at 5 s loads in place and is not recorded; at 10 s the
    // first has expired and a request counts again.
    if (accepted_.size() >= 3) return Decision::loadInPlace;
    // A request refused only for the tab limit still counts.
    accepted_.push_back(now);
    return openTabs < maxBrowserTabs ? Decision::newTab : Decision::loadInPlace;
}

}  // namespace tarnwick
