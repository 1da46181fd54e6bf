/*
 * Asks the user's login shell for its PATH and merges the answer with a base PATH and some
 * standard folders into the PATH for child programs. queryLoginShell spawns the shell, reads its
 * output against a deadline and reaps it; the cache lets one caller run that query while others
 * wait on a condition variable for the shared answer. childPath does the merging, and environment
 * puts the result into a variable map. When base::searchPathOnly() is true, these callers leave
 * the shell out and keep the PATH they were given.
 */
#include "Tarnwick/Core/Launch/LoginShellPath.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "TarnwickBase/ProgramSearch.h"
#include "TarnwickBase/UniqueFd.h"

extern char** environ;

namespace tarnwick {

namespace {

using Clock = std::chrono::steady_clock;
using tarnwick::base::UniqueFd;

// Compared with the end of a PATH entry, so the folder is dropped wherever its parent lies.
constexpr std::string_view shimSuffix = "/tarnwick/codex-shim/bin";

std::string trimmed(std::string_view s, std::string_view blanks) {
    const auto begin = s.find_first_not_of(blanks);
    if (begin == std::string_view::npos) return {};
    const auto end = s.find_last_not_of(blanks);
    return std::string(s.substr(begin, end - begin + 1));
}

// Empty fields are dropped: "/a::/b:" gives "/a" and "/b". In a PATH an empty field would mean the
// current directory.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto colon = path.find(':', start);
        const auto end = colon == std::string::npos ? path.size() : colon;
        if (end > start) parts.push_back(path.substr(start, end - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return parts;
}

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The status stays -1 when waitpid fails; a shell ended by SIGKILL (9) gives 137.
struct Finished {
    int status = -1;  // exit status, or 128 + signal
};

// Waits for the shell; at `killAt` its whole process group gets SIGKILL.
Finished reap(pid_t pid, Clock::time_point killAt) {
    int raw = 0;
    bool killed = false;
    for (;;) {
        // Polls until the kill, then blocks: after SIGKILL the shell is bound to end, so there is
        // nothing left to time.
        const pid_t r = ::waitpid(pid, &raw, killed ? 0 : WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return {};
        if (Clock::now() >= killAt) {
            ::kill(-pid, SIGKILL);
            killed = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (WIFEXITED(raw)) return {WEXITSTATUS(raw)};
    if (WIFSIGNALED(raw)) return {128 + WTERMSIG(raw)};
    return {};
}

// The lambda calls userShell() when the query runs, not when the cache is built.
LoginShellPath::Cache& sharedCache() {
    // Never destroyed: a warming worker may still be running at exit.
    static auto* cache = new LoginShellPath::Cache(
        [](std::chrono::milliseconds timeout) { return LoginShellPath::queryLoginShell(userShell(), timeout); });
    return *cache;
}

}  // namespace

// fish holds PATH as a list, so it is joined with colons there. The choice goes by the last path
// component: "/usr/bin/fish" counts as fish.
std::vector<std::string> LoginShellPath::queryArguments(const std::string& shell) {
    if (baseName(shell) == "fish") return {"-lc", "string join : $PATH"};
    return {"-lc", "printf %s \"$PATH\""};
}

// Blocks the calling thread for about `timeout` plus killGrace at worst. A failed start, a
// timeout, a non-zero exit and an unusable answer all return nothing.
std::optional<std::string> LoginShellPath::queryLoginShell(const std::string& shell,
                                                           std::chrono::milliseconds timeout) {
    int fds[2];
    // Close-on-exec keeps both ends out of other programs spawned meanwhile; the dup2 below gives
    // the shell a stdout copy without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        TWDebugLog::log("loginShellPath: " + shell + " 起動失敗 " + std::strerror(errno));
        return std::nullopt;
    }
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so the timeout also ends what the profile started.
    posix_spawnattr_setpgroup(&attr, 0);
    // The application ignores SIGPIPE; the shell must not inherit that.
    sigset_t defaults, empty;
    // Ignored signals stay ignored across exec, and the calling thread's blocked signals are
    // inherited too. The defaults and the empty mask undo both, so the SIGTERM sent at the timeout
    // can take effect.
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> args = queryArguments(shell);
    args.insert(args.begin(), shell);
    // These pointers lead into the strings of `args`, which must stay unchanged until the spawn
    // has returned.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn returns its error instead of setting errno, hence strerror(err) below.
    const int err = ::posix_spawn(&pid, shell.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // Our copy of the write end must go, or the read below would never see end of file.
    writeEnd.reset();
    if (err != 0) {
        TWDebugLog::log("loginShellPath: " + shell + " 起動失敗 " + std::strerror(err));
        return std::nullopt;
    }

    const auto deadline = Clock::now() + timeout;
    std::string output;
    bool timedOut = false;
    for (;;) {
        // The cast cuts fractions: 12.7 ms left becomes 12, and the + 1 in poll makes it 13, so
        // the wait does not end just short of the deadline and spin.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(readEnd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // End of file comes only when every copy of the write end is closed, including those held
        // by programs the profile started in the background.
        if (n <= 0) break;
        // Beyond the bound the answer is rejected anyway; keep draining so
        // the shell is not stuck on a full pipe.
        if (output.size() < maxOutputBytes + 1)
            output.append(chunk, std::min<std::size_t>(n, maxOutputBytes + 1 - output.size()));
    }
    // The shell leads its own group, so its pid is also the group id and the negative value
    // reaches the whole group.
    if (timedOut) ::kill(-pid, SIGTERM);
    // After a timeout the grace counts from now. Otherwise the shell may use the rest of its time:
    // with a timeout of 5000 ms and output ending at 200 ms, it is killed only about 5500 ms after
    // the deadline was set.
    const Finished finished = reap(pid, (timedOut ? Clock::now() : deadline) + killGrace);
    if (timedOut) ::kill(-pid, SIGKILL);  // whatever the profile left behind

    // One byte over the bound marks an overlong answer; it becomes empty text and so fails the "/"
    // test below.
    const std::string text = output.size() > maxOutputBytes ? std::string() : trimmed(output, " \t\r\n\v\f");
    if (!timedOut && finished.status == 0 && text.find('/') != std::string::npos &&
        text.find('\n') == std::string::npos) {
        std::size_t dirs = 0;
        for (const auto& c : components(text))
            if (!c.empty()) ++dirs;
        TWDebugLog::log("loginShellPath: " + shell + " → " + std::to_string(dirs) + " dirs");
        return text;
    }
    TWDebugLog::log("loginShellPath: 取得失敗 shell=" + shell + " exit=" + std::to_string(finished.status) +
                    " out=" + text.substr(0, 80));
    return std::nullopt;
}

// The state is shared because a detached worker may outlive the cache object.
LoginShellPath::Cache::Cache(Query query) : state_(std::make_shared<State>()) { state_->query = std::move(query); }

// Only the caller that moved the phase from notAsked to running may come here. The query runs
// without the lock, so others can reach the wait; answer and phase then change together under it.
void LoginShellPath::Cache::run(const std::shared_ptr<State>& state, std::chrono::milliseconds timeout) {
    auto answer = state->query(timeout);
    std::lock_guard guard(state->lock);
    state->answer = std::move(answer);
    state->phase = State::Phase::answered;
    state->done.notify_all();
}

std::optional<std::string> LoginShellPath::Cache::get(std::chrono::milliseconds timeout) {
    std::unique_lock guard(state_->lock);
    if (state_->phase == State::Phase::notAsked) {
        // Marked before unlocking, so a second caller arriving during the query waits instead of
        // starting another. That caller's own timeout has no effect.
        state_->phase = State::Phase::running;
        guard.unlock();
        run(state_, timeout);
        guard.lock();
    }
    // A query already running is bounded by its own timeout.
    state_->done.wait(guard, [&] { return state_->phase == State::Phase::answered; });
    return state_->answer;
}

void LoginShellPath::Cache::warm(std::chrono::milliseconds timeout) {
    {
        std::lock_guard guard(state_->lock);
        if (state_->phase != State::Phase::notAsked) return;
        state_->phase = State::Phase::running;
    }
    std::thread([state = state_, timeout] { run(state, timeout); }).detach();
}

std::optional<std::string> LoginShellPath::loginPath(std::chrono::milliseconds timeout) {
    if (base::searchPathOnly()) return std::nullopt;
    return sharedCache().get(timeout);
}

void LoginShellPath::warmInBackground(std::chrono::milliseconds timeout) { sharedCache().warm(timeout); }

// HOME is read at the first call only; when it is unset the last entry becomes "/.local/bin".
std::vector<std::string> LoginShellPath::standardDirs() {
    static const std::vector<std::string> dirs = [] {
        const char* home = std::getenv("HOME");
        return std::vector<std::string>{"/opt/homebrew/bin", "/usr/local/bin",
                                        std::string(home ? home : "") + "/.local/bin"};
    }();
    return dirs;
}

// Order is precedence and the first occurrence wins: login "/a:/b" with base "/b:/c" gives
// "/a:/b:/c", followed by the standard folders not yet listed.
std::string LoginShellPath::childPath(const std::optional<std::string>& login, const std::optional<std::string>& base) {
    std::vector<std::string> all;
    if (login) all = components(*login);
    if (base)
        for (auto& c : components(*base)) all.push_back(std::move(c));
    for (const auto& c : standardDirs()) all.push_back(c);

    std::vector<std::string> merged;
    for (const auto& raw : all) {
        std::string c = trimmed(raw, " \t");
        if (c.empty()) continue;
        // The size test comes first because the subtraction would wrap around for an entry shorter
        // than the suffix.
        if (c.size() >= shimSuffix.size() &&
            c.compare(c.size() - shimSuffix.size(), shimSuffix.size(), shimSuffix) == 0)
            continue;
        if (std::find(merged.begin(), merged.end(), c) != merged.end()) continue;
        merged.push_back(std::move(c));
    }
    std::string joined;
    for (const auto& c : merged) {
        if (!joined.empty()) joined.push_back(':');
        joined += c;
    }
    return joined;
}

std::string LoginShellPath::childPath() {
    const char* path = std::getenv("PATH");
    if (base::searchPathOnly()) return path ? path : "";
    return childPath(loginPath(), path ? std::optional<std::string>(path) : std::nullopt);
}

EnvironmentMap LoginShellPath::environment(EnvironmentMap base) {
    auto it = base.find("PATH");
    // The parameter does not hide the namespace here, since a name before :: is looked up among
    // namespaces and types only.
    if (base::searchPathOnly()) {
        if (it == base.end()) base["PATH"] = "";
        return base;
    }
    base["PATH"] = childPath(loginPath(), it == base.end() ? std::nullopt : std::optional<std::string>(it->second));
    return base;
}

std::vector<std::string> LoginShellPath::environmentList(const EnvironmentMap& base) {
    // The qualifier is needed: inside the class the plain name finds this member, not the free
    // function.
    return tarnwick::environmentList(environment(base));
}

}  // namespace tarnwick
