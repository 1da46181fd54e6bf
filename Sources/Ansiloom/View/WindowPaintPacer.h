#pragma once
// Keeps a window's paint passes to a share of the window thread's time.
// Sixteen printing terminals in one window each dirty their view, caret,
// scroll bar and the overlays above them many times a frame, so every pass
// repaints them all; on a loaded machine a pass took longer than the gap to
// the next one and the thread never got back to waiting, where input and
// requests are read. After a pass of length d the next one starts no sooner
// than `idlePerPaint` × d after it ended, and no sooner than a frame after it
// began: fast passes came a hundred times a second, each repainting every
// printing pane, for no more on screen than a frame shows. Shortly after a
// key only the first rule holds. Nothing is dropped: the window keeps what
// is dirty and the deferred pass paints it all.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <optional>

namespace ansiloom::view {

// The rule, apart from Qt.
class PaintPacing {
public:
    using Clock = std::chrono::steady_clock;

    explicit PaintPacing(int idlePerPaint) : idlePerPaint_(idlePerPaint) {}

    // Shortly after a key a window's next passes are not paced: the echo's
    // pass would otherwise wait out twice the length of the pass the key
    // itself caused (caret, header). Two such passes a key, so that typing
    // beside bursting panes does not lift the pacing for them.
    static constexpr std::chrono::milliseconds afterInput{150};
    static constexpr int unpacedPerInput = 2;
    // One pass a frame at most, unless a key was typed within `afterInput`.
    static constexpr std::chrono::microseconds framePeriod{16'667};

    // When the next pass may start.
    Clock::time_point nextPass(Clock::time_point now) const {
        return typing(now) ? next_ : std::max(next_, nextFrame_);
    }
    bool mayPaint(Clock::time_point now) const { return now >= nextPass(now) || inputAllows(now); }
    void painted(Clock::time_point start, Clock::time_point end) {
        if (start < nextPass(start) && inputAllows(start)) --unpaced_;
        next_ = end + (end - start) * idlePerPaint_;
        nextFrame_ = start + framePeriod;
    }
    void input(Clock::time_point at) {
        input_ = at;
        unpaced_ = unpacedPerInput;
    }
    // The user typed into the window within `afterInput` of `now`.
    bool typing(Clock::time_point now) const { return input_ && now >= *input_ && now - *input_ <= afterInput; }

private:
    bool inputAllows(Clock::time_point now) const { return unpaced_ > 0 && typing(now); }
    int idlePerPaint_;
    Clock::time_point next_{};
    Clock::time_point nextFrame_{};
    std::optional<Clock::time_point> input_;
    int unpaced_ = 0;
};

class WindowPaintPacer : public QObject {
public:
    // Paced from now on; the pacer lives as long as the window.
    static void attach(QWidget& window);
    // The user typed into `widget`: its window's next passes go at once.
    static void noteInput(QWidget& widget);

    // Two thirds of the time stay free for everything else.
    static constexpr int idlePerPaint = 2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WindowPaintPacer(QWidget& window);
    void askAgain();
    void primeForNextKey();

    QPointer<QWidget> window_;
    PaintPacing pacing_{idlePerPaint};
    QTimer deferred_;
    bool inPass_ = false;
    bool primeQueued_ = false;
};

}  // namespace ansiloom::view
