#pragma once
// The tree's two small animations and the one ticker that drives them: the
// pulsing status dot (at most 12 repaints a second, in step across cards by
// the wall clock) and the ring that flashes as results arrive (at most 30 a
// second, idle without arrivals). Hosts register with the ticker; it calls
// `update()` on those that need a frame. Main thread.

#include <chrono>
#include <optional>
#include <vector>

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class QPainter;
class QTimer;

namespace tarnwick {

struct PulsingDot {
    static constexpr double maxFps = 12;
    QColor color{};
    double size = 6;

    // Seconds since 2001-01-01 00:00:00 UTC of a wall time.
    static double referenceSeconds(std::chrono::system_clock::time_point at);
    static double opacity(double referenceSeconds);
    void paint(QPainter& painter, QPointF centre, double referenceSeconds) const;
};

struct ReceiveRing {
    using Time = std::chrono::system_clock::time_point;
    static constexpr double maxFps = 30;
    static constexpr double fadeSeconds = 0.5;

    std::vector<Time> arrivals{};
    double cornerRadius = 11;

    // The largest level of the arrivals at `now`: 1 − 2 × age, 0 for future
    // arrivals and past the fade.
    static double level(const std::vector<Time>& arrivals, Time now);
    // True while some arrival is still to come or still fading.
    static bool active(const std::vector<Time>& arrivals, Time now);
    void paint(QPainter& painter, const QRectF& card, double level) const;
};

// One timer for every animated host; it runs only while a host asks.
class TreeTicker : public QObject {
    Q_OBJECT
public:
    static TreeTicker& shared();
    // The host wants repaints at `fps` until `untilSeconds` (CLOCK_MONOTONIC
    // seconds; infinity for as long as it is registered).
    void want(QWidget* host, double fps, double untilSeconds);
    void drop(QWidget* host);
    bool running() const;
    // The rate a host asked for; nothing when it asks for none.
    std::optional<double> rate(const QWidget* host) const;
    int ticks() const { return ticks_; }
    static double monotonic();

private:
    TreeTicker();
    void tick();
    struct Host {
        QPointer<QWidget> widget;
        double fps = 0;
        double until = 0;
        double lastPaint = 0;
    };
    std::vector<Host> hosts_;
    QTimer* timer_ = nullptr;
    int ticks_ = 0;
};

}  // namespace tarnwick
