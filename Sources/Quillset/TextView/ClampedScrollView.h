#pragma once
// The editor's root scroll view: never above the top inset, never past the
// end of the content, and back at its place after a resize. Qt has no live
// resize, so a burst of resizes ended by 200 ms of quiet counts as one. Its
// scroll bar floats over the text and fades, so the text has the whole width.

#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <optional>

namespace quillset {

class NativeTextViewContainer;

class ClampedScrollView : public QScrollArea {
    Q_OBJECT

public:
    explicit ClampedScrollView(QWidget* parent = nullptr);

    bool fitsContent = false;
    std::optional<double> scrollYBeforeLiveResize;
    double topContentInset = 0;

    void clampToInsets();
    // The clip view's y origin: the scroll position less the top inset.
    double clipY() const;
    void scrollClipTo(double y);
    double clipHeight() const;
    NativeTextViewContainer* container() const;
    QSize sizeHint() const override;
    bool liveResizeInProgress() const { return liveResizeEnd_.isActive(); }

Q_SIGNALS:
    void liveResizeEnded();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void flashScroller();
    void viewWillStartLiveResize();
    void viewDidEndLiveResize();
    QTimer liveResizeEnd_;
    QScrollBar* floatingBar_;
    QTimer fade_;
};

}  // namespace quillset
