// Resizing: a drag pins the grid and the final size is applied once (the
// ResizeCoalescer decides when), the size display shows the size the frame
// asks for meanwhile, and a lent view's grid follows its frame again when it
// comes back. X11 tells nothing of an interactive window resize, so a drag
// is the left button held (a split divider) or a frame change within the
// debounce of the previous one (a window edge seen as a burst).
#include <QApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/Suggest/TWDebugLog.h"
#include "Tarnwick/UI/Terminal/Features/Ghost/InlineGhostLayer.h"
#include "Tarnwick/UI/Terminal/Features/Ime/ImeCandidateFollower.h"
#include "Tarnwick/UI/Terminal/Features/Resize/SizeDisplay.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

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

bool SuggestingTerminalView::isDraggingNow() {
    if (isDraggingForTesting) return isDraggingForTesting();
    if (QGuiApplication::mouseButtons() & Qt::LeftButton) return true;
    // A replayed session's layout settles under the pane's own grid hold.
    if (keeperReplayActive_) return false;
    const auto debounce = std::chrono::duration<double>(ResizeCoalescer::defaultDebounce);
    if (handledFrameGap_) return *handledFrameGap_ && **handledFrameGap_ < debounce;
    // The pause so far, counting changes that came but wait to be handled.
    std::optional<Clock::time_point> last = lastFrameChangeAt_;
    if (const auto arrivals = frameArrivals(); last && arrivals) last = std::max(*last, arrivals->latest);
    return last && now() - *last < debounce;
}

std::optional<WindowFrameTimes::Arrivals> SuggestingTerminalView::frameArrivals() {
    if (frameArrivalsForTesting) return frameArrivalsForTesting();
    auto* times = WindowFrameTimes::instance();
    QWidget* top = window();
    if (!times || !top->windowHandle()) return std::nullopt;
    const auto id = static_cast<std::uint32_t>(top->winId());
    times->watch(id);
    return times->arrivals(id);
}

ResizeCoalescer& SuggestingTerminalView::resizeCoalescer() {
    if (resizeCoalescer_) return *resizeCoalescer_;
    QPointer<SuggestingTerminalView> self(this);
    ResizeCoalescer::Hooks hooks{
        .isDragging = [self] { return self && self->isDraggingNow(); },
        .isSyncActive =
            [self] {
                return self && self->withTerminalState([&] { return self->getTerminal().synchronizedOutputActive(); });
            },
        .hold =
            [self] {
                if (!self || self->isGridSizeHeld()) return false;
                self->holdGridSize(std::max(2, self->requestedCols()), std::max(1, self->requestedRows()));
                return true;
            },
        .flush =
            [self] {
                if (!self) return;
                self->armRepaintOverflowOnNextResize = true;
                const auto result = self->releaseGridSize();
                if (result != SizeSyncResult::resized) self->armRepaintOverflowOnNextResize = false;
                TWDebugLog::log("resize coalesce: release → " + std::string(resultName(result)) +
                                " frame=" + std::to_string(self->width()) + "x" + std::to_string(self->height()) +
                                " grid=" + std::to_string(self->requestedCols()) + "x" +
                                std::to_string(self->requestedRows()));
            },
        .schedule =
            [self](double seconds, std::function<void()> action) {
                auto* timer = new QTimer(self.data());
                timer->setSingleShot(true);
                QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
                    timer->deleteLater();
                    action();
                });
                timer->start(static_cast<int>(seconds * 1000));
                QPointer<QTimer> weak(timer);
                return std::function<void()>([weak] {
                    if (!weak) return;
                    weak->stop();
                    weak->deleteLater();
                });
            },
        .log = [](const std::string& line) { TWDebugLog::log(line); }};
    resizeCoalescer_ = std::make_unique<ResizeCoalescer>(std::move(hooks), [self] {
        const auto t = self ? self->now() : Clock::now();
        return std::chrono::duration<double>(t.time_since_epoch()).count();
    });
    onSynchronizedOutputChanged = [this](bool active) {
        if (resizeCoalescer_) resizeCoalescer_->synchronizedOutputChanged(active);
    };
    return *resizeCoalescer_;
}

