#pragma once
// The zoomable canvas of a tree pane: a scroll area without scroll bars
// whose document (the focus host, which takes keyboard focus for the pane)
// holds the tree canvas at its top left and is never smaller than the
// visible area, sized to the canvas's reported content times the zoom of
// the kind's TreeSettings. Pinch gestures and the floating toolbar zoom
// about a document point that stays where it was; every pane of a kind
// follows the shared zoom, only the one zoomed scrolls. Size changes apply
// on a later turn, never inside the canvas's own layout pass; viewport
// resizes apply at once, and the document is re-framed only when its size
// changes. Main thread.

#include <functional>
#include <memory>

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include "Tarnwick/UI/AgentTree/TreeToolbar.h"
#include "Tarnwick/UI/Controls/PopoverRoom.h"

namespace tarnwick {

class TreeSettings;

class TreeFocusHost : public QWidget {
    Q_OBJECT
public:
    explicit TreeFocusHost(QWidget* parent = nullptr);
};

class TreePaneCanvasHost : public QWidget, public PopoverRoom {
    Q_OBJECT
public:
    using ContentSize = std::function<void(QSizeF)>;
    using MakeRoot = std::function<QWidget*(ContentSize)>;
    // The toolbar sits 12 from the sides and bottom.
    static constexpr int toolbarInset = 12;

    TreePaneCanvasHost(TreeSettings& settings, TreeToolbar::Flags flags, const MakeRoot& makeRoot,
                       QWidget* parent = nullptr);

    TreeSettings& settings() const { return settings_; }
    QScrollArea* scroll() const { return scroll_; }
    TreeFocusHost* document() const { return document_; }
    QWidget* root() const { return root_; }
    TreeToolbar* toolbar() const { return toolbar_; }
    // The host's area above the toolbar, on screen: where popovers of its
    // canvas stay.
    QRect popoverRoom() const override;
    const std::shared_ptr<TreeToolbarHitRegion>& hitRegion() const { return region_; }

    QSizeF contentSize() const { return content_; }
    QSizeF visibleSize() const;
    // The visible area's top left in document coordinates.
    QPointF origin() const;
    void setOrigin(QPointF origin);
    QPointF visibleCentre() const;

    // Frames the document for the current zoom and content.
    void applySize();
    // Stores the clamped zoom and keeps `anchorDoc` under the same place;
    // nothing happens for a change of 0.0005 or less.
    void applyZoom(double zoom, QPointF anchorDoc);
    // The toolbar's steps (rounded to tenths first) and reset, both about
    // the visible centre.
    void zoomStep(double delta);
    void zoomReset();
    // A touchpad pinch: began, changed by `magnification` since it began,
    // ended; about `anchorDoc`.
    void pinchBegan();
    void pinchChanged(double magnification, QPointF anchorDoc);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void queueApply();
    void placeToolbar();

    TreeSettings& settings_;
    QScrollArea* scroll_ = nullptr;
    TreeFocusHost* document_ = nullptr;
    QPointer<QWidget> root_;
    TreeToolbar* toolbar_ = nullptr;
    std::shared_ptr<TreeToolbarHitRegion> region_ = std::make_shared<TreeToolbarHitRegion>();
    QSizeF content_{};
    double pinchStartZoom_ = 1;
    double pinchMagnification_ = 0;
    bool pinching_ = false;
    bool applyQueued_ = false;
};

}  // namespace tarnwick
