#pragma once
// A host's header at the top of the editor's document: it scrolls away with
// the text, follows its content's height while expanded, and collapses to a
// fixed height (and back) with an animation. The container reserves the
// header's current height above the text view.

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <cstdint>
#include <optional>

namespace quillset {

class NativeTextViewContainer;

class ScrollingHeaderController : public QObject {
    Q_OBJECT

public:
    // The clip view's height rule: follow the header's own height, or a constant.
    struct HeightConstraint {
        bool active = false;
        double constant = 0;
    };

    ScrollingHeaderController();
    ~ScrollingHeaderController() override;

    QPointer<QWidget> clipView;
    QPointer<QWidget> hostingView;  // the host's header, inside the clip view
    std::optional<HeightConstraint> equalityConstraint;
    std::optional<HeightConstraint> constantConstraint;
    std::optional<bool> lastExpanded;
    int64_t animationToken = 0;
    double animationDuration = 0.32;
    int64_t settledToken = 0;
    std::optional<double> animationTargetHeight;

    void build(QWidget* header, double collapsedHeight, bool expanded, NativeTextViewContainer* container);
    // A new header for built views: views, height rules and expansion stay.
    void replaceHeader(QWidget* header);
    void applyExpansion(double collapsedHeight, bool expanded, NativeTextViewContainer* container);
    void animate(double target, bool expandedAfter, NativeTextViewContainer* container);
    void remove(NativeTextViewContainer* container);

    bool isAnimating() const { return animationToken != settledToken; }
    double currentHeaderHeight() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    double fittingHeight() const;
    // The clip view and the header placed for the active rule.
    void layoutSubtree();
    void clipFrameDidChange();
    void settle(int64_t token, bool expanded);
    static void relayout(NativeTextViewContainer* container);
    QPointer<NativeTextViewContainer> container_;
    QPointer<QVariantAnimation> animation_;
    bool laying_ = false;
};

}  // namespace quillset
