#pragma once
// /proc readers for the agent detectors: static functions, no Qt, nothing
// kept between calls.
//
// Comparisons use pid plus the start in ticks (stat field 22). The wall-clock
// start is btime plus ticks / CLK_TCK; btime has whole seconds and moves with
// clock changes, so that value only serves to compare with dates found in
// other tools' files.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {

using WallTime = std::chrono::system_clock::time_point;

// Seconds between two wall times, as a double (positive when a is later).
double secondsBetween(WallTime a, WallTime b);
WallTime wallTimeFromSeconds(double secondsSince1970);
double secondsSince1970(WallTime t);

class ProcessInspector {
public:
    ProcessInspector() = delete;

    // Argument and environment areas are at most a few hundred KiB in
    // practice; a larger one is treated as unreadable rather than buffered.
    static constexpr std::size_t maxProcFileBytes = 1 << 20;
    // Bounds the child list of one process (a fork bomb must not grow a scan).
    static constexpr std::size_t maxChildren = 256;
    // Ancestry walks stop here; real trees are a few levels deep.
    static constexpr int maxAncestrySteps = 64;

    struct Entry {
        pid_t pid = 0;
        pid_t ppid = 0;
        std::optional<std::uint64_t> startTicks{};  // since boot; identity
        std::optional<WallTime> start{};            // for other tools' dates
        bool operator==(const Entry&) const = default;
    };
    using Table = std::unordered_map<pid_t, Entry>;

    // One /proc/PID/stat record: the fields this module reads.
    struct StatRecord {
        pid_t pid = 0;
        std::string comm{};
        char state = '?';
        pid_t ppid = 0;
        pid_t pgrp = 0;
        std::uint64_t startTicks = 0;
        bool zombie() const { return state == 'Z' || state == 'X'; }
        bool operator==(const StatRecord&) const = default;
    };

    enum class Liveness { alive, gone, undetermined };

    struct EnvRead {
        enum class State { value, absent, unreadable };
        State state = State::unreadable;
        std::string value{};
        bool operator==(const EnvRead&) const = default;
    };

    struct ArgsAndEnvironment {
        std::vector<std::string> argv{};
        std::vector<std::string> environment{};  // "NAME=value"
        bool operator==(const ArgsAndEnvironment&) const = default;
    };

    // Processes whose real uid is ours; empty on any failure.
    static Table processTable();
    // processTable restricted to `root`'s tree, read through task/*/children
    // instead of every /proc entry. Empty when `root` has another real uid.
    static Table subtreeTable(pid_t root);
    static std::vector<pid_t> descendants(pid_t root, const Table& table);
    static std::optional<std::vector<pid_t>> ancestry(pid_t pid, pid_t upTo, const Table& table);
    static std::optional<std::string> name(pid_t pid);
    static std::optional<StatRecord> statRecord(pid_t pid);
    static std::optional<ArgsAndEnvironment> argsAndEnvironment(pid_t pid);
    static EnvRead environmentValue(pid_t pid, std::string_view key);
    static Liveness liveness(pid_t pid, std::optional<std::uint64_t> expectedStartTicks);
    // Direct children from task/*/children, at most maxChildren.
    static std::vector<pid_t> children(pid_t pid);
    // Paths of files (not sockets, pipes or anonymous inodes) held open, in
    // descriptor order.
    static std::vector<std::string> openFilePaths(pid_t pid);
    static std::optional<std::string> executablePath(pid_t pid);
    static std::optional<WallTime> wallTime(std::uint64_t startTicks);
    static std::uint64_t ticksPerSecond();

    // The parsers, for tests.
    static std::optional<StatRecord> parseStat(std::string_view text);
    static ArgsAndEnvironment parseArgsAndEnvironment(std::string_view cmdline,
                                                      std::string_view environ);
    static std::optional<uid_t> parseRealUid(std::string_view status);
    static std::vector<pid_t> parseChildren(std::string_view text);
    static EnvRead lookup(const std::vector<std::string>& environment, std::string_view key);
};

}  // namespace tarnwick
