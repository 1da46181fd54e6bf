/*
 * Implements the look and behaviour of the popover's controls, which paint themselves from the
 * colours and fonts in popoverlook. The button caches its colours in restyle() and paints from
 * that cache, while the selector and the comment frame read the theme at each paint. The comment
 * box joins a text view, a placeholder, a counter and a painted frame: the view reports focus and
 * input method changes through callbacks, and its textChanged signal drives the limit, the
 * counter, the placeholder and then onChange.
 */
#include "Tarnwick/UI/Browser/PopoverControls.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"

namespace tarnwick {

namespace popoverlook {

namespace {
// Black shades are for the light look and white ones for the dark, so most callers pass the light
// flag straight through as black.
QColor grey(bool black, double alpha) {
    return black ? QColor::fromRgbF(0, 0, 0, alpha) : QColor::fromRgbF(1, 1, 1, alpha);
}
}  // namespace

// Asks the theme store on each call and caches nothing, so a theme change shows as soon as a
// caller asks again.
bool light() { return ThemeStore::shared().theme().isLight; }
QColor text(bool light) { return grey(light, light ? 0.85 : 0.92); }
QColor muted(bool light) { return grey(light, light ? 0.38 : 0.40); }
QColor fieldFill(bool light) { return light ? QColor(Qt::white) : QColor(58, 58, 61); }
QColor fieldBorder(bool light) { return grey(light, 0.14); }
QColor focusRing(bool light) {
    QColor c = light ? QColor(10, 132, 255) : QColor(74, 163, 255);
    c.setAlphaF(light ? 0.45f : 0.55f);
    return c;
}
QColor brand500() { return QColor(10, 132, 255); }
QColor brand600() { return QColor(0, 96, 223); }

// Pixel sizes are whole numbers, so a fractional size is rounded: 12.5 becomes 13. Setting pixels
// rather than points keeps the text independent of the screen's DPI setting.
QFont font(double size, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setPixelSize(static_cast<int>(std::lround(size)));
    f.setWeight(weight);
    return f;
}

}  // namespace popoverlook

namespace look = popoverlook;

// --- DSPopoverButton

DSPopoverButton::DSPopoverButton(const QString& title, Variant variant, QWidget* parent)
    : QPushButton(parent), variant_(variant), titleText_(title) {
    setText(title);
    setFlat(true);
    setFixedHeight(28);
    setCursor(Qt::PointingHandCursor);
    restyle();
}

// Works out all the state that paintEvent() reads, so it must run after any change of hover,
// enabled state or theme. The primary colours are the same in both looks; only the secondary
// variant follows the theme.
void DSPopoverButton::restyle() {
    const bool light = look::light();
    if (variant_ == Variant::primary)
        background_ = hovering_ ? look::brand600() : look::brand500();
    else if (light)
        background_ = hovering_ ? QColor(245, 245, 247) : QColor(Qt::white);
    else
        background_ = hovering_ ? QColor(68, 68, 72) : QColor(58, 58, 61);
    foreground_ = variant_ == Variant::primary ? QColor(Qt::white) : look::text(light);
    alpha_ = isEnabled() ? 1.0 : 0.4;
    update();
}

// Leaves 12 pixels on each side of the title. A title 40.3 wide is rounded up to 41, giving 65, so
// the last glyph keeps its full width.
QSize DSPopoverButton::sizeHint() const {
    const QFontMetricsF metrics(look::font(13, QFont::Medium));
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(titleText_))) + 24, 28};
}

void DSPopoverButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The opacity covers fill and title alike, so a disabled button fades as a whole to 0.4.
    p.setOpacity(alpha_);
    p.setPen(Qt::NoPen);
    p.setBrush(background_);
    p.drawRoundedRect(QRectF(rect()), 5, 5);
    QFont f = look::font(13, QFont::Medium);
    f.setLetterSpacing(QFont::AbsoluteSpacing, -0.08);
    p.setFont(f);
    p.setPen(foreground_);
    p.drawText(rect(), Qt::AlignCenter, titleText_);
}

void DSPopoverButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    // A disabled button does not take the hover colour; leaveEvent() has no such check, so hover
    // is always cleared when the pointer goes.
    if (!isEnabled()) return;
    hovering_ = true;
    restyle();
}

void DSPopoverButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    hovering_ = false;
    restyle();
}

void DSPopoverButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    // setEnabled() arrives here as EnabledChange, which is what refreshes the cached alpha.
    if (event->type() == QEvent::EnabledChange) restyle();
}

// --- DSPopoverSelect

DSPopoverSelect::DSPopoverSelect(QWidget* parent) : QComboBox(parent) {
    setFixedHeight(28);
    setFont(look::font(13, QFont::Medium));
}

