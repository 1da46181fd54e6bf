#pragma once
// The flat controls of the pointing send popover: a push button in two
// variants, a selector whose closed state is painted here, a fixed-height
// comment field with placeholder, focus ring and grapheme counter, and the
// small focus glyph. Each takes the light or dark look of the terminal
// theme when it is built or restyled. Main thread.

#include <QColor>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>

class QLabel;

namespace tarnwick {

namespace popoverlook {
bool light();
QColor text(bool light);
QColor muted(bool light);
QColor fieldFill(bool light);
QColor fieldBorder(bool light);
QColor focusRing(bool light);
QColor brand500();
QColor brand600();
// The popover's system font in points as the other platform counts them.
QFont font(double size, QFont::Weight weight);
}  // namespace popoverlook

class DSPopoverButton : public QPushButton {
    Q_OBJECT
public:
    enum class Variant { primary, secondary };
    DSPopoverButton(const QString& title, Variant variant, QWidget* parent = nullptr);

    void restyle();
    Variant variant() const { return variant_; }
    bool hovering() const { return hovering_; }
    const QString& titleText() const { return titleText_; }
    QColor background() const { return background_; }
    double alpha() const { return alpha_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Variant variant_;
    bool hovering_ = false;
    QString titleText_;
    QColor background_, foreground_;
    double alpha_ = 1.0;
};

class DSPopoverSelect : public QComboBox {
    Q_OBJECT
public:
    explicit DSPopoverSelect(QWidget* parent = nullptr);
    // Whether the current item is disabled (the placeholder).
    bool currentItemDisabled() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class DSCommentTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DSCommentTextView(QWidget* parent = nullptr);
    std::function<void(bool)> onFocusChange;
    std::function<void()> onMarkedTextChange;
    bool hasMarkedText() const;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
};

class DSCommentBox : public QWidget {
    Q_OBJECT
public:
    DSCommentBox(const QString& placeholder, int limit, QWidget* parent = nullptr);

    DSCommentTextView* textView() const { return textView_; }
    QLabel* counterLabel() const { return counterLabel_; }
    QLabel* placeholderLabel() const { return placeholder_; }
    QWidget* ring() const { return ring_; }
    bool focused() const { return focused_; }
    int limit() const { return limit_; }
    std::function<void()> onChange;

    // The number of user-perceived characters of `text`.
    static int graphemeCount(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();
    void updatePlaceholder();
    void textChanged();

    DSCommentTextView* textView_;
    QLabel* counterLabel_;
    QLabel* placeholder_;
    QWidget* ring_;
    int limit_;
    bool focused_ = false;
    bool cutting_ = false;
};

class DSFocusIconView : public QWidget {
    Q_OBJECT
public:
    explicit DSFocusIconView(const QColor& color, QWidget* parent = nullptr);
    QColor color;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tarnwick
