#include "Ansiloom/View/WindowPaintPacer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QRegion>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>

using ansiloom::view::PaintPacing;
using ansiloom::view::WindowPaintPacer;
using namespace std::chrono_literals;

TEST(PaintPacing, APassIsFollowedByTwiceItsLengthOfOtherWorkAndAtMostOneAFrame) {
    const auto t0 = PaintPacing::Clock::now();
    struct Step {
        const char* what;
        std::chrono::milliseconds askAt;
        bool mayPaint;
        std::chrono::milliseconds paintFor;  // when it paints
    };
    const Step steps[] = {
        {"the first pass goes at once", 0ms, true, 30ms},
        {"asked right after it: waits", 31ms, false, 0ms},
        {"still inside twice its length", 89ms, false, 0ms},
        {"at twice its length after its end", 90ms, true, 1ms},
        {"a short pass still waits out the frame it began", 93ms, false, 0ms},
        {"a frame after it began", 107ms, true, 2ms},
        {"past twice its length, inside the frame", 116ms, false, 0ms},
        {"the next frame", 124ms, true, 0ms},
    };
    PaintPacing pacing(2);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        const auto at = t0 + s.askAt;
        EXPECT_EQ(pacing.mayPaint(at), s.mayPaint);
        if (s.mayPaint) pacing.painted(at, at + s.paintFor);
    }
}

// The echo of a key must not wait out the pass the key itself caused; two
// passes a key go unpaced, then the pacing holds again.
TEST(PaintPacing, TwoPassesShortlyAfterInputAreNotPaced) {
    const auto t0 = PaintPacing::Clock::now();
    PaintPacing pacing(2);
    pacing.painted(t0, t0 + 30ms);  // a long pass: the next would wait until 90 ms
    EXPECT_FALSE(pacing.mayPaint(t0 + 40ms));
    pacing.input(t0 + 40ms);
    ASSERT_TRUE(pacing.mayPaint(t0 + 41ms));  // the key's own pass
    pacing.painted(t0 + 41ms, t0 + 71ms);
    ASSERT_TRUE(pacing.mayPaint(t0 + 72ms));  // its echo
    pacing.painted(t0 + 72ms, t0 + 102ms);
    EXPECT_FALSE(pacing.mayPaint(t0 + 103ms));  // a burst beside it is paced again
    EXPECT_TRUE(pacing.mayPaint(t0 + 162ms));
    // A key long ago lifts nothing.
    pacing.input(t0 + 200ms);
    pacing.painted(t0 + 400ms, t0 + 430ms);
    EXPECT_FALSE(pacing.mayPaint(t0 + 431ms));
}

// Typing beside bursting panes keeps its pace: shortly after a key the
// frame does not hold short passes back, only twice their length does.
TEST(PaintPacing, ShortPassesShortlyAfterInputAreNotHeldToTheFrame) {
    const auto t0 = PaintPacing::Clock::now();
    PaintPacing pacing(2);
    pacing.input(t0);
    for (const auto at : {1ms, 2ms, 4ms, 7ms, 140ms}) {
        SCOPED_TRACE(at.count());
        ASSERT_TRUE(pacing.mayPaint(t0 + at));
        pacing.painted(t0 + at, t0 + at + 500us);
    }
    // Once the key is that long ago, the frame holds again.
    EXPECT_FALSE(pacing.mayPaint(t0 + 152ms));
    EXPECT_TRUE(pacing.mayPaint(t0 + 157ms));
}

namespace {

// A window whose passes are slow and that records what it was asked to paint.
class SlowWindow : public QWidget {
public:
    QRegion painted;
    int passes = 0;
    std::chrono::steady_clock::time_point lastStart, lastEnd;

protected:
    void paintEvent(QPaintEvent* event) override {
        lastStart = std::chrono::steady_clock::now();
        painted += event->region();
        ++passes;
        QThread::msleep(40);
        lastEnd = std::chrono::steady_clock::now();
    }
};

}  // namespace

TEST(WindowPaintPacer, RegionsDirtiedWhileAPassWaitsAreAllPaintedByTheDeferredPass) {
    SlowWindow window;
    window.resize(200, 100);
    WindowPaintPacer::attach(window);
    window.show();
    QElapsedTimer clock;
    clock.start();
    while (window.passes == 0 && clock.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_GT(window.passes, 0);
    // The first pass may come from showing the window; this one is asked for.
    const int shown = window.passes;
    window.update();
    clock.restart();
    while (window.passes == shown && clock.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_GT(window.passes, shown);

    // Right after a slow pass the next one is deferred; everything asked
    // for meanwhile must still reach the screen.
    const int before = window.passes;
    const auto firstEnd = window.lastEnd;
    window.painted = QRegion();
    window.update(QRect(0, 0, 10, 10));
    window.update(QRect(150, 50, 20, 20));
    clock.restart();
    while (!window.painted.contains(QRect(150, 50, 20, 20)) && clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(window.painted.contains(QRect(0, 0, 10, 10)));
    EXPECT_TRUE(window.painted.contains(QRect(150, 50, 20, 20)));
    EXPECT_GT(window.passes, before);
    // The window thread got at least twice the slow pass for other work.
    EXPECT_GE(window.lastStart - firstEnd, 80ms);
}
