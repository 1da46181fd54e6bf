#pragma once
// What the agent pane runtime reads of its pane's terminal: whether the shell
// holds the foreground, when output last arrived, and the pseudo-terminal's
// line discipline. The pane's terminal view implements it; tests fake it.

#include <chrono>

#include "Tarnwick/Core/TypedLine/PtySnapshot.h"

namespace tarnwick {

class AgentPaneView {
public:
    using Date = std::chrono::system_clock::time_point;
    virtual ~AgentPaneView() = default;

    // The shell's process group is the pseudo-terminal's foreground group.
    virtual bool isShellForeground() const = 0;
    virtual Date lastOutputAt() const = 0;
    // The pseudo-terminal master, negative when the pane has no process.
    virtual int childDescriptor() const = 0;
    // Line discipline and terminal modes read through `childfd`.
    virtual PtySnapshot probePty(int childfd) = 0;
};

}  // namespace tarnwick
