#pragma once
// Measures how long a key takes to reach the screen in a live terminal pane:
// types "a" keys one at a time through the assisted view's key path and, for
// each, times the cursor's move in the model, the first frame with the change
// handed to the GPU and its presentation. Main thread; each wait is a short
// timer poll, so the event loop stays free between them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>

#include <nlohmann/json.hpp>

namespace tarnwick {

class SuggestingTerminalView;

class KeyLatencyProbe : public std::enable_shared_from_this<KeyLatencyProbe> {
public:
    static constexpr int maxCount = 200;
    static constexpr int defaultCount = 30;
    static constexpr std::uint64_t deadlineNs = 500'000'000;
    static constexpr int pollMicros = 200;
    // The gap before the next key: the base plus up to the spread, random.
    static constexpr int gapMicros = 30'000;
    static constexpr int gapSpreadMicros = 12'000;

    // A count of 1 to 200; a missing one is 30.
    static int clampedCount(std::optional<long long> requested);
    // Starts a probe, makes it the current one and types its first key now.
    static std::shared_ptr<KeyLatencyProbe> start(SuggestingTerminalView* view, int count);
    // The most recently started probe; null before the first.
    static std::shared_ptr<KeyLatencyProbe> current();

    nlohmann::json report() const;
    bool done() const { return done_; }

private:
    KeyLatencyProbe(SuggestingTerminalView* view, int count);
    void step();
    void pollModel(int x0, std::uint64_t t0, std::uint64_t deadline, std::uint64_t d0);
    void pollFirstBump(std::uint64_t d0, std::uint64_t t0, std::uint64_t deadline);
    void pollPresent(std::uint64_t dmg, std::uint64_t t0, std::uint64_t deadline);
    void after(int micros, std::function<void(KeyLatencyProbe&)> action);
    void afterGap();
    // The cursor column of the active buffer; absent once the view is gone.
    std::optional<int> cursorColumn() const;
    void finish();

    // Weak: a pane deletes its view when it closes; the probe then ends.
    QPointer<SuggestingTerminalView> view_;
    int count_ = 0;
    int index_ = 0;
    std::vector<double> parseMs_, presentMs_, submitMs_;
    std::uint64_t submitT_ = 0;
    int timeouts_ = 0;
    bool done_ = false;
};

}  // namespace tarnwick