// False when nothing is selected. Otherwise it reads the flags from the model, which is where the
// popover disables its placeholder row.
bool DSPopoverSelect::currentItemDisabled() const {
    const int i = currentIndex();
    if (i < 0) return false;
    return !(model()->flags(model()->index(i, modelColumn())) & Qt::ItemIsEnabled);
}

void DSPopoverSelect::paintEvent(QPaintEvent*) {
    const bool light = look::light();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height();
    p.setPen(QPen(look::fieldBorder(light), 1));
    p.setBrush(look::fieldFill(light));
    // The half-pixel inset centres the 1-pixel pen inside the widget's edge, so the border is not
    // cut off.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 7, 7);
    QFont f = look::font(13, QFont::Medium);
    f.setLetterSpacing(QFont::AbsoluteSpacing, -0.08);
    p.setFont(f);
    const QString title = currentIndex() >= 0 ? currentText() : QString();
    const double th = QFontMetricsF(f).height();
    // The title starts at 12 and stops 28 short of the right edge to clear the chevron. At a width
    // of 392 it may fill 12 to 364, while the chevron spans 373 to 381. In a very narrow widget
    // the width is held at 0 and the title is skipped.
    const QRectF clip(12, (h - th) / 2, std::max(0.0, w - 40), th);
    if (clip.width() > 0) {
        p.save();
        p.setClipRect(clip);
        p.setPen(currentItemDisabled() ? look::muted(light) : look::text(light));
        p.drawText(clip, Qt::AlignLeft | Qt::AlignVCenter, title);
        p.restore();
    }
    const double m = (h - 7) / 2;
    QPen chevron(look::muted(light), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(chevron);
    p.setBrush(Qt::NoBrush);
    const QPointF points[] = {{w - 19, m + 5.5}, {w - 15, m + 1.5}, {w - 11, m + 5.5}};
    p.drawPolyline(points, 3);
}

// --- DSCommentTextView

DSCommentTextView::DSCommentTextView(QWidget* parent) : QPlainTextEdit(parent) {}

// Text still being composed with an input method lives in the block layout's preedit area and is
// not part of toPlainText(), so it has to be looked up separately.
bool DSCommentTextView::hasMarkedText() const {
    const QTextLayout* layout = textCursor().block().layout();
    return layout && !layout->preeditAreaText().isEmpty();
}

void DSCommentTextView::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    if (onFocusChange) onFocusChange(true);
}

void DSCommentTextView::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    if (onFocusChange) onFocusChange(false);
}

void DSCommentTextView::inputMethodEvent(QInputMethodEvent* event) {
    // The base class goes first, so that hasMarkedText() already sees the new preedit text when
    // the callback runs.
    QPlainTextEdit::inputMethodEvent(event);
    if (onMarkedTextChange) onMarkedTextChange();
}

// --- DSCommentBox

namespace {

// Paints the rounded field and, while focused, the ring 3 points around it.
class CommentFrame : public QWidget {
public:
    explicit CommentFrame(DSCommentBox* box) : QWidget(box), box_(box) {
        // Clicks pass through the frame, which is there only to be painted.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const bool light = look::light();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 3-pixel inset leaves room for the focus ring. Its 3-wide pen runs 1.5 outside the
        // field and so fills exactly that margin.
        const QRectF field = QRectF(rect()).adjusted(3, 3, -3, -3);
        if (box_->focused()) {
            p.setPen(QPen(look::focusRing(light), 3));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(field.adjusted(-1.5, -1.5, 1.5, 1.5), 8, 8);
        }
        p.setPen(QPen(box_->focused() ? look::brand500() : look::fieldBorder(light), 0.5));
        p.setBrush(look::fieldFill(light));
        p.drawRoundedRect(field.adjusted(0.25, 0.25, -0.25, -0.25), 5, 5);
    }

private:
    DSCommentBox* box_;
};

}  // namespace

