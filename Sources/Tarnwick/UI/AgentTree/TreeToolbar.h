#pragma once
// The floating pill in a tree pane's lower left corner: a toggle that opens
// or closes it and, open, the zoom controls (minus, the percentage that
// resets, plus) and the kind's switch rows (auto-close for the agent tree,
// checkpoints for the git tree). It edits the kind's TreeSettings, so every
// pane of that kind follows; the host rounds, clamps and applies zoom steps.
// The widget spans its row of the pane; `hitRegion` is the pill's laid-out
// width, and the host masks the widget to it so clicks beside the pill
// reach the canvas. Collapsed, the expanded part is measured but takes no
// clicks. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QVariantAnimation>
#include <QWidget>

#include "Tarnwick/UI/AgentTree/LucideIcon.h"

namespace tarnwick {

class TreeSettings;

// The pill's width as last reported, shared by the toolbar (writer) and its
// host's mask (reader). Starts at the collapsed width.
struct TreeToolbarHitRegion {
    double width = 44;
};

class TreeToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 44;
    static constexpr int collapsedWidth = 44;
    static constexpr int animationMs = 220;

    enum class Control { toggle, minus, zoom, plus, autoClose, checkpoints };
    struct Flags {
        bool showAutoClose = false;
        bool showCheckpointToggle = false;
    };

    TreeToolbar(TreeSettings& settings, Flags flags, std::shared_ptr<TreeToolbarHitRegion> region,
                QWidget* parent = nullptr);

    std::function<void(double)> onZoomStep;
    std::function<void()> onZoomReset;
    std::function<void(double)> onVisibleWidth;

    TreeSettings& settings() const { return settings_; }
    const std::shared_ptr<TreeToolbarHitRegion>& hitRegion() const { return region_; }
    // The natural width of the expanded part, measured open or closed.
    double expandedWidth() const;
    // The pill's width now (mid-animation too) and once settled.
    double pillWidth() const { return shownWidth_; }
    double targetWidth() const;
    // A control's rectangle in widget coordinates (laid out even while
    // collapsed); the switch rows only when shown.
    std::optional<QRectF> controlRect(Control control) const;
    // The control a click at `at` reaches: none beside the pill, and none
    // but the toggle while collapsed.
    std::optional<Control> controlAt(QPointF at) const;
    // The controls a screen reader may announce: the toggle alone while
    // collapsed.
    std::vector<Control> announcedControls() const;
    // The toggle's glyph: sliders collapsed, chevronLeft open.
    LucideIcon::Glyph toggleGlyph() const;
    void activate(Control control);
    // Jumps to the settled width (tests and the first layout).
    void finishAnimation();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void settingsChanged();
    void setShownWidth(double width);
    double zoomLabelWidth() const;
    double switchRowWidth(const char* key) const;

    TreeSettings& settings_;
    Flags flags_;
    std::shared_ptr<TreeToolbarHitRegion> region_;
    double shownWidth_ = collapsedWidth;
    bool lastOpen_ = false;
    QVariantAnimation animation_;
    std::optional<Control> hovered_, pressed_;
};

}  // namespace tarnwick
