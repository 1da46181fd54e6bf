/*
 * Shows a header widget through a clip widget and moves the clip between a collapsed height and
 * the header's full height. The header keeps its fitting height, so a lower clip cuts off its
 * bottom. One height record holds a fixed value while collapsed or moving; the other, when active,
 * lets the clip follow the header's content. Layout runs through layoutSubtree to
 * clipFrameDidChange, which updates the height the container reserves and restacks it. Until build
 * has run, expansion and header replacement have no effect. A running token makes callbacks of
 * superseded animations harmless.
 */
#include "Quillset/TextView/ScrollingHeaderController.h"

#include <QEasingCurve>
#include <QEvent>
#include <QTimer>
#include <cmath>

#include "Quillset/TextView/ClampedScrollView.h"
#include "Quillset/TextView/NativeTextView.h"
#include "Quillset/TextView/NativeTextViewContainer.h"

namespace quillset {

ScrollingHeaderController::ScrollingHeaderController() = default;

ScrollingHeaderController::~ScrollingHeaderController() {
    if (clipView) clipView->removeEventFilter(this);
    if (hostingView) hostingView->removeEventFilter(this);
}

// An active constant wins over the widget's height because the clip is rounded to whole pixels: at
// 43.6 the clip is 44 high but 43.6 is reserved.
double ScrollingHeaderController::currentHeaderHeight() const {
    if (!clipView) return 0;
    if (constantConstraint && constantConstraint->active) return constantConstraint->constant;
    return clipView->height();
}

double ScrollingHeaderController::fittingHeight() const {
    if (!hostingView) return 0;
    const int w = clipView ? clipView->width() : hostingView->width();
    // Wrapping content needs more height at a narrower width, so its height is asked for at the
    // clip's width; otherwise the size hint serves.
    if (hostingView->hasHeightForWidth() && w > 0) return hostingView->heightForWidth(w);
    return hostingView->sizeHint().height();
}

void ScrollingHeaderController::relayout(NativeTextViewContainer* container) {
    if (!container) return;
    if (NativeTextView* view = container->textView) {
        // Overscroll and the text view's frame are renewed before the container restacks, so that
        // stacking works with the new sizes.
        if (ClampedScrollView* scroll = view->enclosingScrollView()) view->reapplyOverscrollPolicy(scroll);
        view->applyManagedFrameSize(view->width());
    }
    container->restack(false);
}

void ScrollingHeaderController::layoutSubtree() {
    if (!clipView || !hostingView || laying_) return;
    // Setting the geometry sends resize events back through eventFilter. The flag mutes them, and
    // the container is told once, after both widgets have their final size.
    laying_ = true;
    const int w = container_ ? container_->width() : clipView->width();
    const double fitting = fittingHeight();
    const double height = constantConstraint && constantConstraint->active ? constantConstraint->constant : fitting;
    hostingView->setGeometry(0, 0, w, int(std::ceil(fitting)));
    clipView->setGeometry(0, 0, w, int(std::lround(std::max(height, 0.0))));
    laying_ = false;
    clipFrameDidChange();
}

void ScrollingHeaderController::build(QWidget* header, double collapsedHeight, bool expanded,
                                      NativeTextViewContainer* container) {
    if (!header || !container) return;
    container_ = container;
    auto* clip = new QWidget(container);
    clip->setObjectName(QStringLiteral("scrollingHeaderClip"));
    clipView = clip;
    hostingView = header;
    header->setParent(clip);
    header->show();
    clip->show();
    // One of the two records starts active: the equality one when expanded, the constant one when
    // collapsed. The other code switches them as a pair.
    equalityConstraint = HeightConstraint{expanded, 0};
    constantConstraint = HeightConstraint{!expanded, std::max(collapsedHeight, 0.0)};
    lastExpanded = expanded;
    clip->installEventFilter(this);
    header->installEventFilter(this);
    const double previous = container->headerHeight;
    container->setHeader(clip, previous);
    laying_ = true;
    const int w = container->width();
    hostingView->setGeometry(0, 0, w, int(std::ceil(fittingHeight())));
    clip->setGeometry(0, 0, w, int(std::lround(expanded ? fittingHeight() : constantConstraint->constant)));
    laying_ = false;
    container->headerHeight = currentHeaderHeight();
    // The container is laid out again only if the new header takes a different height from what
    // was reserved before.
    if (std::abs(container->headerHeight - previous) > 0.01) relayout(container);
}

// The old header is detached and hidden, not deleted. Height records and a running animation are
// left alone, so the new header appears in the current state of expansion.
void ScrollingHeaderController::replaceHeader(QWidget* header) {
    if (!clipView || !header || header == hostingView) return;
    if (hostingView) {
        hostingView->removeEventFilter(this);
        hostingView->hide();
        hostingView->setParent(nullptr);
    }
    hostingView = header;
    header->setParent(clipView);
    header->installEventFilter(this);
    header->show();
    layoutSubtree();
}

void ScrollingHeaderController::clipFrameDidChange() {
    if (!container_ || !clipView) return;
    const double height = currentHeaderHeight();
    if (std::abs(height - container_->headerHeight) <= 0.1) return;
    // Stored before the relayout, so a clip resize set off by the restack finds no difference and
    // goes no further.
    container_->headerHeight = height;
    relayout(container_);
}

// Events are only watched, not consumed. A layout request is ignored while the constant height is
// in force, so content changes do not disturb a collapsed or moving header.
bool ScrollingHeaderController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == clipView && event->type() == QEvent::Resize && !laying_) {
        clipFrameDidChange();
    } else if ((watched == clipView || watched == hostingView) && event->type() == QEvent::LayoutRequest) {
        // The header's content changed its height: an expanded header follows it.
        if (equalityConstraint && equalityConstraint->active) layoutSubtree();
    }
    return false;
}

