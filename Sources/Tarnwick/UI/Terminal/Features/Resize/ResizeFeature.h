#pragma once
// Resizing: a drag pins the grid and the final size is applied once (the
// ResizeCoalescer decides when), the size display shows the size the frame
// asks for meanwhile, and a lent view's grid follows its frame again when it
// comes back. Main thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QPointer>
#include <QSize>

#include "Tarnwick/UI/Terminal/Feature/TerminalFeature.h"
#include "Tarnwick/UI/Terminal/Features/Resize/ResizeCoalescer.h"
#include "Tarnwick/UI/Terminal/Features/Resize/SizeDisplay.h"
#include "Tarnwick/UI/Terminal/Features/Resize/WindowFrameTimes.h"

namespace tarnwick {

class TerminalFeatureHost;

class ResizeFeature : public TerminalFeature {
public:
    using Clock = std::chrono::steady_clock;

    explicit ResizeFeature(TerminalFeatureHost& host);

    ResizeCoalescer& coalescer();
    // Before the engine sees the new size: a drag pins the grid first.
    void frameWillChange(QSize oldSize, QSize size);
    // After the engine took it: the size display follows a drag.
    void showSizeIfChanged();
    // The grid follows the frame again (a lent view came back); deferred
    // while the view has no usable size.
    void restoreSizeFromFrame();
    bool pendingSizeRestore() const { return pendingSizeRestore_; }

    void onFrameWillChange(QSize oldSize, QSize size) override { frameWillChange(oldSize, size); }
    void onLaidOut() override { showSizeIfChanged(); }
    SizeDisplay* sizeDisplay() const { return sizeDisplay_; }

    // Tests and the driver: whether the left button or a burst of frame
    // changes counts as a drag.
    std::function<bool()> isDraggingForTesting;
    // Tests stand in for when the window's frame changes reached the process.
    std::function<std::optional<WindowFrameTimes::Arrivals>()> frameArrivalsForTesting;

private:
    bool isDraggingNow();
    std::optional<WindowFrameTimes::Arrivals> frameArrivals();

    TerminalFeatureHost& host_;
    std::unique_ptr<ResizeCoalescer> coalescer_;
    bool pendingSizeRestore_ = false;
    QPointer<SizeDisplay> sizeDisplay_;
    std::optional<std::pair<int, int>> lastGrid_;
    // By the frame changes' own times: when the last one handled came, and
    // while one is handled, how long after it.
    std::optional<Clock::time_point> lastFrameChangeAt_;
    std::optional<std::optional<Clock::duration>> handledFrameGap_;
    std::uint64_t frameArrivalsSeen_ = 0;
    bool resizeIsDrag_ = false;
};

}  // namespace tarnwick
