#pragma once
// Codex makes model requests of its own beside the user's turn (the
// thread's title), and their Stop hooks can come while the turn still waits
// for the user's approval: taken as the turn's end, they cleared the
// pane's approval before its chips showed. This remembers, per pane, the
// turn whose approval is outstanding and sets aside a Stop of another turn
// (another session, or another turn id where both carry one). Main thread;
// no Qt.

#include <cstddef>
#include <map>
#include <string>

#include "TarnwickHookProto/HookEvent.h"

namespace tarnwick {

class CodexApprovalGuard {
public:
    // An approval this old no longer holds anything back (the activity
    // decision drops it at the same age).
    static constexpr double holdSeconds = 300;
    // Past this many panes remembered, stale ones are dropped.
    static constexpr std::size_t pruneAbove = 64;

    struct Verdict {
        bool deliver = true;
        // The outstanding approval's turn, when a Stop was set aside.
        std::string heldTurn;
    };

    // Notes one event routed to the pane `paneKey` and says whether the
    // pane's turn state should see it.
    Verdict admit(const std::string& paneKey, const HookEvent& event);

private:
    struct Outstanding {
        std::string session;
        std::string turn;  // empty when the request carried none
        double since = 0;
        // What is unknown on either side does not tell them apart.
        bool sameSession(const HookEvent& event) const;
        bool sameTurn(const HookEvent& event) const;
    };
    std::map<std::string, Outstanding> byPane_;
};

}  // namespace tarnwick
