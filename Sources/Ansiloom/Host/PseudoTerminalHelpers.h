#pragma once
// Static helpers around the pseudo-terminal system calls.

#include "Ansiloom/BaseTypes.h"

#include <sys/ioctl.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ansiloom {

struct SpawnedChild {
    pid_t pid = 0;
    UniqueFd master;  // close-on-exec, blocking
};

class PseudoTerminalHelpers {
public:
    PseudoTerminalHelpers() = delete;

    // Runs `executable` (no PATH search) on a new pseudo-terminal of size
    // `windowSize`, with `argv` complete (program name first) and `env` as
    // NAME=value strings. The child starts clean: default signal dispositions,
    // an empty signal mask and no descriptors above standard error, so it
    // inherits neither the other terminals' masters nor the caller's ignored
    // signals. A failed chdir is ignored; a failed exec exits with 127.
    // Fails when a string holds a NUL byte or forkpty fails.
    static Result<SpawnedChild> fork(const std::string& executable, const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env,
                                     const std::optional<std::string>& currentDirectory, winsize& windowSize);

    // TIOCSWINSZ; returns the ioctl result.
    static int setWinSize(int masterFd, const winsize& windowSize);
    // TIOCGWINSZ; nothing when the call fails.
    static std::optional<winsize> getWinSize(int masterFd);

    struct Available {
        std::int32_t status = 0;  // the ioctl result
        std::int32_t size = 0;    // bytes waiting to be read
    };
    // FIONREAD.
    static Available availableBytes(int fd);
};

// A descriptor that refers to process `pid` for as long as it is open, so a
// signal sent through it can never reach a later process given the same id.
Result<UniqueFd> openPidfd(pid_t pid);
Result<void> signalThroughPidfd(int pidfd, int signal);

}  // namespace ansiloom
