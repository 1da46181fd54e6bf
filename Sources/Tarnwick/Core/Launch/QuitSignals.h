#pragma once
// SIGTERM, SIGINT and SIGHUP end the application through its event loop: the
// signal handler only writes a byte to a socket pair, and the loop calls
// `onQuit`, so quitting runs the final steps (kept sessions checkpointed,
// windows saved, shells ended, log flushed) instead of dying inside a
// handler. Install once, on the main thread.

#include <functional>

namespace tarnwick {

class QuitSignals {
public:
    QuitSignals() = delete;
    // False when the socket pair or the handlers cannot be set up.
    static bool install(std::function<void(int signal)> onQuit);
};

}  // namespace tarnwick
