#pragma once
// A background table of the current user's processes with the pane token each
// started with, for finding processes that left a pane's agent tree. One scan
// at a time, at most every 2 seconds, on the scanner's own thread; argument
// reads are cached per process (pid + start ticks) and refreshed in small
// rotating batches. Only the pane token is kept from an environment, and it
// is never logged.
//
// requestScan() and table() belong to the thread that owns the context
// object (the main thread); scan() runs on the worker.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Tarnwick/Core/AgentDetect/ProcessClassification.h"
#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"

class QObject;

namespace tarnwick {

class DetachedProcessScanner {
public:
    static constexpr std::chrono::seconds minScanInterval{2};
    static constexpr std::chrono::seconds refreshAge{60};
    // Re-reads of long-cached processes per scan: keeps one scan cheap.
    static constexpr std::size_t refreshBatch = 32;
    static constexpr double slowScanMs = 20.0;
    static constexpr std::string_view tokenVariable = "TARNWICK_PANE_TOKEN";

    struct Entry {
        pid_t ppid = 0;
        std::optional<WallTime> start{};
        std::optional<std::uint64_t> startTicks{};
        std::optional<std::string> token{};
        std::optional<std::vector<std::string>> argv{};  // only with a token
        std::optional<InfraKind> infrastructure{};        // only with a token
        bool operator==(const Entry&) const = default;
    };
    using Table = std::unordered_map<pid_t, Entry>;

    struct RawProc {
        pid_t pid = 0;
        pid_t ppid = 0;
        std::optional<std::uint64_t> startTicks{};
        std::optional<WallTime> start{};
    };

    struct ArgsRead {
        std::vector<std::string> argv{};
        std::optional<std::string> token{};
    };

    // Where the scan reads processes; the default reads /proc.
    class Source {
    public:
        virtual ~Source() = default;
        virtual std::vector<RawProc> processTable() = 0;
        virtual std::optional<ArgsRead> readArgsAndToken(pid_t pid) = 0;
        virtual std::optional<std::string> executablePath(pid_t pid) = 0;
    };

    using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

    // context: results are handed to its thread; nullptr stores them on the
    // worker (tools that only call scanNow()).
    DetachedProcessScanner(std::unique_ptr<Source> source, MonotonicClock clock, QObject* context);
    ~DetachedProcessScanner();

    static DetachedProcessScanner& shared();

    void requestScan();
    const Table& table() const { return table_; }
    bool busy() const { return busy_; }

    // Runs one scan on the calling thread and stores its table: for tools.
    struct ScanResult {
        Table table{};
        int reads = 0;
    };
    ScanResult scanNow();

    static std::vector<RawProc> processTable();
    static std::optional<ArgsRead> readArgsAndToken(pid_t pid);
    // The token from environment strings: the first non-empty value.
    static std::optional<std::string> tokenOf(const std::vector<std::string>& environment);

private:
    struct Cached {
        std::optional<std::uint64_t> startTicks{};
        std::optional<std::string> token{};
        std::optional<std::vector<std::string>> argv{};
        std::optional<InfraKind> infrastructure{};
        std::chrono::steady_clock::time_point checkedAt{};
    };

    ScanResult scan();
    void workerLoop();

    std::unique_ptr<Source> source_{};
    MonotonicClock clock_{};
    QObject* context_;
    std::shared_ptr<bool> alive_{};  // checked by hand-overs on the context's thread
    Table table_{};
    bool busy_ = false;
    std::optional<std::chrono::steady_clock::time_point> lastScanAt_{};
    // Worker side.
    std::unordered_map<pid_t, Cached> cache_{};
    int scanCount_ = 0;
    std::mutex mutex_{};
    std::condition_variable wake_{};
    bool pending_ = false;
    bool stopping_ = false;
    std::thread worker_{};
};

}  // namespace tarnwick
