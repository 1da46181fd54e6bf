/*
 * Times named intervals and sums them by name. A Signpost takes its start time when made and hands
 * the difference to record when it ends; record updates the totals under the lock, and summary
 * formats a copy of them.
 */
#include "Ansiloom/Render/Signposts.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ansiloom::render {

namespace {

// The monotonic clock does not jump when the wall clock is set, so a later reading is never
// smaller and the subtraction in end cannot wrap.
std::uint64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

bool profileEnabledFromEnvironment(const char* value) { return value && std::strcmp(value, "1") == 0; }

bool profileEnabled() {
    static const bool enabled = profileEnabledFromEnvironment(std::getenv("ANSILOOM_PROFILE"));
    return enabled;
}

SignpostLog& SignpostLog::shared() {
    static SignpostLog log;
    // Runs once, so a later setEnabled by a caller is not undone by the next call to shared.
    static const bool initialised = [] {
        log.setEnabled(profileEnabled());
        return true;
    }();
    (void)initialised;
    return log;
}

void SignpostLog::record(const char* name, std::uint64_t nanoseconds) {
    std::lock_guard guard(lock_);
    auto [it, added] = totals_.try_emplace(name);
    Totals& t = it->second;
    if (added) t.name = name;
    ++t.count;
    t.totalNs += nanoseconds;
    if (nanoseconds > t.maxNs) t.maxNs = nanoseconds;
}

std::vector<SignpostLog::Totals> SignpostLog::totals() const {
    std::lock_guard guard(lock_);
    std::vector<Totals> out;
    for (const auto& [name, t] : totals_) out.push_back(t);
    return out;
}

std::string SignpostLog::summary(const std::string& category) const {
    std::string out;
    // totals returns a copy, so the lock is not held while formatting. Four intervals adding up to
    // 2,000,000 ns print total_ms=2.0 and mean_us=500.
    for (const Totals& t : totals()) {
        char line[256];
        std::snprintf(line, sizeof line, "%s %s count=%llu total_ms=%.1f mean_us=%.0f max_us=%.0f\n",
                      category.c_str(), t.name.c_str(), static_cast<unsigned long long>(t.count),
                      static_cast<double>(t.totalNs) / 1e6,
                      t.count ? static_cast<double>(t.totalNs) / 1e3 / static_cast<double>(t.count) : 0.0,
                      static_cast<double>(t.maxNs) / 1e3);
        out += line;
    }
    return out;
}

void SignpostLog::reset() {
    std::lock_guard guard(lock_);
    totals_.clear();
}

Signpost::Signpost(const char* name, SignpostLog& log) : name_(name) {
    // The choice is made at the start: an interval begun while the log is off stays unrecorded
    // even if it is switched on before the end.
    if (!log.enabled()) return;
    log_ = &log;
    begin_ = nowNs();
}

void Signpost::end() {
    if (!log_) return;
    log_->record(name_, nowNs() - begin_);
    // Makes a second end harmless, as when the destructor follows an explicit call.
    log_ = nullptr;
}

}  // namespace ansiloom::render
