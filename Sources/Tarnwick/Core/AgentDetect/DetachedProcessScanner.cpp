/*
 * Builds the table of processes and their pane tokens on a worker thread of its own. requestScan()
 * raises a flag under the mutex and wakes the worker; the worker runs scan() and queues the
 * finished table to the context object's thread, where table_ and busy_ change. The mutex covers
 * just pending_ and stopping_, since the cache belongs to whichever thread runs scan(). Process
 * data comes in through a Source, so the scan logic does not depend on /proc.
 */
#include "Tarnwick/Core/AgentDetect/DetachedProcessScanner.h"

#include <algorithm>
#include <cstdio>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

namespace {

class ProcSource : public DetachedProcessScanner::Source {
public:
    std::vector<DetachedProcessScanner::RawProc> processTable() override {
        return DetachedProcessScanner::processTable();
    }
    std::optional<DetachedProcessScanner::ArgsRead> readArgsAndToken(pid_t pid) override {
        return DetachedProcessScanner::readArgsAndToken(pid);
    }
    std::optional<std::string> executablePath(pid_t pid) override {
        return ProcessInspector::executablePath(pid);
    }
};

}  // namespace

DetachedProcessScanner::DetachedProcessScanner(std::unique_ptr<Source> source, MonotonicClock clock,
                                               QObject* context)
    : source_(std::move(source)), clock_(std::move(clock)), context_(context), alive_(std::make_shared<bool>(true)) {
    // Started in the body, once the members workerLoop() reads have been built.
    worker_ = std::thread([this] { workerLoop(); });
}

// With a context, destroy the scanner on the context's thread: alive_ points to a plain bool that
// queued hand-overs read there. Clearing it first turns a hand-over still in the queue into a
// no-op, and the join waits out a scan in progress.
DetachedProcessScanner::~DetachedProcessScanner() {
    *alive_ = false;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

DetachedProcessScanner& DetachedProcessScanner::shared() {
    // Lives as long as the application; its thread hands results to the
    // application object's thread.
    static auto* scanner = new DetachedProcessScanner(
        std::make_unique<ProcSource>(), [] { return std::chrono::steady_clock::now(); },
        QCoreApplication::instance());
    return *scanner;
}

// Sorted by pid, so the result does not hang on the order of the inspector's table, and scan()
// breaks ties between equally old cache entries by the lower pid.
std::vector<DetachedProcessScanner::RawProc> DetachedProcessScanner::processTable() {
    auto table = ProcessInspector::processTable();
    std::vector<RawProc> out;
    out.reserve(table.size());
    for (const auto& [pid, entry] : table)
        out.push_back(RawProc{.pid = pid, .ppid = entry.ppid, .startTicks = entry.startTicks, .start = entry.start});
    std::sort(out.begin(), out.end(), [](const RawProc& a, const RawProc& b) { return a.pid < b.pid; });
    return out;
}

// A variable that is set but empty counts as no token, so a token that is present is never an
// empty string.
std::optional<std::string> DetachedProcessScanner::tokenOf(const std::vector<std::string>& environment) {
    auto read = ProcessInspector::lookup(environment, tokenVariable);
    if (read.state != ProcessInspector::EnvRead::State::value || read.value.empty())
        return std::nullopt;
    return read.value;
}

// Nothing means the process could not be read; a result without a token means it was read and has
// none. scan() caches the second case and retries the first.
std::optional<DetachedProcessScanner::ArgsRead> DetachedProcessScanner::readArgsAndToken(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    auto read = ProcessInspector::argsAndEnvironment(pid);
    if (!read)
        return std::nullopt;
    // Everything of the environment but the pane token is dropped here.
    return ArgsRead{.argv = std::move(read->argv), .token = tokenOf(read->environment)};
}

// A refused request is dropped, not queued, so callers simply ask again. busy_ stays set until the
// hand-over has run, not just until the scan ends. The interval counts from the last accepted
// request: after one at 10.0 s, a call at 11.5 s is dropped and one at 12.0 s passes if the result
// is in.
void DetachedProcessScanner::requestScan() {
    if (busy_)
        return;
    auto now = clock_();
    if (lastScanAt_ && now - *lastScanAt_ < minScanInterval)
        return;
    busy_ = true;
    lastScanAt_ = now;
    {
        std::lock_guard lock(mutex_);
        pending_ = true;
    }
    wake_.notify_one();
}

// Uses the same cache and counter as the worker without a lock, so it must not overlap a requested
// scan.
DetachedProcessScanner::ScanResult DetachedProcessScanner::scanNow() {
    auto result = scan();
    ++scanCount_;
    table_ = result.table;
    return result;
}

void DetachedProcessScanner::workerLoop() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // The predicate covers spurious wake-ups and a request made before the worker got
            // here, whose notification nobody received.
            wake_.wait(lock, [this] { return pending_ || stopping_; });
            if (stopping_)
                return;
            pending_ = false;
        }
        auto began = std::chrono::steady_clock::now();
        auto result = scan();
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        ++scanCount_;
        if (scanCount_ == 1 || ms > slowScanMs) {
            char line[160];
            std::snprintf(line, sizeof line, "procscan: %zu procs %.1fms (reads %d)%s", result.table.size(), ms,
                          result.reads, scanCount_ == 1 ? " 初回" : "");
            TWDebugLog::log(line);
        }
        if (!context_) {
            table_ = std::move(result.table);
            busy_ = false;
            continue;
        }
        // The lambda holds its own reference to the alive flag and tests it before touching any
        // member, because the scanner may be gone by the time the event runs.
        QMetaObject::invokeMethod(
            context_,
            [this, alive = alive_, table = std::move(result.table)]() mutable {
                if (!*alive)
                    return;
                table_ = std::move(table);
                busy_ = false;
            },
            Qt::QueuedConnection);
    }
}

