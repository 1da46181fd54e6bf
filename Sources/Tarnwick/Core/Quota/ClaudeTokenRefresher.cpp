#include "Tarnwick/Core/Quota/ClaudeTokenRefresher.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QMetaObject>

#include "Tarnwick/Core/Launch/LoginShellPath.h"
#include "Tarnwick/Core/Quota/ClaudeCredentialItems.h"
#include "TarnwickBase/DataFolder.h"
#include "TarnwickBase/ProgramSearch.h"

namespace tarnwick {

namespace {

using Outcome = ClaudeTokenRefresher::Outcome;
using Clock = std::chrono::steady_clock;

constexpr auto pollStep = std::chrono::milliseconds(500);
// The CLI writes the item before it is done with it; give it a moment.
constexpr auto settleAfterChange = std::chrono::milliseconds(1500);

struct Shared {
    std::mutex lock;
    std::function<void(const std::string&)> logger;
    std::map<std::string, std::vector<std::function<void(Outcome)>>> inflight;
};

Shared& shared() {
    static Shared s;
    return s;
}

void log(const std::string& label, const std::string& text) {
    std::function<void(const std::string&)> logger;
    {
        std::lock_guard guard(shared().lock);
        logger = shared().logger;
    }
    if (logger) logger("tokenRefresh(" + label + "): " + text);
}

std::optional<std::string> realPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return std::nullopt;
    return std::string(resolved);
}

bool inside(const std::string& path, const std::string& home) { return path == home || path.rfind(home + "/", 0) == 0; }

// Raw wait status from a waitid answer, as waitpid would have reported it.
int rawStatus(const siginfo_t& info) {
    switch (info.si_code) {
        case CLD_EXITED: return (info.si_status & 0xff) << 8;
        case CLD_KILLED: return info.si_status & 0x7f;
        case CLD_DUMPED: return (info.si_status & 0x7f) | 0x80;
        default: return -1;
    }
}

// One running Claude. It is left a zombie until close(): while unreaped its
// pid, and with it its process group id, cannot name anyone else, so the
// group may still be signalled safely.
class Child {
public:
    Child(pid_t pid, int master) : pid_(pid), master_(master) {
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        int dump = -1;
        if (const char* path = std::getenv("CLAUDE_TOKEN_REFRESH_DUMP"); path && *path)
            dump = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        // The drain owns its own descriptor, so closing ours never races a
        // reused number.
        const int drainFd = ::dup(master_);
        drain_ = std::thread([drain = drainState_, drainFd, dump] {
            pthread_setname_np(pthread_self(), "claude-token-re");
            char buffer[4096];
            while (!drain->stop.load() && drainFd >= 0) {
                pollfd p{.fd = drainFd, .events = POLLIN, .revents = 0};
                const int ready = ::poll(&p, 1, 200);
                if (ready <= 0) continue;
                if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLIN)) break;
                const ssize_t n = ::read(drainFd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                if (dump >= 0) [[maybe_unused]]
                    auto written = ::write(dump, buffer, static_cast<size_t>(n));
            }
            if (dump >= 0) ::close(dump);
            if (drainFd >= 0) ::close(drainFd);
            drain->done.set_value();
        });
    }

    // Exited (not reaped yet)? Records the status.
    bool exited() {
        if (exited_) return true;
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
        if (info.si_pid == 0) return false;
        exited_ = true;
        status_ = rawStatus(info);
        return true;
    }

    int status() const { return status_; }

    void close() {
        if (!exited()) {
            ::kill(-pid_, SIGTERM);
            ::kill(pid_, SIGTERM);
            for (int i = 0; i < 30 && !exited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!exited()) {
                ::kill(-pid_, SIGKILL);
                ::kill(pid_, SIGKILL);
                siginfo_t info{};
                while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
                exited_ = true;
                status_ = rawStatus(info);
            }
        }
        drainState_->stop.store(true);
        auto finished = drainState_->done.get_future();
        if (finished.wait_for(std::chrono::seconds(2)) == std::future_status::ready)
            drain_.join();
        else
            drain_.detach();
        ::close(master_);
        // What the CLI left in its group goes too, while the unreaped leader
        // still holds the group's id; then the leader is reaped.
        ::kill(-pid_, SIGKILL);
        int raw = 0;
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {}
    }

private:
    pid_t pid_;
    int master_;
    bool exited_ = false;
    int status_ = -1;
    // Shared with the drain thread, which may outlive a close that gave up
    // waiting for it.
    struct Drain {
        std::atomic<bool> stop{false};
        std::promise<void> done;
    };
    std::shared_ptr<Drain> drainState_ = std::make_shared<Drain>();
    std::thread drain_;
};

