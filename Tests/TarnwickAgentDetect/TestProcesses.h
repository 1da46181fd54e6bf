#pragma once
// Real child processes for the tests that read /proc: a shell started under a
// chosen name (a link to /bin/sh), with chosen arguments and environment.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Support/TempFolder.h"

namespace tarnwick::testing {

class ChildProcess {
public:
    struct Options {
        std::string name = "sh";                   // the link's name: comm and argv[0] base
        std::string program = "/bin/sh";           // what the link points at
        std::string script = "sleep 30; :";        // run by sh -c; ":" keeps sh from exec'ing
        std::vector<std::string> extraArgs{};      // after the script
        std::vector<std::string> environment{};    // "NAME=value", replaces ours
        std::string cwd{};
        bool newSession = false;
    };
    explicit ChildProcess(const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::uint64_t startTicks() const;
    // Reaps it; true when a signal ended it.
    bool waitKilled();
    bool alive() const;

private:
    test::TempFolder dir_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

}  // namespace tarnwick::testing