// The counter is the one part made without a parent. Whoever creates the box places it in a
// layout, and that widget tree then owns it; the box only keeps the pointer.
DSCommentBox::DSCommentBox(const QString& placeholder, int limit, QWidget* parent)
    : QWidget(parent),
      textView_(new DSCommentTextView(this)),
      counterLabel_(new PlainLabel),
      placeholder_(new PlainLabel(this)),
      ring_(new CommentFrame(this)),
      limit_(limit) {
    const bool light = look::light();
    // 72 for the field plus 3 above and 3 below for the ring.
    setFixedHeight(72 + 6);
    ring_->setGeometry(rect());
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->viewport()->setAutoFillBackground(false);
    textView_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }")
                                 .arg(look::text(light).name(QColor::HexArgb)));
    textView_->setFont(look::font(13, QFont::Normal));
    textView_->setUndoRedoEnabled(true);
    textView_->document()->setDocumentMargin(4);
    textView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves on to the next control instead of being typed into the comment.
    textView_->setTabChangesFocus(true);

    // If the box is already gone when the view reports a change, this pointer is null and the
    // callbacks do nothing.
    QPointer<DSCommentBox> self(this);
    textView_->onFocusChange = [self](bool on) {
        if (!self) return;
        self->focused_ = on;
        self->restyle();
    };
    textView_->onMarkedTextChange = [self] {
        if (self) self->updatePlaceholder();
    };

    placeholder_->setFont(look::font(13, QFont::Normal));
    placeholder_->setStyleSheet(QStringLiteral("color: %1;").arg(look::muted(light).name(QColor::HexArgb)));
    placeholder_->setText(placeholder);
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    counterLabel_->setFont(look::font(11, QFont::Normal));
    counterLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(look::muted(light).name(QColor::HexArgb)));
    counterLabel_->setText(QStringLiteral("0 / ") + QString::number(limit_));

    // The frame was created last and would lie on top, where its opaque field fill would hide the
    // text. It goes to the bottom, and the placeholder goes above the view.
    ring_->lower();
    placeholder_->raise();
    connect(textView_, &QPlainTextEdit::textChanged, this, [this] { textChanged(); });
    restyle();
}

// Counts what a reader sees as one character: an "e" followed by a combining accent is 1, though
// it takes two QChars. The finder returns -1 past the end, so an empty text gives 0.
int DSCommentBox::graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

// Only a repaint is needed, because the frame reads focused() while painting.
void DSCommentBox::restyle() { ring_->update(); }

void DSCommentBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ring_->setGeometry(rect());
    const QRect field = rect().adjusted(3, 3, -3, -3);
    textView_->setGeometry(field.adjusted(0, 3, 0, -3));
    // The offset of 7 is the view's inset of 3 plus the document margin of 4, which puts the
    // placeholder level with the first line of text. A box of 392 by 78 has a field of 386 by 72
    // and a placeholder 368 wide.
    placeholder_->setGeometry(field.x() + 9, field.y() + 7, std::max(0, field.width() - 18),
                              placeholder_->sizeHint().height());
}

void DSCommentBox::updatePlaceholder() {
    // Composed text is not in the document yet, so without the second test the placeholder would
    // be drawn over it.
    placeholder_->setVisible(textView_->toPlainText().isEmpty() && !textView_->hasMarkedText());
}

// Cuts the text to the limit at a grapheme boundary, so no character is split. With a limit of
// 500, pasting 503 keeps the first 500 and shows "500 / 500". onChange comes last, when text,
// counter and placeholder already agree.
void DSCommentBox::textChanged() {
    if (cutting_) return;
    const QString text = textView_->toPlainText();
    int count = graphemeCount(text);
    if (count > limit_) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype end = 0;
        for (int i = 0; i < limit_; ++i) end = finder.toNextBoundary();
        // setPlainText() emits textChanged again from inside this call; the flag makes that nested
        // call return at once, so onChange runs once per edit.
        cutting_ = true;
        textView_->setPlainText(text.left(end));
        textView_->moveCursor(QTextCursor::End);
        cutting_ = false;
        count = limit_;
    }
    counterLabel_->setText(QString::number(count) + QStringLiteral(" / ") + QString::number(limit_));
    updatePlaceholder();
    if (onChange) onChange();
}

// --- DSFocusIconView

DSFocusIconView::DSFocusIconView(const QColor& c, QWidget* parent) : QWidget(parent), color(c) { setFixedSize(13, 13); }

void DSFocusIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Each moveTo() begins a new subpath, so the four corners stay separate strokes within one
    // path.
    const auto bracket = [&path](QPointF a, QPointF b, QPointF c) {
        path.moveTo(a);
        path.lineTo(b);
        path.lineTo(c);
    };
    bracket({2.1667, 3.7917}, {2.1667, 2.1667}, {3.7917, 2.1667});
    bracket({9.2083, 2.1667}, {10.8333, 2.1667}, {10.8333, 3.7917});
    bracket({10.8333, 9.2083}, {10.8333, 10.8333}, {9.2083, 10.8333});
    bracket({3.7917, 10.8333}, {2.1667, 10.8333}, {2.1667, 9.2083});
    // The circle's centre is 4.875 + 1.625 = 6.5, the middle of the 13 by 13 widget, and the
    // corners mirror each other around it.
    path.addEllipse(QRectF(4.875, 4.875, 3.25, 3.25));
    p.setPen(QPen(color, 4.0 / 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

}  // namespace tarnwick
