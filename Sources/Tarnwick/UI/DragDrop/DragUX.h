#pragma once
// Follows a drag of a pane, tab or group while `QDrag::exec` runs: a card
// under the pointer for pane drags and, once the pointer has stayed outside
// every window for a moment, a live tear-off: the dragged thing moves into a
// window of its own at once, which follows the pointer small and grows to
// full size on release. One per process; main thread. The timer runs inside
// the drag's own event loop.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>

class QDrag;
class QWidget;

namespace tarnwick {

class TerminalWindowController;

class DragUX : public QObject {
    Q_OBJECT
public:
    static constexpr int tickMs = 16;
    // Ticks the button may be up while the drag still runs before its release
    // counts as lost: a release still queued is handled sooner.
    static constexpr int lostReleaseTicks = 12;
    static constexpr std::chrono::milliseconds outsideDelay{80};
    // The pointer counts as over a window within this margin of its frame,
    // for windows whose content is taller than `minWindowHeight`.
    static constexpr int windowMargin = 32, minWindowHeight = 100;
    // The live window while dragged: 0.42 of full size, at least 200 x 120.
    static constexpr double liveScale = 0.42;
    static constexpr int liveMinWidth = 200, liveMinHeight = 120;
    static constexpr double liveOpacity = 0.94;
    static constexpr int growMs = 220;
    // The live window's top edge sits this far above the pointer; the
    // card's image (its transparent margin included) this far below it.
    static constexpr int cardLift = 12, cardGap = 12;

    static DragUX& shared();

    // Whether the left button is down now (X11: the pointer query's mask).
    std::function<bool()> isLeftMouseDown;
    // Ends the running drag where the pointer is (QDrag::cancel).
    std::function<void()> cancelDrag;
    // Whether windows may be placed under the pointer (not on Wayland).
    bool liveTearOffAvailable = true;

    // Ends any drag still tracked, then tracks this one; with the button
    // already up, runs `onEnd` at once and tracks nothing.
    void begin(QDrag* drag, std::string payload, std::function<void()> onEnd);
    // True when the drag was finished by a live tear-off, or `drag` is not
    // the one tracked (the source then does nothing more); false otherwise.
    bool end(QDrag* drag, Qt::DropAction action);
    void showCard(const QImage& image);

    bool tracking() const { return tracking_; }
    // The centre of the live window, else of the card, on the screen.
    std::optional<QPoint> grabbedCenterOnScreen() const;
    TerminalWindowController* liveController() const { return live_; }
    // The full size a live window grows to, within the screen's available area.
    static QRect grownFrame(const QRect& frame, const QRect& available);

    // One tracking step (timer tick).
    void step();

private:
    DragUX();
    void endTracking();
    void placeCard(QPoint pointer);
    bool pointerOverWindow(QPoint pointer) const;
    void activateLiveTearOff(QPoint pointer);
    void finishLiveWindow();

    QTimer timer_;
    bool tracking_ = false;
    QPointer<QDrag> drag_;
    std::string payload_;
    bool eligible_ = false;
    std::optional<std::chrono::steady_clock::time_point> outsideSince_;
    int buttonUpTicks_ = 0;
    std::function<void()> onEnd_;
    QPointer<TerminalWindowController> live_;
    QSize savedMinSize_;
    QPointer<QWidget> card_;
    QSize cardImageSize_;
};

}  // namespace tarnwick
