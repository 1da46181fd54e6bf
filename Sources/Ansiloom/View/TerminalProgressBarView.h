#pragma once
// The thin bar along a terminal view's top edge showing the progress a
// program reports: a determinate bar of the reported share, or a quarter-wide
// bar sweeping over a faint track when there is no value. Orange when
// paused, red on error, the palette's highlight otherwise. It never takes
// the mouse. Main thread.

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <optional>

#include "Ansiloom/Terminal/ProgressReport.h"

class QVariantAnimation;

namespace ansiloom::view {

class TerminalProgressBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 2;
    static constexpr double barWidthRatio = 0.25;
    static constexpr int indeterminateDurationMs = 1200;
    static constexpr int determinateDurationMs = 200;

    explicit TerminalProgressBarView(QWidget* parent = nullptr);

    void apply(ProgressReportState state, std::optional<std::uint8_t> progress);

    ProgressReportState state() const { return state_; }
    std::optional<std::uint8_t> progress() const { return progress_; }
    QColor color() const;
    bool trackVisible() const { return trackVisible_; }
    // The bar as it stands now (it moves while animating).
    QRectF barRect() const { return bar_; }
    bool sweeping() const;
    // The bar a determinate report ends at once its animation is over.
    QRectF targetBarRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateDeterminate(bool animated);
    void updateIndeterminate();

    ProgressReportState state_ = ProgressReportState::remove;
    std::optional<std::uint8_t> progress_;
    bool trackVisible_ = false;
    QRectF bar_;
    QVariantAnimation* widthAnimation_ = nullptr;
    QVariantAnimation* sweepAnimation_ = nullptr;
};

}  // namespace ansiloom::view
