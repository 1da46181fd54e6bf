#pragma once
// After a keeper replay the request that turned bracketed paste on may be
// long gone from the replayed bytes, and a Claude session in front would
// then refuse text typed on the user's behalf. At each foreground sample
// this decides whether to turn the mode on. Main thread.

#include <sys/types.h>

namespace tarnwick::KeeperPasteSeed {

enum class Step {
    wait,     // nothing in front yet, or not a Claude session: ask again later
    settled,  // the program turned the mode on itself
    seed,     // turn it on now
};

// `group` is the terminal's foreground process group (0 or below: none);
// `isClaude` is asked only when it matters.
template <class IsClaude>
Step step(pid_t group, bool bracketedPasteOn, IsClaude&& isClaude) {
    if (group <= 0) return Step::wait;
    if (bracketedPasteOn) return Step::settled;
    return isClaude(group) ? Step::seed : Step::wait;
}

}  // namespace tarnwick::KeeperPasteSeed
