/*
 * Drives a chain of timer callbacks that feeds one key per round and gathers delays in
 * milliseconds, counted from just before the feed. step feeds the key, pollModel waits for the
 * cursor column to change, pollFirstBump for the damage counter to rise, and pollPresent for that
 * damage to be submitted and presented; afterGap then leads to the next step. One deadline, set in
 * step, covers all three waits of a round. The chain ends in finish once the count is reached or
 * the view is gone, and report can be read in mid-run.
 */
#include "Tarnwick/Driver/KeyLatencyProbe.h"

#include <time.h>

#include <algorithm>
#include <random>

#include <QKeyEvent>
#include <QTimer>

#include "Tarnwick/Core/TestDriver/LatencyStats.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

// This reference keeps the latest probe alive after it finishes, so its report stays readable.
std::shared_ptr<KeyLatencyProbe>& currentProbe() {
    static std::shared_ptr<KeyLatencyProbe> probe;
    return probe;
}

// Monotonic, so setting the wall clock does not distort a delay.
std::uint64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

// The subtraction is unsigned: swapped arguments would wrap to a huge value.
double msBetween(std::uint64_t earlier, std::uint64_t later) {
    return static_cast<double>(later - earlier) / 1'000'000.0;
}

}  // namespace

// Clamps before narrowing to int, so a huge request cannot overflow: 0 gives 1 and 5000 gives 200.
int KeyLatencyProbe::clampedCount(std::optional<long long> requested) {
    if (!requested) return defaultCount;
    return static_cast<int>(std::max(1LL, std::min<long long>(maxCount, *requested)));
}

KeyLatencyProbe::KeyLatencyProbe(SuggestingTerminalView* view, int count) : view_(view), count_(count) {}

std::shared_ptr<KeyLatencyProbe> KeyLatencyProbe::start(SuggestingTerminalView* view, int count) {
    // A shared pointer must own the probe before step runs, because after calls shared_from_this.
    std::shared_ptr<KeyLatencyProbe> probe(new KeyLatencyProbe(view, count));
    currentProbe() = probe;
    probe->step();
    return probe;
}

std::shared_ptr<KeyLatencyProbe> KeyLatencyProbe::current() { return currentProbe(); }

std::optional<int> KeyLatencyProbe::cursorColumn() const {
    if (!view_) return std::nullopt;
    SuggestingTerminalView* v = view_;
    return v->withTerminalState([v] { return v->getTerminal().buffer().x(); });
}

void KeyLatencyProbe::finish() {
    done_ = true;
    submitT_ = 0;
}

void KeyLatencyProbe::after(int micros, std::function<void(KeyLatencyProbe&)> action) {
    // Timers count whole milliseconds: a poll waits at least one, never a
    // spin of zero-length timers.
    const int ms = std::max(1, (micros + 999) / 1000);
    // The callback holds a strong reference, so a probe replaced as current still lives until its
    // chain ends.
    QTimer::singleShot(ms, Qt::PreciseTimer,
                       [self = shared_from_this(), action = std::move(action)] { action(*self); });
}

// The spread is 0 to 11999 microseconds, so after's rounding up gives waits of 30 to 42 ms.
void KeyLatencyProbe::afterGap() {
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> spread(0, gapSpreadMicros - 1);
    after(gapMicros + spread(random), [](KeyLatencyProbe& p) { p.step(); });
}

void KeyLatencyProbe::step() {
    if (index_ >= count_ || !view_) return finish();
    // Counted before the key is fed, so the reported progress includes the key in flight and those
    // that timed out.
    ++index_;
    const std::optional<int> x0 = cursorColumn();
    if (!x0) return finish();
    QKeyEvent event(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // Read before the key goes in, so that its damage shows as a rise; a missing counter reads as
    // 0. The clock starts afterwards, leaving this read out of the delay.
    const std::uint64_t d0 = latency::counter(view_->renderThreadDiagnostics(), "damage").value_or(0);
    const std::uint64_t t0 = nowNs();
    view_->testFeedKey(&event);
    pollModel(*x0, t0, t0 + deadlineNs, d0);
}

void KeyLatencyProbe::pollModel(int x0, std::uint64_t t0, std::uint64_t deadline, std::uint64_t d0) {
    const std::optional<int> x = cursorColumn();
    const std::uint64_t now = nowNs();
    if (!x) return finish();
    // Any change counts, also a move to a lower column when the line wraps. Only a deadline missed
    // in this phase adds to timeouts_; the later phases just go without a sample.
    if (*x == x0) {
        if (now > deadline) {
            ++timeouts_;
            return afterGap();
        }
        return after(pollMicros, [=](KeyLatencyProbe& p) { p.pollModel(x0, t0, deadline, d0); });
    }
    parseMs_.push_back(msBetween(t0, now));
    pollFirstBump(d0, t0, deadline);
}

void KeyLatencyProbe::pollFirstBump(std::uint64_t d0, std::uint64_t t0, std::uint64_t deadline) {
    if (!view_) return finish();
    const auto damage = latency::counter(view_->renderThreadDiagnostics(), "damage");
    if (!damage) return afterGap();
    // Waits for the first damage after the key, not the latest: with d0 at 41 and the counter
    // already at 44, presenting 42 is enough.
    if (*damage > d0) return pollPresent(d0 + 1, t0, deadline);
    if (nowNs() <= deadline) return after(pollMicros, [=](KeyLatencyProbe& p) { p.pollFirstBump(d0, t0, deadline); });
    afterGap();
}

void KeyLatencyProbe::pollPresent(std::uint64_t dmg, std::uint64_t t0, std::uint64_t deadline) {
    if (!view_) return finish();
    const auto diagnostics = view_->renderThreadDiagnostics();
    const std::uint64_t now = nowNs();
    // Keeps the first time the submission was noticed; 0 means not yet. Each way out of this wait
    // must reset it, or the next key would inherit this key's time.
    if (submitT_ == 0 && latency::counter(diagnostics, "submittedDamage").value_or(0) >= dmg) submitT_ = now;
    if (latency::counter(diagnostics, "presentedDamage").value_or(0) >= dmg) {
        presentMs_.push_back(msBetween(t0, now));
        // A presentation may be seen with no submission noted, so this list can be shorter than
        // presentMs_.
        if (submitT_ != 0) submitMs_.push_back(msBetween(t0, submitT_));
        submitT_ = 0;
        return afterGap();
    }
    if (now > deadline) {
        submitT_ = 0;
        return afterGap();
    }
    after(pollMicros, [=](KeyLatencyProbe& p) { p.pollPresent(dmg, t0, deadline); });
}

// Once the view is gone, kicks is null and the three renderer flags are false, while the samples
// gathered so far are still reported.
nlohmann::json KeyLatencyProbe::report() const {
    nlohmann::json kicks = nullptr;
    bool gl = false, thread = false, offMain = false;
    if (view_) {
        const auto diagnostics = view_->renderThreadDiagnostics();
        if (auto k = latency::counter(diagnostics, "kicks")) kicks = *k;
        gl = view_->isUsingGLRenderer();
        thread = view_->usesRenderThread();
        offMain = view_->isParserOffMain();
    }
    return {{"ok", true},
            {"done", done_},
            {"progress", index_},
            {"count", count_},
            {"timeouts", timeouts_},
            {"keyToModelMs", latency::stats(parseMs_)},
            {"keyToSubmitMs", latency::stats(submitMs_)},
            {"keyToPresentMs", latency::stats(presentMs_)},
            {"kicks", kicks},
            {"metal", gl},
            {"renderThread", thread},
            {"parserOffMain", offMain}};
}

}  // namespace tarnwick
