#pragma once
// The scroll view's document: an optional header on top, the text view below.

#include <QPointer>
#include <QWidget>

namespace quillset {

class NativeTextView;

class NativeTextViewContainer : public QWidget {
    Q_OBJECT

public:
    explicit NativeTextViewContainer(QWidget* parent = nullptr);

    QPointer<NativeTextView> textView;
    double headerHeight = 0;
    bool isRestacking = false;

    // The text view goes into the container; the header (may be null) above it.
    void setTextView(NativeTextView* view);
    void setHeader(QWidget* header, double height);
    void restack(bool propagateWidth);
    // Header plus the text view's content and overscroll, rounded up.
    double scrollableContentHeight() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> header_;
};

}  // namespace quillset
