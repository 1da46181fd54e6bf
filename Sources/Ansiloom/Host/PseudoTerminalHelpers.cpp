#include "Ansiloom/Host/PseudoTerminalHelpers.h"

#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ansiloom {

namespace {

bool holdsNul(const std::string& s) { return s.find('\0') != std::string::npos; }

std::vector<char*> cStringArray(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void execChild(const char* path, char* const* argv, char* const* envp, const char* cwd,
                            int highestFd) {
    if (cwd) (void)::chdir(cwd);
    // Dispositions first, while the inherited mask still blocks, so no
    // handler of the parent runs in the child once the mask is cleared.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) (void)::sigaction(sig, &dfl, nullptr);  // SIGKILL etc. refuse
    sigset_t none;
    sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::close_range(3, ~0u, 0) != 0) {
        for (int fd = 3; fd <= highestFd; ++fd) (void)::close(fd);
    }
    ::execve(path, argv, envp);
    ::_exit(127);
}

}  // namespace

Result<SpawnedChild> PseudoTerminalHelpers::fork(const std::string& executable, const std::vector<std::string>& argv,
                                                 const std::vector<std::string>& env,
                                                 const std::optional<std::string>& currentDirectory,
                                                 winsize& windowSize) {
    bool nul = holdsNul(executable) || (currentDirectory && holdsNul(*currentDirectory));
    for (const auto& s : argv) nul = nul || holdsNul(s);
    for (const auto& s : env) nul = nul || holdsNul(s);
    if (nul) return Error{EINVAL, "a spawn argument holds a NUL byte"};

    // Everything the child needs is built before fork: it may not allocate.
    std::vector<char*> cArgv = cStringArray(argv);
    std::vector<char*> cEnv = cStringArray(env);
    const char* cwd = currentDirectory ? currentDirectory->c_str() : nullptr;
    rlimit limit{};
    int highestFd = 65535;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        highestFd = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));

    // The child starts with every signal blocked: one sent to it before it
    // has reset the dispositions it inherited waits instead of meeting an
    // ignoring one of the parent's (a hang-up lost that way leaves it running).
    sigset_t all, previous;
    sigfillset(&all);
    (void)::pthread_sigmask(SIG_SETMASK, &all, &previous);
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &windowSize);
    if (pid == 0) execChild(executable.c_str(), cArgv.data(), cEnv.data(), cwd, highestFd);
    const int forkError = errno;
    (void)::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) return Error{forkError, std::string("forkpty failed: ") + std::strerror(forkError)};

    // forkpty cannot open the master close-on-exec; close the gap at once.
    (void)::fcntl(master, F_SETFD, FD_CLOEXEC);
    return SpawnedChild{pid, UniqueFd(master)};
}

int PseudoTerminalHelpers::setWinSize(int masterFd, const winsize& windowSize) {
    return ::ioctl(masterFd, TIOCSWINSZ, &windowSize);
}

std::optional<winsize> PseudoTerminalHelpers::getWinSize(int masterFd) {
    winsize ws{};
    if (::ioctl(masterFd, TIOCGWINSZ, &ws) != 0) return std::nullopt;
    return ws;
}

PseudoTerminalHelpers::Available PseudoTerminalHelpers::availableBytes(int fd) {
    int size = 0;
    int status = ::ioctl(fd, FIONREAD, &size);
    return Available{status, size};
}

Result<UniqueFd> openPidfd(pid_t pid) {
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0) return Error{errno, std::string("pidfd_open failed: ") + std::strerror(errno)};
    // pidfd_open always sets close-on-exec.
    return UniqueFd(static_cast<int>(fd));
}

Result<void> signalThroughPidfd(int pidfd, int signal) {
    if (::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) != 0)
        return Error{errno, std::string("pidfd_send_signal failed: ") + std::strerror(errno)};
    return {};
}

}  // namespace ansiloom
