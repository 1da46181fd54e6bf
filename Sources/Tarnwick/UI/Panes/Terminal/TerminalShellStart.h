#pragma once
// Starting a terminal pane's program: its shell, deferred to the pane's
// first layout in a window (or a second after asking), in a kept session
// (a new one, or the one a restored pane names, attached in the background)
// or as a child of the view's own when keeping is off or the keeper does not
// start; or a command run in place of a shell. Why the last start failed is
// logged and shown in the pane. Main thread.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>

namespace tarnwick {

class Pane;
class SuggestingTerminalView;
class TerminalKeeperSession;

class TerminalShellStart {
public:
    // The deferred start runs at the first layout, or this long after asking.
    static constexpr int spawnFallbackMs = 1000;

    TerminalShellStart(Pane& pane, SuggestingTerminalView* view, TerminalKeeperSession& keeper);

    // The shell and its process name: SHELL, else the passwd entry, else
    // /bin/sh; "-" and the shell's name.
    static std::pair<std::string, std::string> shellCommand();

    // Asks for the shell to start (deferred), in the kept session `keeper`
    // names when it still runs; a second request while one waits is dropped.
    void startShell(std::optional<std::string> currentDirectory, std::optional<std::string> keeper = std::nullopt);
    bool pending() const { return static_cast<bool>(pending_); }
    // Why the last start found no shell or command running; empty once one
    // starts.
    const std::optional<std::string>& startError() const { return startError_; }
    // Runs `argv` (argv[0] first) from `exe` instead of a shell, in `cwd` or
    // home, with the plain terminal environment.
    void startCommand(const std::string& exe, const std::vector<std::string>& argv,
                      std::optional<std::string> cwd = std::nullopt);
    // A kept session could not start or attach: the shell runs here instead.
    void startLocal(const std::string& dir);
    // The pane is closing: a start still waiting is dropped.
    void cancel();

private:
    void startNow(std::optional<std::string> currentDirectory, std::optional<std::string> keeper);
    // A new kept session when keeping is on, else a local shell.
    void startLocalOrNewSession(const std::string& dir);
    // The shell's environment for a new pane (keeper SPAWN or local child).
    std::vector<std::string> shellEnvironment(const std::vector<std::string>& shellAdditions);
    // Records, logs and shows in the pane why `program` did not start.
    void startFailed(const std::string& program, const std::string& reason);

    Pane& pane_;
    QPointer<SuggestingTerminalView> view_;
    TerminalKeeperSession& keeper_;
    std::function<void()> pending_;
    std::optional<std::string> startError_;
};

}  // namespace tarnwick