// Lists every process of the source, taking arguments from the cache where it can. The cache is
// rebuilt from the processes seen this time, so entries of exited ones drop out without a separate
// sweep.
DetachedProcessScanner::ScanResult DetachedProcessScanner::scan() {
    auto procs = source_->processTable();
    auto now = clock_();
    ScanResult result;
    result.table.reserve(procs.size());
    std::unordered_map<pid_t, Cached> fresh;
    fresh.reserve(procs.size());

    auto cachedFor = [&](const RawProc& proc) -> const Cached* {
        auto it = cache_.find(proc.pid);
        // The pid alone is not enough: pid 500 with start ticks 9000 and pid 500 with 12000 are
        // two processes. Two missing tick values compare equal and keep the entry.
        if (it == cache_.end() || it->second.startTicks != proc.startTicks)
            return nullptr;  // new process, or a reused pid
        return &it->second;
    };

    std::vector<std::pair<std::chrono::steady_clock::time_point, pid_t>> stale;
    for (const auto& proc : procs)
        if (const Cached* cached = cachedFor(proc); cached && now - cached->checkedAt >= refreshAge)
            stale.emplace_back(cached->checkedAt, proc.pid);
    // Oldest first, so every overdue entry gets its turn. If 100 entries fall due together, they
    // are re-read over four scans as 32, 32, 32 and 4.
    std::stable_sort(stale.begin(), stale.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::unordered_map<pid_t, bool> refresh;
    for (std::size_t i = 0; i < stale.size() && i < refreshBatch; ++i)
        refresh[stale[i].second] = true;

    for (const auto& proc : procs) {
        const Cached* cached = cachedFor(proc);
        std::optional<Cached> entry = cached ? std::optional<Cached>(*cached) : std::nullopt;
        if (!cached || refresh.contains(proc.pid)) {
            ++result.reads;
            auto read = source_->readArgsAndToken(proc.pid);
            // When re-reading a cached process fails, the old entry stays with its old checkedAt,
            // so it remains among the first in line for the next scan.
            if (read) {
                Cached next{.startTicks = proc.startTicks, .token = read->token, .argv = std::nullopt,
                            .infrastructure = std::nullopt, .checkedAt = now};
                // The executable path is looked up only for token holders, and the classification
                // must come before argv is moved away.
                if (read->token) {
                    next.infrastructure = ProcessClassification::infrastructureKind(
                        read->argv, source_->executablePath(proc.pid));
                    next.argv = std::move(read->argv);
                }
                entry = std::move(next);
            } else if (!cached) {
                // Listed without token; read again next scan.
                result.table[proc.pid] = Entry{.ppid = proc.ppid, .start = proc.start, .startTicks = proc.startTicks,
                                               .token = std::nullopt, .argv = std::nullopt,
                                               .infrastructure = std::nullopt};
                continue;
            }
        }
        result.table[proc.pid] = Entry{.ppid = proc.ppid, .start = proc.start, .startTicks = proc.startTicks,
                                       .token = entry->token, .argv = entry->argv,
                                       .infrastructure = entry->infrastructure};
        fresh[proc.pid] = std::move(*entry);
    }
    cache_ = std::move(fresh);
    return result;
}

}  // namespace tarnwick
