#pragma once
// Runs the orphan reaper: its /proc view of the system (signals through
// pidfds), its serial queue, and the periodic pass. reapAsync may be called
// from any thread; startPeriodic on the main thread.

#include <chrono>
#include <memory>
#include <string>

#include "Tarnwick/Core/Codex/Client/CodexOrphanReaper.h"

namespace tarnwick {

// This user's processes from /proc; identity by start ticks; signals sent
// through a pidfd opened and re-checked after the identity test.
class ProcReaperSystem : public CodexOrphanReaper::System {
public:
    // Arguments are read up to the kernel's argument limit (_SC_ARG_MAX),
    // else this.
    static constexpr std::size_t fallbackArgBytes = 262144;

    CodexOrphanReaper::Table processTable() override;
    std::optional<std::vector<std::string>> argv(pid_t pid) override;
    std::optional<std::string> exePath(pid_t pid) override;
    bool sameProcess(pid_t pid, const CodexOrphanReaper::Proc& proc) override;
    bool signal(pid_t pid, const CodexOrphanReaper::Proc& proc, int signo) override;
    bool exists(pid_t pid) override;
    void sleepFor(std::chrono::milliseconds duration) override;
    void log(std::string_view message) override;
    std::vector<std::string> listDirectory(const std::string& path) override;
    std::optional<std::int64_t> directoryModified(const std::string& path) override;
    std::int64_t nowSeconds() override;
    std::optional<std::string> removeTree(const std::string& path) override;
};

class CodexReaperService {
public:
    CodexReaperService() = delete;

    static constexpr std::chrono::seconds firstDelay{30};

    // One pass on the reaper's queue after `delay`.
    static void reapAsync(const std::string& keepingInstance, std::chrono::milliseconds delay);
    // A pass 30 s from now, then every `interval`; a second call does nothing.
    static void startPeriodic(std::chrono::seconds interval);
};

}  // namespace tarnwick
