#pragma once
// Interval markers for profiling the frame path. While profiling is on each
// named interval adds to its count, total and longest time; while it is off a
// marker costs one relaxed atomic load and nothing else.
//
// Any thread may mark; the totals are kept under a lock taken once per
// finished interval.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ansiloom::render {

// Process-wide profiling: on exactly when ANSILOOM_PROFILE is "1", decided
// once on first use.
bool profileEnabledFromEnvironment(const char* value);
bool profileEnabled();

class SignpostLog {
public:
    // The process's log, on when profiling is.
    static SignpostLog& shared();

    SignpostLog() = default;
    bool enabled() const { return enabled_.load(std::memory_order_relaxed); }
    void setEnabled(bool on) { enabled_.store(on, std::memory_order_relaxed); }

    void record(const char* name, std::uint64_t nanoseconds);
    struct Totals {
        std::string name;
        std::uint64_t count = 0;
        std::uint64_t totalNs = 0;
        std::uint64_t maxNs = 0;
    };
    // By name.
    std::vector<Totals> totals() const;
    // One line per name: "<category> <name> count=N total_ms=T mean_us=M max_us=X".
    std::string summary(const std::string& category) const;
    void reset();

private:
    std::atomic<bool> enabled_{false};
    mutable std::mutex lock_;
    std::map<std::string, Totals> totals_;
};

// One interval: begins when made, ends at `end` or when dropped.
class Signpost {
public:
    explicit Signpost(const char* name, SignpostLog& log = SignpostLog::shared());
    ~Signpost() { end(); }
    Signpost(const Signpost&) = delete;
    Signpost& operator=(const Signpost&) = delete;
    void end();

private:
    SignpostLog* log_ = nullptr;  // null while profiling is off, and once ended
    const char* name_;
    std::uint64_t begin_ = 0;
};

}  // namespace ansiloom::render
