#pragma once
// The markdown editor's text view. It never scrolls itself: it measures its
// own content, adds a bottom overscroll that lets the last lines rise towards
// the middle of the pane, sizes itself, and keeps its container and the
// clamped scroll view in step. With a reading width it is a fixed column
// centred in the scroll view.

#include <QFont>
#include <QPointer>
#include <QSizeF>
#include <QTextEdit>
#include <optional>

#include "Quillset/Style/MarkdownEditorConfiguration.h"
#include "Quillset/TextView/LayoutBridge.h"
#include "Quillset/TextView/MarkdownTextLayoutFragment.h"

namespace quillset {

class ClampedScrollView;
class NativeTextViewContainer;

class NativeTextView : public QTextEdit {
    Q_OBJECT

public:
    explicit NativeTextView(QWidget* parent = nullptr);

    double baseContentHeight = 0;
    double activeBottomOverscroll = 0;
    bool isApplyingManagedFrameSize = false;
    bool pendingFullLayoutMeasure = false;
    bool suppressAutoRevealOnce = false;
    double overscrollPercent;
    double maxOverscrollPoints;
    double minOverscrollPoints;
    LayoutBridge* layoutBridge = nullptr;  // not owned
    QFont baseFont;

    const MarkdownEditorConfiguration& configuration() const { return configuration_; }
    // Also copies the three overscroll values and the text insets.
    void setConfiguration(const MarkdownEditorConfiguration& configuration);

    // A size asked of the view: only the width is taken while it sits in a
    // scroll view; the height is its own.
    void setFrameSize(QSizeF size);
    void recalcOverscroll(ClampedScrollView* scrollView, std::optional<double> targetWidth, const QString& debugTag);
    double measuredBaseContentHeight(double minimumHeight, bool forceFullLayout) const;
    double resolvedOverscroll(double baseContentHeight, double visibleHeight, double lineHeight) const;
    void applyManagedFrameSize(double width);
    void reapplyOverscrollPolicy(ClampedScrollView* scrollView);
    void centerReadingColumn(double clipWidth);
    // Ascender minus descender plus leading of the body font.
    double lineHeight() const;
    // The text container's left edge and width, in the view's coordinates.
    double containerX() const;
    double containerWidth() const;
    FragmentDrawContext drawContext() const;

    ClampedScrollView* enclosingScrollView() const;
    NativeTextViewContainer* container() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyInsets();
    MarkdownEditorConfiguration configuration_;
};

}  // namespace quillset
