#pragma once
// The PATH the user's login shell sets up, asked once per process, and the
// PATH given to the programs the application spawns: the login shell's
// folders, then the application's own PATH, then a few standard folders,
// without duplicates and never the application's Codex shim folder.
//
// The shell may take seconds (a slow profile), so the launch warms the
// answer on a worker; a caller that comes first, or meanwhile, waits for
// that one query: the shell is never run twice.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/Launch/LaunchEnvironment.h"

namespace tarnwick {

class LoginShellPath {
public:
    LoginShellPath() = delete;

    static constexpr std::chrono::milliseconds defaultTimeout{5000};
    // A PATH is a few KiB; more is a profile printing something else, and
    // reading it all would only grow a buffer.
    static constexpr std::size_t maxOutputBytes = 64 * 1024;
    // After the timeout the shell's process group gets SIGTERM, and SIGKILL
    // when it is still there after this.
    static constexpr std::chrono::milliseconds killGrace{500};

    // The login shell's PATH, or nothing when the shell failed; asked once.
    static std::optional<std::string> loginPath(std::chrono::milliseconds timeout = defaultTimeout);
    // Starts the one query on a worker thread unless it was asked already.
    static void warmInBackground(std::chrono::milliseconds timeout = defaultTimeout);

    static std::string childPath(const std::optional<std::string>& login, const std::optional<std::string>& base);
    static std::string childPath();
    // A copy of `base` whose PATH is the merged PATH (always set).
    static EnvironmentMap environment(EnvironmentMap base);
    static std::vector<std::string> environmentList(const EnvironmentMap& base);

    static std::vector<std::string> standardDirs();

    // The arguments after the shell: fish has its own way of joining PATH.
    static std::vector<std::string> queryArguments(const std::string& shell);
    // Runs `shell` as a login shell once and judges what it prints: exit 0,
    // a "/" somewhere and no line feed (a profile's banner would add one).
    static std::optional<std::string> queryLoginShell(const std::string& shell, std::chrono::milliseconds timeout);

    // The once-only answer. A failure is kept too.
    class Cache {
    public:
        using Query = std::function<std::optional<std::string>(std::chrono::milliseconds)>;
        explicit Cache(Query query);
        std::optional<std::string> get(std::chrono::milliseconds timeout);
        void warm(std::chrono::milliseconds timeout);

    private:
        struct State {
            std::mutex lock;
            std::condition_variable done;
            enum class Phase { notAsked, running, answered } phase = Phase::notAsked;
            std::optional<std::string> answer;
            Query query;
        };
        static void run(const std::shared_ptr<State>& state, std::chrono::milliseconds timeout);
        std::shared_ptr<State> state_;
    };
};

}  // namespace tarnwick
