/*
 * Starts a real child under a chosen name and holds back the constructor until /proc shows that
 * name and its arguments, so tests can inspect it at once. The reaped_ flag ties the rest
 * together: waitKilled sets it, and alive and the destructor leave the pid alone afterwards, since
 * the system may give it to another process.
 */
#include "TestProcesses.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"

namespace tarnwick::testing {

ChildProcess::ChildProcess(const Options& options) {
    const std::string link = dir_ / options.name;
    std::filesystem::create_symlink(options.program, link);
    std::vector<std::string> args{link, "-c", options.script};
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
    // argv points into the strings of args, so it is built only after the last insertion; a later
    // one could move them.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = options.environment;
    env.push_back("PATH=/usr/bin:/bin");
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (options.newSession)
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The sleeps it leaves behind must not hold the test runner's output open.
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    if (!options.cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    int rc = ::posix_spawn(&pid_, link.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        throw std::runtime_error("posix_spawn failed");
    // Until sh has exec'd, /proc shows the test binary under this pid, and
    // for a moment during the exec an empty argument area.
    for (int i = 0; i < 400; ++i) {
        // The kernel cuts a process name to 15 characters, so a longer link name is compared by
        // its first 15. The loop gives up after 400 tries of 5 ms, about two seconds.
        auto name = ProcessInspector::name(pid_);
        auto read = ProcessInspector::argsAndEnvironment(pid_);
        if (name && *name == options.name.substr(0, 15) && read && !read->argv.empty() && read->argv[0] == args[0])
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

ChildProcess::~ChildProcess() {
    if (!reaped_) {
        // Children go first: once the shell is dead they get another parent and can't be found
        // through pid_.
        for (pid_t child : ProcessInspector::children(pid_))
            ::kill(child, SIGKILL);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::uint64_t ChildProcess::startTicks() const {
    auto record = ProcessInspector::statRecord(pid_);
    return record ? record->startTicks : 0;
}

bool ChildProcess::waitKilled() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFSIGNALED(status);
}

bool ChildProcess::alive() const {
    // Signal 0 sends nothing and only asks whether the pid exists.
    return !reaped_ && ::kill(pid_, 0) == 0;
}

}  // namespace tarnwick::testing