// A changed state starts an animation. An unchanged expanded state needs nothing, and an unchanged
// collapsed state may still bring a new collapsed height.
void ScrollingHeaderController::applyExpansion(double collapsedHeight, bool expanded,
                                               NativeTextViewContainer* container) {
    if (!equalityConstraint || !constantConstraint || !clipView || !hostingView) return;
    container_ = container;
    const double collapsed = std::max(collapsedHeight, 0.0);
    if (!lastExpanded || *lastExpanded != expanded) {
        lastExpanded = expanded;
        // Start from the height on screen.
        equalityConstraint->active = false;
        // The constant takes over at the clip's present height, so reversing in mid-movement
        // causes no jump. An expanded target is not below the collapsed height: collapsed 60 and
        // fitting 40 give 60.
        constantConstraint->constant = clipView->height();
        constantConstraint->active = true;
        const double target = expanded ? std::max(collapsed, fittingHeight()) : collapsed;
        animate(target, expanded, container);
        return;
    }
    if (expanded || !constantConstraint->active) return;
    // At rest a new collapsed height is applied directly; during a movement the animation is aimed
    // again from where it stands. Differences up to 0.5 are ignored in both cases.
    if (!isAnimating()) {
        if (std::abs(constantConstraint->constant - collapsed) > 0.5) {
            constantConstraint->constant = collapsed;
            layoutSubtree();
        }
    } else if (animationTargetHeight && std::abs(*animationTargetHeight - collapsed) > 0.5) {
        animate(collapsed, false, container);
    }
}

void ScrollingHeaderController::animate(double target, bool expandedAfter, NativeTextViewContainer* container) {
    if (!constantConstraint) return;
    container_ = container;
    // Raising the token disowns callbacks of earlier movements that are still waiting.
    const int64_t token = ++animationToken;
    animationTargetHeight = target;
    if (animation_) {
        animation_->stop();
        animation_->deleteLater();
    }
    const double from = constantConstraint->constant;
    const bool immediate = std::abs(target - from) <= 0.5;
    QPointer<ScrollingHeaderController> self(this);
    // Too short a way to animate: the height is set now, but settling waits for the event loop,
    // after the caller has returned.
    if (immediate) {
        constantConstraint->constant = target;
        layoutSubtree();
        QTimer::singleShot(0, this, [self, token, expandedAfter] {
            if (self) self->settle(token, expandedAfter);
        });
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation_ = animation;
    animation->setDuration(int(std::lround(animationDuration * 1000)));
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(from);
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, this, [self, token](const QVariant& value) {
        // A frame from a replaced animation must not overwrite the height set by the newer one.
        if (!self || token != self->animationToken || !self->constantConstraint) return;
        self->constantConstraint->constant = value.toDouble();
        self->layoutSubtree();
    });
    connect(animation, &QVariantAnimation::finished, this, [self, token, expandedAfter, animation] {
        animation->deleteLater();
        if (self) self->settle(token, expandedAfter);
    });
    animation->start();
}

// Only the newest movement may settle. After expanding, the constant is switched off and the
// equality on, so from then on the header's height follows its content.
void ScrollingHeaderController::settle(int64_t token, bool expanded) {
    if (token != animationToken) return;
    settledToken = token;
    animationTargetHeight.reset();
    if (expanded && equalityConstraint && constantConstraint) {
        constantConstraint->active = false;
        equalityConstraint->active = true;
        layoutSubtree();
    }
    // Frames skip changes under 0.1; at rest the reserved height is exact,
    // even when the last frame before the end came that close to it.
    if (container_ && clipView && container_->headerHeight != currentHeaderHeight()) {
        container_->headerHeight = currentHeaderHeight();
        relayout(container_);
    }
    // A changed header height can leave the scroll position outside its new limits, so it is
    // clamped at the end.
    if (container_ && container_->textView)
        if (ClampedScrollView* scroll = container_->textView->enclosingScrollView()) scroll->clampToInsets();
}

void ScrollingHeaderController::remove(NativeTextViewContainer* container) {
    const double previous = container ? container->headerHeight : 0;
    // The raised token turns any waiting settle call into a no-op.
    settledToken = ++animationToken;
    animationTargetHeight.reset();
    if (animation_) {
        animation_->stop();
        animation_->deleteLater();
    }
    if (clipView) clipView->removeEventFilter(this);
    if (hostingView) hostingView->removeEventFilter(this);
    if (container) container->setHeader(nullptr, container->headerHeight);
    if (clipView) {
        if (hostingView) {
            hostingView->hide();
            // Qt deletes children along with their parent, so the header has to leave the clip
            // before the clip is deleted.
            hostingView->setParent(nullptr);  // the host's widget stays the host's
        }
        clipView->deleteLater();
        clipView->hide();
    }
    clipView = nullptr;
    hostingView = nullptr;
    // Emptied records make applyExpansion and animate return early until build is called again.
    equalityConstraint.reset();
    constantConstraint.reset();
    lastExpanded.reset();
    container_ = nullptr;
    if (container) {
        // Set to zero after the header is taken off; the relayout is skipped if next to no height
        // had been reserved.
        container->headerHeight = 0;
        if (std::abs(previous) > 0.01) relayout(container);
    }
}

}  // namespace quillset