struct Spawned {
    std::unique_ptr<Child> child;
    int error = 0;
};

Spawned spawn(const std::string& exe, const std::string& cwd, const std::vector<std::string>& env) {
    // Everything the child needs is built before the fork: a forked child of
    // a threaded process may only call async-signal-safe functions.
    std::vector<std::string> args{exe, "--strict-mcp-config", "--setting-sources", "local"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envCopy = env;
    std::vector<char*> envp;
    for (auto& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    winsize size{.ws_row = 30, .ws_col = 100, .ws_xpixel = 0, .ws_ypixel = 0};
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return {.child = nullptr, .error = errno};
    if (pid == 0) {
        if (::chdir(cwd.c_str()) == 0) ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return {.child = std::make_unique<Child>(pid, master), .error = 0};
}

class Lease {
public:
    explicit Lease(const std::string& service) {
        std::error_code ignored;
        std::filesystem::create_directories(ClaudeTokenRefresher::leaseDirectory(), ignored);
        fd_ = ::open(ClaudeTokenRefresher::leasePath(service).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
    ~Lease() { release(); }
    // False only when another process holds it; an unopened lease is no lease.
    bool acquire() {
        if (fd_ < 0) return true;
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
        release();
        return false;
    }
    void release() {
        if (fd_ < 0) return;
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

Outcome run(const std::optional<std::string>& configDir, const std::string& service,
            const std::optional<std::string>& folder, double timeoutSeconds) {
    const std::string label =
        configDir ? std::filesystem::path(*configDir).lexically_normal().filename().string() : std::string("既定");
    auto line = [&](const std::string& text) { log(label, text); };
    auto modified = [&] { return ClaudeCredentialItems::modifiedAt(service, folder); };

    const auto before = modified();
    if (!before) {
        line("Keychain 項目が無い — 起動しない");
        return {.kind = Outcome::Kind::launchFailed, .message = "no credentials"};
    }
    const auto start = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };

    Lease lease(service);
    if (!lease.acquire()) {
        line("別プロセスが更新中 — 起動せず項目の更新を待つ");
        while (elapsed() < timeoutSeconds) {
            std::this_thread::sleep_for(pollStep);
            if (auto now = modified(); now && *now != *before) {
                line("別プロセスが更新した");
                return {.kind = Outcome::Kind::refreshed};
            }
        }
        return {.kind = Outcome::Kind::timedOut};
    }

    const std::string home = base::homeFolder();
    // The user's PATH first, as every agent lookup.
    auto exe = ClaudeTokenRefresher::claudeExecutable(LoginShellPath::childPath(), home, !base::searchPathOnly());
    if (!exe) {
        line("claude が見つからない");
        return {.kind = Outcome::Kind::launchFailed, .message = "claude not found"};
    }
    auto scratch = ClaudeTokenRefresher::makeScratchDirectory(home);
    if (!scratch) {
        line("ホーム外の一時ディレクトリが作れない");
        return {.kind = Outcome::Kind::launchFailed, .message = "scratch dir"};
    }
    auto removeScratch = [&] {
        std::error_code ignored;
        std::filesystem::remove_all(*scratch, ignored);
    };
    Spawned spawned = spawn(*exe, *scratch, ClaudeTokenRefresher::environment(configDir));
    if (!spawned.child) {
        line("起動失敗 errno=" + std::to_string(spawned.error));
        removeScratch();
        return {.kind = Outcome::Kind::launchFailed, .message = "forkpty"};
    }
    Child& child = *spawned.child;

    Outcome outcome{.kind = Outcome::Kind::timedOut};
    if (elapsed() < timeoutSeconds) {
        for (;;) {
            std::this_thread::sleep_for(pollStep);
            if (auto now = modified(); now && *now != *before) {
                std::this_thread::sleep_for(settleAfterChange);
                outcome = {.kind = Outcome::Kind::refreshed};
                break;
            }
            if (child.exited()) {
                line("claude が先に終了 status=" + std::to_string(child.status()));
                break;
            }
            if (elapsed() >= timeoutSeconds) break;
        }
    }
    const long seconds = static_cast<long>(elapsed());
    if (outcome.kind == Outcome::Kind::refreshed)
        line("トークン更新 " + std::to_string(seconds) + "s");
    else
        line(std::to_string(seconds) + "s 待っても項目が動かず — 打ち切り");
    child.close();
    removeScratch();
    lease.release();
    return outcome;
}

}  // namespace

std::string ClaudeTokenRefresher::Outcome::text() const {
    switch (kind) {
        case Kind::refreshed: return "refreshed";
        case Kind::timedOut: return "timedOut";
        case Kind::launchFailed: return "launchFailed(" + message + ")";
    }
    return "timedOut";
}

void ClaudeTokenRefresher::setLogger(std::function<void(const std::string&)> logger) {
    std::lock_guard guard(shared().lock);
    shared().logger = std::move(logger);
}

std::string ClaudeTokenRefresher::leaseDirectory() { return base::dataHome() + "/harborlight/token-refresh"; }

std::string ClaudeTokenRefresher::leasePath(const std::string& service) {
    std::string name;
    for (unsigned char c : service) name += (std::isalnum(c) || c == '-' || c >= 0x80) ? static_cast<char>(c) : '_';
    return leaseDirectory() + "/" + name + ".lock";
}

std::optional<std::string> ClaudeTokenRefresher::claudeExecutable(const std::string& pathVariable,
                                                                  const std::string& home, bool installFolders) {
    std::vector<std::string> folders;
    std::size_t from = 0;
    while (from <= pathVariable.size()) {
        const std::size_t colon = pathVariable.find(':', from);
        const std::string part =
            pathVariable.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        if (!part.empty() && part.front() == '/') folders.push_back(part);
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    if (installFolders) {
        folders.push_back(home + "/.local/bin");
        folders.push_back("/opt/homebrew/bin");
        folders.push_back("/usr/local/bin");
        folders.push_back(home + "/.claude/local");
    }
    for (const auto& folder : folders) {
        const std::string candidate = folder + "/claude";
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> ClaudeTokenRefresher::environment(const std::optional<std::string>& configDir) {
    static constexpr const char* copied[] = {
        "HOME",       "USER",        "LOGNAME",    "PATH",          "LANG",         "LC_ALL",
        "TMPDIR",     "SHELL",       "HTTP_PROXY", "HTTPS_PROXY",   "NO_PROXY",     "ALL_PROXY",
        "http_proxy", "https_proxy", "no_proxy",   "SSL_CERT_FILE", "SSL_CERT_DIR", "NODE_EXTRA_CA_CERTS"};
    std::map<std::string, std::string> values;
    for (const char* name : copied)
        if (const char* value = std::getenv(name); value && *value) values[name] = value;
    if (!values.count("HOME")) values["HOME"] = base::homeFolder();
    if (!values.count("PATH")) values["PATH"] = "/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    values["TERM"] = "xterm-256color";
    values["TARNWICK_HOOK_DISABLE"] = "1";
    values["HARBORLIGHT_DISABLE"] = "1";
    if (configDir) values["CLAUDE_CONFIG_DIR"] = *configDir;
    std::vector<std::string> out;
    for (const auto& [name, value] : values) out.push_back(name + "=" + value);
    return out;
}

std::optional<std::string> ClaudeTokenRefresher::makeScratchDirectory(const std::string& home) {
    const std::string realHome = realPath(home).value_or(home);
    std::vector<std::string> candidates;
    const char* tmp = std::getenv("TMPDIR");
    candidates.push_back(tmp && *tmp ? tmp : "/tmp");
    candidates.push_back("/tmp");
    for (const auto& candidate : candidates) {
        auto resolved = realPath(candidate);
        if (!resolved || inside(*resolved, realHome)) continue;
        std::string pattern = *resolved + "/claude-token-refresh.XXXXXX";
        if (!::mkdtemp(pattern.data())) continue;
        auto made = realPath(pattern);
        if (!made || inside(*made, realHome)) {
            ::rmdir(pattern.c_str());
            continue;
        }
        return made;
    }
    return std::nullopt;
}

void ClaudeTokenRefresher::refresh(const std::optional<std::string>& configDir, const std::string& service,
                                   double timeoutSeconds, std::function<void(Outcome)> done) {
    {
        std::lock_guard guard(shared().lock);
        auto running = shared().inflight.find(service);
        if (running != shared().inflight.end()) {
            running->second.push_back(std::move(done));
            return;
        }
        shared().inflight[service].push_back(std::move(done));
    }
    // The folder lookup reads the account registry: main thread, before the run.
    const std::optional<std::string> folder = configDir ? configDir : ClaudeCredentialItems::folderFor(service);
    std::thread([configDir, service, folder, timeoutSeconds] {
        pthread_setname_np(pthread_self(), "claude-token-re");
        const Outcome outcome = run(configDir, service, folder, timeoutSeconds);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [service, outcome] {
                std::vector<std::function<void(Outcome)>> waiting;
                {
                    std::lock_guard guard(shared().lock);
                    auto entry = shared().inflight.find(service);
                    if (entry != shared().inflight.end()) {
                        waiting = std::move(entry->second);
                        shared().inflight.erase(entry);
                    }
                }
                for (auto& callback : waiting) callback(outcome);
            },
            Qt::QueuedConnection);
    }).detach();
}

}  // namespace tarnwick
