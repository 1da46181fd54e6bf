// X11 tells nothing of an interactive window resize, so a drag
// is the left button held (a split divider) or a frame change within the
// debounce of the previous one (a window edge seen as a burst).
#include "Tarnwick/UI/Terminal/Features/Resize/ResizeFeature.h"

#include <QApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/View/TerminalView.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureHost.h"

namespace tarnwick {

namespace {

const char* resultName(ansiloom::view::TerminalView::SizeSyncResult r) {
    using R = ansiloom::view::TerminalView::SizeSyncResult;
    switch (r) {
        case R::resized: return "resized";
        case R::alreadyInSync: return "alreadyInSync";
        case R::deferred: return "deferred";
    }
    return "?";
}

}  // namespace

// The two hooks depend on each other: the first decides resizeIsDrag_ for a change, and the second
// reads it to choose whether the size is shown.
ResizeFeature::ResizeFeature(TerminalFeatureHost& host)
    : TerminalFeature(Hook::frameWillChange | Hook::laidOut), host_(host) {}

// Asked both while a frame change is handled and later from the debounce timer. The checks go from
// the surest sign, the button, to the timing of frame changes.
bool ResizeFeature::isDraggingNow() {
    if (isDraggingForTesting) return isDraggingForTesting();
    if (QGuiApplication::mouseButtons() & Qt::LeftButton) return true;
    // A replayed session's layout settles under the pane's own grid hold.
    if (host_.replaying()) return false;
    const auto debounce = std::chrono::duration<double>(ResizeCoalescer::defaultDebounce);
    // The outer optional is set just while a change is being handled; an empty inner one means no
    // earlier change to measure from, so no drag. A gap of 0.05 s counts as a drag, one of 0.2 s
    // does not.
    if (handledFrameGap_) return *handledFrameGap_ && **handledFrameGap_ < debounce;
    // The pause so far, counting changes that came but wait to be handled.
    std::optional<Clock::time_point> last = lastFrameChangeAt_;
    // If the last handled change came at 1.00 s, another arrived at 1.10 s and it is now 1.20 s,
    // the pause is 0.10 s and the drag goes on. Without the arrival it would be 0.20 s and the
    // drag would seem over.
    if (const auto arrivals = frameArrivals(); last && arrivals) last = std::max(*last, arrivals->latest);
    return last && host_.now() - *last < debounce;
}

std::optional<WindowFrameTimes::Arrivals> ResizeFeature::frameArrivals() {
    if (frameArrivalsForTesting) return frameArrivalsForTesting();
    auto* times = WindowFrameTimes::instance();
    QWidget* top = host_.surface().window();
    // winId() would force a native window into being, so a top level that has none yet is left
    // alone and reports no arrivals.
    if (!times || !top->windowHandle()) return std::nullopt;
    const auto id = static_cast<std::uint32_t>(top->winId());
    times->watch(id);
    return times->arrivals(id);
}

// Built on first use, which also connects the engine's synchronized-output callback to it. Hooks
// that touch the view test the QPointer first.
ResizeCoalescer& ResizeFeature::coalescer() {
    if (coalescer_) return *coalescer_;
    // The coalescer's timers belong to the view and die with it.
    QPointer<QWidget> view(&host_.surface());
    ansiloom::view::TerminalView& engine = host_.engineView();
    ResizeCoalescer::Hooks hooks{
        .isDragging = [this, view] { return view && isDraggingNow(); },
        .isSyncActive =
            [this, view] {
                // Stays false when the view is gone, so the coalescer does not wait for a frame
                // that cannot end.
                bool active = false;
                if (view)
                    host_.readGrid([&](ansiloom::Terminal& terminal) { active = terminal.synchronizedOutputActive(); });
                return active;
            },
        .hold =
            [view, &engine] {
                // Refusing a grid that is already held keeps the coalescer from later releasing a
                // hold it did not take.
                if (!view || engine.isGridSizeHeld()) return false;
                engine.holdGridSize(std::max(2, engine.requestedCols()), std::max(1, engine.requestedRows()));
                return true;
            },
        .flush =
            [view, &engine] {
                if (!view) return;
                // Armed before the release because the resize happens inside it. If the release
                // did not resize, the flag is taken back, or it would apply to some later,
                // unrelated resize.
                engine.armRepaintOverflowOnNextResize = true;
                const auto result = engine.releaseGridSize();
                if (result != ansiloom::view::TerminalView::SizeSyncResult::resized)
                    engine.armRepaintOverflowOnNextResize = false;
                TWDebugLog::log("resize coalesce: release → " + std::string(resultName(result)) +
                                " frame=" + std::to_string(engine.width()) + "x" + std::to_string(engine.height()) +
                                " grid=" + std::to_string(engine.requestedCols()) + "x" +
                                std::to_string(engine.requestedRows()));
            },
        .schedule =
            [view](double seconds, std::function<void()> action) {
                auto* timer = new QTimer(view.data());
                timer->setSingleShot(true);
                QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
                    // Deletion is deferred because the running lambda belongs to the timer's own
                    // connection; deleting the timer here would destroy the action about to be
                    // called.
                    timer->deleteLater();
                    action();
                });
                timer->start(static_cast<int>(seconds * 1000));
                // The canceller may be called after the timer has fired and been deleted; the weak
                // pointer then makes it a no-op.
                QPointer<QTimer> weak(timer);
                return std::function<void()>([weak] {
                    if (!weak) return;
                    weak->stop();
                    weak->deleteLater();
                });
            },
        .log = [](const std::string& line) { TWDebugLog::log(line); }};
    // Just differences between readings are used, so the clock's starting point does not matter.
    coalescer_ = std::make_unique<ResizeCoalescer>(std::move(hooks), [this, view] {
        const auto t = view ? host_.now() : Clock::now();
        return std::chrono::duration<double>(t.time_since_epoch()).count();
    });
    engine.onSynchronizedOutputChanged = [this](bool active) {
        if (coalescer_) coalescer_->synchronizedOutputChanged(active);
    };
    return *coalescer_;
}

