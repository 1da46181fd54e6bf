#pragma once
// The git state of a pane's folder, asked off the main thread. The folder is
// whatever a program in the pane reported, so git runs with fsmonitor off,
// no optional locks, no prompt and a time limit per call. One query per pane
// runs at a time; while it runs only the newest folder asked waits, so a
// loop of `cd` cannot pile up git processes.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Tarnwick/Core/Panes/PaneText.h"

namespace tarnwick::panes {

// Longest one git call may take before it is killed.
inline constexpr int gitCallTimeoutMs = 5000;

struct BranchResult {
    BranchState state;
    std::optional<std::string> root;
};

// Runs the git calls for `cwd` and blocks until they end (a worker thread).
BranchResult queryGitBranch(const std::string& cwd, const std::string& git = "/usr/bin/git");

// The argument lists of the calls, each after "git"; tests read them.
std::vector<std::string> gitArguments(const std::string& cwd, std::initializer_list<const char*> call);

class BranchQueue {
public:
    using Finish = std::function<void(BranchResult)>;
    // Starts a query for `cwd` and calls `finish` on the main thread.
    using Runner = std::function<void(const std::string& cwd, Finish finish)>;
    using Done = std::function<void(const std::string& cwd, const BranchResult& result)>;

    explicit BranchQueue(Done done, Runner runner = threadRunner());
    ~BranchQueue();

    void request(const std::string& cwd);
    bool running() const { return running_; }
    const std::optional<std::string>& waiting() const { return waiting_; }

    // Runs the query on a detached thread and hands the result to the main
    // thread's event loop.
    static Runner threadRunner();

private:
    void start(const std::string& cwd);

    Done done_;
    Runner runner_;
    bool running_ = false;
    std::optional<std::string> waiting_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnwick::panes
