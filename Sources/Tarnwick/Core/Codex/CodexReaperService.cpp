#include "Tarnwick/Core/Codex/CodexReaperService.h"

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include <QCoreApplication>
#include <QTimer>

#include "Ansiloom/Host/SerialQueue.h"
#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Codex/CodexAppServerSupervisor.h"
#include "TarnwickBase/RegularFile.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick {

namespace {

// Direct system calls: this C library's pidfd header lacks C++ linkage.
int openPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int sendThroughPidfd(int pidfd, int signo) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signo, nullptr, 0));
}

}  // namespace

CodexOrphanReaper::Table ProcReaperSystem::processTable() {
    CodexOrphanReaper::Table table;
    for (const auto& [pid, entry] : ProcessInspector::processTable()) {
        if (!entry.startTicks)
            continue;
        CodexOrphanReaper::Proc proc{.ppid = entry.ppid, .startTicks = *entry.startTicks};
        if (entry.start) {
            auto micros = std::chrono::duration_cast<std::chrono::microseconds>(entry.start->time_since_epoch()).count();
            proc.startSec = micros / 1000000;
            proc.startUsec = micros % 1000000;
        }
        table[pid] = proc;
    }
    return table;
}

std::optional<std::vector<std::string>> ProcReaperSystem::argv(pid_t pid) {
    static const std::size_t limit = [] {
        long max = ::sysconf(_SC_ARG_MAX);
        return max > 0 ? static_cast<std::size_t>(max) : fallbackArgBytes;
    }();
    auto cmdline = base::readWholeFile("/proc/" + std::to_string(pid) + "/cmdline", limit);
    if (!cmdline || cmdline->empty())
        return std::nullopt;
    auto args = ProcessInspector::parseArgsAndEnvironment(*cmdline, {}).argv;
    if (args.empty())
        return std::nullopt;
    return args;
}

std::optional<std::string> ProcReaperSystem::exePath(pid_t pid) {
    return ProcessInspector::executablePath(pid);
}

bool ProcReaperSystem::sameProcess(pid_t pid, const CodexOrphanReaper::Proc& proc) {
    auto record = ProcessInspector::statRecord(pid);
    return record && !record->zombie() && record->startTicks == proc.startTicks;
}

bool ProcReaperSystem::signal(pid_t pid, const CodexOrphanReaper::Proc& proc, int signo) {
    // The pidfd pins the process: once it is checked to be the one in the
    // table, a signal through it cannot reach a newcomer that reused the pid.
    tarnwick::base::UniqueFd pidfd(openPidfd(pid));
    if (!pidfd || !sameProcess(pid, proc))
        return false;
    return sendThroughPidfd(pidfd.get(), signo) == 0;
}

bool ProcReaperSystem::exists(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

void ProcReaperSystem::sleepFor(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

void ProcReaperSystem::log(std::string_view message) {
    TWDebugLog::log(message);
}

std::vector<std::string> ProcReaperSystem::listDirectory(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

std::optional<std::int64_t> ProcReaperSystem::directoryModified(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtime);
}

std::int64_t ProcReaperSystem::nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<std::string> ProcReaperSystem::removeTree(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error)
        return error.message();
    return std::nullopt;
}

namespace {

ansiloom::SerialQueue& reaperQueue() {
    static ansiloom::SerialQueue queue("tarnwick.codex-reaper");
    return queue;
}

}  // namespace

void CodexReaperService::reapAsync(const std::string& keepingInstance, std::chrono::milliseconds delay) {
    auto task = [keepingInstance] {
        ProcReaperSystem system;
        CodexOrphanReaper::reap(keepingInstance, CodexLanes::rootDir(), system);
    };
    if (delay.count() <= 0)
        reaperQueue().async(task);
    else
        (void)reaperQueue().asyncAfter(delay, task);
}

void CodexReaperService::startPeriodic(std::chrono::seconds interval) {
    static QTimer* timer = nullptr;
    if (timer)
        return;
    reapAsync(CodexAppServerSupervisor::instanceID(), firstDelay);
    timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::VeryCoarseTimer);
    timer->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(interval));
    QObject::connect(timer, &QTimer::timeout, [] { reapAsync(CodexAppServerSupervisor::instanceID(), {}); });
    timer->start();
}

}  // namespace tarnwick
