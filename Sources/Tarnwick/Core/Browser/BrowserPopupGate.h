#pragma once
// Where a page's request for a new window goes. A user pane takes at most
// three in any ten seconds as tabs (the rest replace the asking page); an
// agent pane takes one only right after a context menu closed, so scripts
// never open tabs there. Both stop at the tab limit.

#include <chrono>
#include <deque>
#include <optional>

namespace tarnwick {

inline constexpr int maxBrowserTabs = 12;

class BrowserPopupGate {
public:
    using Clock = std::chrono::steady_clock;
    enum class Decision { newTab, loadInPlace };

    // `contextMenuClosedAt`: when the asking view's context menu last closed.
    Decision decide(Clock::time_point now, bool agentOwned, int openTabs,
                    std::optional<Clock::time_point> contextMenuClosedAt);

private:
    std::deque<Clock::time_point> accepted_;
};

}  // namespace tarnwick
