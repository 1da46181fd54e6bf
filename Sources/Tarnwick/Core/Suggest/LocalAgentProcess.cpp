/*
 * Runs one child program in its own process group, hands its standard output to a callback and
 * reports how it ended. launch has to succeed before wait has anything to do; wait then blocks in
 * a poll loop until the child exits, while requestStop can interrupt it through an eventfd. A stop
 * request and a passed deadline take the same path: SIGTERM, a grace period, then SIGKILL. A
 * positive pid_ means a child that is not yet reaped, which both wait and the destructor rely on.
 */
#include "Tarnwick/Core/Suggest/LocalAgentProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarnwick {

namespace {

using base::UniqueFd;

// Called through syscall, and gives -1 on failure. The descriptor becomes readable when the
// process ends, which lets poll watch the exit together with the pipes.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

LocalAgentProcess::LocalAgentProcess() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

LocalAgentProcess::~LocalAgentProcess() {
    if (pid_ > 0) {
        // Never left running or unreaped, whatever the caller did.
        terminateGroup();
        int raw = 0;
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {}
    }
}

// Returns nothing on success, else the error text. The members are set only after the spawn
// succeeded, so a failed launch leaves no child to wait for.
std::optional<std::string> LocalAgentProcess::launch(const Spec& spec) {
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return std::string(std::strerror(errno));
    UniqueFd outRead(outPipe[0]), outWrite(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) return std::string(std::strerror(errno));
    UniqueFd errRead(errPipe[0]), errWrite(errPipe[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 do not carry close-on-exec, so the child keeps its standard streams
    // while the original pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
    if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 makes the child's own pid its group id, so a signal to -pid_ also reaches the tools
    // it starts in that group.
    posix_spawnattr_setpgroup(&attr, 0);
    // The application ignores SIGPIPE and may block signals on this thread;
    // the child starts with the defaults.
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> args = spec.arguments;
    // The program becomes argv[0]. It is inserted before the pointers are taken, since argv and
    // envp point into args and env, which must stay unchanged until the spawn returns.
    args.insert(args.begin(), spec.program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = spec.environment;
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, spec.program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself instead of setting errno.
    if (error != 0) return std::string(std::strerror(error));
    pid_ = pid;
    exited_.reset(pidfdOpen(pid));
    out_ = std::move(outRead);
    err_ = std::move(errRead);
    // The write ends close here with their locals. If the parent kept them, reading would never
    // reach the end of the output.
    return std::nullopt;
}

void LocalAgentProcess::requestStop() {
    // The flag is set before the write, so a wait woken by it finds the flag set. A request made
    // before wait begins is seen on its first pass.
    stopAsked_.store(true);
    const std::uint64_t one = 1;
    if (wake_) [[maybe_unused]]
        auto n = ::write(wake_.get(), &one, sizeof one);
}

void LocalAgentProcess::terminateGroup() {
    // The child is not reaped yet, so its pid (and group id) still name it.
    ::kill(-pid_, SIGTERM);
    ::kill(pid_, SIGTERM);
}

// onChunk runs on the calling thread with a view into a local buffer, valid only during the call.
// Pieces are cut wherever a read ends, so a line or a character may span two of them.
LocalAgentProcess::Outcome LocalAgentProcess::wait(const std::function<void(std::string_view)>& onChunk,
                                                   Clock::time_point deadline) {
    Outcome outcome;
    if (pid_ <= 0) return outcome;
    std::optional<Clock::time_point> killAt;
    char chunk[16 * 1024];
    bool outOpen = true, errOpen = true;
    for (;;) {
        // Whichever comes first, stop or timeout, is recorded and the other is then ignored, so
        // the outcome never carries both.
        if (stopAsked_.load() && !outcome.stopped && !outcome.timedOut) {
            outcome.stopped = true;
            terminateGroup();
            killAt = Clock::now() + killGrace;
        }
        // After SIGKILL only the exit is left to wait for.
        const bool killed = killAt && *killAt == Clock::time_point::max();
        int timeout = -1;
        if (!killed) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>((killAt ? *killAt : deadline) - Clock::now());
            // The remainder is cut to whole milliseconds: 0.4 ms left becomes 0 and counts as
            // over.
            if (left.count() <= 0) {
                if (killAt) {
                    ::kill(-pid_, SIGKILL);
                    ::kill(pid_, SIGKILL);
                    // The largest time point marks that SIGKILL was sent; later passes poll
                    // without a timeout.
                    killAt = Clock::time_point::max();
                } else {
                    outcome.timedOut = true;
                    terminateGroup();
                    killAt = Clock::now() + killGrace;
                }
                // Start over so the poll timeout is computed from the new killAt.
                continue;
            }
            // The extra millisecond makes up for the truncation, so poll does not wake just short
            // of the limit. Longer waits are split: with 120,000 ms left, poll returns after at
            // most 60,000 and the remainder is computed again.
            timeout = static_cast<int>(std::min<long long>(left.count() + 1, 60'000));
        }
        // poll skips negative descriptors and clears their revents. A stream that has ended is
        // passed as -1, as it would otherwise report its hangup on each pass and keep the loop
        // spinning.
        pollfd fds[4] = {{outOpen ? out_.get() : -1, POLLIN, 0},
                         {errOpen ? err_.get() : -1, POLLIN, 0},
                         {exited_.get(), POLLIN, 0},
                         {wake_.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 4, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            // Nothing left to watch it with: end it rather than wait blind.
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
            break;
        }
        if (fds[0].revents) {
            const ssize_t n = ::read(out_.get(), chunk, sizeof chunk);
            if (n > 0)
                onChunk(std::string_view(chunk, static_cast<std::size_t>(n)));
            else if (n == 0 || errno != EINTR)
                outOpen = false;
        }
        if (fds[1].revents) {
            // Error output is read and dropped; left unread, a full pipe would block the child.
            const ssize_t n = ::read(err_.get(), chunk, sizeof chunk);
            if (n == 0 || (n < 0 && errno != EINTR)) errOpen = false;
        }
        if (fds[3].revents) {
            std::uint64_t count = 0;
            // Reading resets the eventfd's counter; otherwise it would stay readable and poll
            // would return at once each time.
            [[maybe_unused]] auto n = ::read(wake_.get(), &count, sizeof count);
        }
        // Without a pidfd the end of standard output stands for the exit.
        if (fds[2].revents || (!exited_ && !outOpen)) break;
    }

    // What is still in the pipe goes the same way; a tool the agent started
    // may hold it open, so read without waiting, and not without end.
    if (outOpen) {
        ::fcntl(out_.get(), F_SETFL, ::fcntl(out_.get(), F_GETFL) | O_NONBLOCK);
        // The limit is checked before each read, so the total can pass it by less than one chunk.
        for (std::size_t total = 0; total < maxRestBytes;) {
            const ssize_t n = ::read(out_.get(), chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            onChunk(std::string_view(chunk, static_cast<std::size_t>(n)));
            total += static_cast<std::size_t>(n);
        }
    }
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {}
    // Cleared only after reaping. From here the system may reuse the pid, and the destructor must
    // not signal it.
    pid_ = -1;
    // status holds the exit code or, with signalled set, the signal number: a child ended by
    // SIGTERM gives 15. One that catches SIGTERM and exits by itself reports its own code, even
    // when stopped or timedOut is set.
    if (WIFEXITED(raw)) {
        outcome.status = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        outcome.status = WTERMSIG(raw);
        outcome.signalled = true;
    }
    return outcome;
}

}  // namespace tarnwick
