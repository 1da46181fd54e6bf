#pragma once
// One child of the natural-language path (a local agent, or the login shell
// that finds one): its standard output read in chunks, its standard error
// drained and dropped, nothing on its input. It runs in a process group of
// its own, so ending it also ends the tools it started. The run's thread
// calls wait(); any thread may call requestStop().

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickBase/UniqueFd.h"

namespace tarnwick {

class LocalAgentProcess {
public:
    using Clock = std::chrono::steady_clock;

    struct Spec {
        std::string program;  // absolute path
        std::vector<std::string> arguments;
        std::string cwd;
        std::vector<std::string> environment;  // "NAME=value"
    };

    struct Outcome {
        // The exit status, or the number of the signal that ended the child.
        int status = -1;
        bool signalled = false;
        bool timedOut = false;
        bool stopped = false;  // requestStop() ended it
    };

    // After SIGTERM a child that is still there after this gets SIGKILL.
    static constexpr std::chrono::milliseconds killGrace{2000};
    // Read from standard output once the child has exited: what is left in
    // the pipe, bounded in case a tool it started keeps writing.
    static constexpr std::size_t maxRestBytes = 1024 * 1024;

    // Made before launching, so a stop asked between the two is not lost.
    LocalAgentProcess();
    ~LocalAgentProcess();
    LocalAgentProcess(const LocalAgentProcess&) = delete;
    LocalAgentProcess& operator=(const LocalAgentProcess&) = delete;

    // Starts the child; the error text when it cannot be started.
    std::optional<std::string> launch(const Spec& spec);
    // Until the child exits, is stopped or `deadline` passes (then SIGTERM
    // to its group): each chunk of standard output goes to `onChunk`, with
    // what is left in the pipe after the exit.
    Outcome wait(const std::function<void(std::string_view)>& onChunk, Clock::time_point deadline);
    void requestStop();

    pid_t pid() const { return pid_; }

private:
    void terminateGroup();

    pid_t pid_ = -1;
    base::UniqueFd out_, err_, exited_, wake_;
    std::atomic<bool> stopAsked_{false};
};

}  // namespace tarnwick