void SuggestingTerminalView::resizeWillHappen(QResizeEvent* event) {
    if (event->size() != event->oldSize()) {
        noteInputGuard(resizeGuard);
        features_.resize();
        // A view shown, hidden or laid out the first time is no drag: only
        // changes between two real frames make a burst.
        const bool real = !event->oldSize().isEmpty() && !event->size().isEmpty();
        // A window frame change is timed by its arrival: a busy main thread
        // gets to it late, to several at once, and would see pauses the
        // drag never had.
        Clock::time_point at = now();
        std::optional<Clock::time_point> before = real ? lastFrameChangeAt_ : std::nullopt;
        const auto arrivals = frameArrivals();
        if (arrivals && arrivals->count > frameArrivalsSeen_) {
            frameArrivalsSeen_ = arrivals->count;
            at = std::min(at, arrivals->latest);
            if (before && arrivals->previous) before = std::max(*before, *arrivals->previous);
        }
        handledFrameGap_.emplace();
        if (before) *handledFrameGap_ = at - *before;
        resizeIsDrag_ = resizeCoalescer().frameWillChange();
        handledFrameGap_.reset();
        if (real && TWDebugLog::enabled()) {
            const auto ms = [](Clock::duration d) {
                return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
            };
            gdlog("frame change: " + std::to_string(event->size().width()) + "x" +
                  std::to_string(event->size().height()) + " gap=" + (before ? ms(at - *before) : "-") +
                  "ms late=" + ms(now() - at) + "ms" + (resizeIsDrag_ ? " drag" : ""));
        }
        lastFrameChangeAt_ = real ? std::optional(at) : std::nullopt;
    }
    if (pendingSizeRestore_ && event->size().width() > 0 && event->size().height() > 0) {
        pendingSizeRestore_ = false;
        QPointer<SuggestingTerminalView> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self) self->restoreSizeFromFrame();
            },
            Qt::QueuedConnection);
    }
}

void SuggestingTerminalView::resizeDidHappen() {
    ime_->invalidatePosition();
    if (ghostLayer_) ghostLayer_->hide();
    updateCaretOverlay();
    scheduleRefreshGhost();
    updateGutter();
    maybeShowSizeHUD();
}

void SuggestingTerminalView::restoreSizeFromFrame() {
    const int oldCols = requestedCols();
    const int oldRows = requestedRows();
    switch (synchronizeTerminalSizeToFrame()) {
        case SizeSyncResult::resized:
            pendingSizeRestore_ = false;
            gdlog("restoreSizeFromFrame: " + std::to_string(oldCols) + "x" + std::to_string(oldRows) + " → " +
                  std::to_string(requestedCols()) + "x" + std::to_string(requestedRows()));
            break;
        case SizeSyncResult::alreadyInSync: pendingSizeRestore_ = false; break;
        case SizeSyncResult::deferred:
            pendingSizeRestore_ = true;
            gdlog("restoreSizeFromFrame: 保留 bounds=(" + std::to_string(width()) + ", " + std::to_string(height()) +
                  ")");
            break;
    }
}

void SuggestingTerminalView::maybeShowSizeHUD() {
    // The size the frame asks for, counted as the engine counts it: while a
    // drag pins the grid the terminal's own size stands still, and the
    // display is there to show the new one.
    const std::optional<QSizeF> cell = cellDimension();
    if (!cell || cell->width() <= 0 || cell->height() <= 0) return;
    const int cols = static_cast<int>(effectiveWidth(width()) / cell->width());
    const int rows = static_cast<int>(height() / cell->height());
    if (cols <= 0 || rows <= 0) return;
    const std::pair grid{cols, rows};
    if (!sizeHUDLastGrid_) {
        sizeHUDLastGrid_ = grid;
        return;
    }
    if (grid == *sizeHUDLastGrid_) return;
    sizeHUDLastGrid_ = grid;
    if (!resizeIsDrag_) return;
    if (!sizeDisplay_) {
        sizeDisplay_ = new SizeDisplay(this);
        tarnwickOverlayLayers.emplace_back(sizeDisplay_.data());
    }
    const QString text = QString::number(cols) + QStringLiteral(" × ") + QString::number(rows);
    sizeDisplay_->showText(text);
    gdlog("sizeHUD: " + text.toStdString());
}

}  // namespace tarnwick