void ResizeFeature::frameWillChange(QSize oldSize, QSize size) {
    if (size != oldSize) {
        // A view shown, hidden or laid out the first time is no drag: only
        // changes between two real frames make a burst.
        const bool real = !oldSize.isEmpty() && !size.isEmpty();
        // A window frame change is timed by its arrival: a busy main thread
        // gets to it late, to several at once, and would see pauses the
        // drag never had.
        Clock::time_point at = host_.now();
        std::optional<Clock::time_point> before = real ? lastFrameChangeAt_ : std::nullopt;
        const auto arrivals = frameArrivals();
        // The count tells whether a new arrival was recorded since the last change handled. If
        // not, as when the window itself did not change, the host's clock stands.
        if (arrivals && arrivals->count > frameArrivalsSeen_) {
            frameArrivalsSeen_ = arrivals->count;
            at = std::min(at, arrivals->latest);
            // Say changes arrive at 5.00, 5.05 and 5.10 s, the first is handled on time and the
            // rest together at 5.30. Then `at` is 5.10 and `before` 5.05, a gap of 0.05 s and
            // still a drag; by handling times it would be 0.30 s.
            if (before && arrivals->previous) before = std::max(*before, *arrivals->previous);
        }
        // Engages the outer optional with an empty inner one, meaning a change is being handled
        // but has no gap yet. It is reset right after the coalescer's answer, so timers that fire
        // later measure the pause up to then.
        handledFrameGap_.emplace();
        if (before) *handledFrameGap_ = at - *before;
        resizeIsDrag_ = coalescer().frameWillChange();
        handledFrameGap_.reset();
        if (real && TWDebugLog::enabled()) {
            const auto ms = [](Clock::duration d) {
                return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
            };
            host_.log("frame change: " + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                      " gap=" + (before ? ms(at - *before) : "-") + "ms late=" + ms(host_.now() - at) + "ms" +
                      (resizeIsDrag_ ? " drag" : ""));
        }
        // A change from or to an empty size clears the time, so the next real change has nothing
        // to be close to and starts no burst.
        lastFrameChangeAt_ = real ? std::optional(at) : std::nullopt;
    }
    if (pendingSizeRestore_ && size.width() > 0 && size.height() > 0) {
        // Cleared before queuing so that further changes do not queue a second restore; a deferred
        // result sets it again. The call is queued because the engine has not yet taken the new
        // size.
        pendingSizeRestore_ = false;
        QPointer<QWidget> view(&host_.surface());
        QMetaObject::invokeMethod(
            view,
            [this, view] {
                if (view) restoreSizeFromFrame();
            },
            Qt::QueuedConnection);
    }
}

void ResizeFeature::restoreSizeFromFrame() {
    using SizeSyncResult = ansiloom::view::TerminalView::SizeSyncResult;
    ansiloom::view::TerminalView& engine = host_.engineView();
    const int oldCols = engine.requestedCols();
    const int oldRows = engine.requestedRows();
    switch (engine.synchronizeTerminalSizeToFrame()) {
        case SizeSyncResult::resized:
            pendingSizeRestore_ = false;
            host_.log("restoreSizeFromFrame: " + std::to_string(oldCols) + "x" + std::to_string(oldRows) + " → " +
                      std::to_string(engine.requestedCols()) + "x" + std::to_string(engine.requestedRows()));
            break;
        case SizeSyncResult::alreadyInSync: pendingSizeRestore_ = false; break;
        case SizeSyncResult::deferred:
            // Keeps the request alive: the next frame change to a non-empty size makes
            // frameWillChange try again.
            pendingSizeRestore_ = true;
            host_.log("restoreSizeFromFrame: 保留 bounds=(" + std::to_string(engine.width()) + ", " +
                      std::to_string(engine.height()) + ")");
            break;
    }
}

void ResizeFeature::showSizeIfChanged() {
    // The size the frame asks for, counted as the engine counts it: while a
    // drag pins the grid the terminal's own size stands still, and the
    // display is there to show the new one.
    const ansiloom::view::TerminalView& engine = host_.engineView();
    const std::optional<QSizeF> cell = host_.cellSize();
    if (!cell || cell->width() <= 0 || cell->height() <= 0) return;
    // Part cells are cut off: an effective width of 805 with cells 8 wide gives 100 columns.
    const int cols = static_cast<int>(engine.effectiveWidth(engine.width()) / cell->width());
    const int rows = static_cast<int>(engine.height() / cell->height());
    if (cols <= 0 || rows <= 0) return;
    const std::pair grid{cols, rows};
    // The first grid seen is just a baseline, so opening a view shows no size.
    if (!lastGrid_) {
        lastGrid_ = grid;
        return;
    }
    if (grid == *lastGrid_) return;
    // Recorded even outside a drag, so the next drag is compared with the current grid and not
    // with an old one.
    lastGrid_ = grid;
    if (!resizeIsDrag_) return;
    if (!sizeDisplay_) {
        sizeDisplay_ = new SizeDisplay(&host_.surface());
        host_.showOverlay(*sizeDisplay_);
    }
    const QString text = QString::number(cols) + QStringLiteral(" × ") + QString::number(rows);
    sizeDisplay_->showText(text);
    host_.log("sizeHUD: " + text.toStdString());
}

}  // namespace tarnwick
