/*
 * Paints the caret as a child widget over the terminal view, as a block, underline or bar.
 * rebuildText turns lastCh_ or the overlay into text_, and paintEvent draws from that stored
 * state. Blinking is an opacity animation: the constructor only sets it up, and updateCursorStyle
 * starts or stops it to suit style_. The setters store their value and ask for a repaint.
 */
#include "Ansiloom/View/CaretView.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

#include "Ansiloom/Unicode/CharacterWidth.h"
#include "Ansiloom/View/TerminalView.h"

namespace ansiloom::view {

namespace {
constexpr int blinkHalfPeriodMs = 700;  // fade out, then in: 1.4 s a cycle
}

CaretView::CaretView(const QRect& frame, CursorStyle style, TerminalView* terminal)
    : QWidget(terminal), terminal_(terminal), style_(style) {
    setGeometry(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Pixels the caret leaves unpainted keep showing the terminal beneath, which the underline,
    // the bar and a faded caret rely on.
    setAttribute(Qt::WA_NoSystemBackground);
    defaultCaretColor_ = QApplication::palette().color(QPalette::Highlight);
    caretColor_ = defaultCaretColor_;
    animation_.setStartValue(1.0);
    animation_.setKeyValueAt(0.5, 0.0);
    animation_.setEndValue(1.0);
    animation_.setDuration(2 * blinkHalfPeriodMs);
    animation_.setEasingCurve(QEasingCurve::InQuad);
    // A loop count of -1 repeats until stop() is called.
    animation_.setLoopCount(-1);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        opacity_ = v.toDouble();
        update();
    });
    update();
}

void CaretView::updateCursorStyle() {
    switch (style_) {
        case CursorStyle::blinkBlock:
        case CursorStyle::blinkUnderline:
        case CursorStyle::blinkBar: updateAnimation(true); break;
        default: updateAnimation(false); break;
    }
    update();
}

void CaretView::updateAnimation(bool blink) {
    // Stopping can leave the opacity anywhere in the fade, so it goes back to 1.0; otherwise a
    // steady caret could stay half faded or invisible.
    animation_.stop();
    opacity_ = 1.0;
    if (blink) animation_.start();
    update();
}

void CaretView::setCaretColor(const QColor& color) {
    caretColor_ = color;
    update();
}

void CaretView::setCaretTextColor(std::optional<QColor> color) {
    caretTextColor_ = std::move(color);
    update();
}

void CaretView::setTracksFocus(bool on) {
    tracksFocus_ = on;
    update();
}

void CaretView::setFocused(bool on) {
    focused_ = on;
    update();
}

void CaretView::rebuildText() {
    // Without a cell the earlier text stays; before the first rebuild that is a null string, for
    // which paintEvent draws nothing.
    if (!lastCh_) return;
    const int glyphColumnWidth = lastCh_->width >= 2 ? 2 : 1;
    QString text;
    if (overlayCharacter_) {
        text = *overlayCharacter_;
    } else if (terminal_) {
        // An empty cell becomes a space, not a null string, so the caret is still painted there.
        text = lastCh_->code == 0 ? QStringLiteral(" ")
                                  : QString::fromUcs4(lastCh_->character.data(),
                                                      static_cast<qsizetype>(lastCh_->character.size()));
    } else {
        text = QStringLiteral(" ");
    }
    const auto ucs = text.toUcs4();
    // U+FE0E is the variation selector that asks for the text form of a character instead of its
    // emoji form.
    if (UnicodeUtil::prefersTextPresentation(std::u32string(ucs.begin(), ucs.end()))) text.append(QChar(0xFE0E));
    // Every key and every display rebuilds the caret: a repaint of an
    // unchanged caret put a paint pass (and the store's wait for the X
    // server after it) on the road of the key's echo.
    if (text == text_ && glyphColumnWidth == glyphColumnWidth_ && builtFrom_ == lastCh_) return;
    // These three are what the early return above compares, so they must change together.
    text_ = text;
    glyphColumnWidth_ = glyphColumnWidth;
    builtFrom_ = lastCh_;
    update();
}

void CaretView::paintEvent(QPaintEvent*) {
    if (!terminal_ || text_.isNull()) return;
    // A caret that does not track focus is always shown; one that does disappears while the
    // terminal lacks focus.
    const bool hasFocus = tracksFocus_ ? terminal_->hasFocusForCaret() : true;
    if (!hasFocus) return;
    QPainter p(this);
    p.setOpacity(opacity_);
    const QRectF b = rect();
    switch (style_) {
        case CursorStyle::blinkBlock:
        case CursorStyle::steadyBlock: {
            p.fillRect(b, caretColor_);
            const QColor textColor = caretTextColor_.value_or(terminal_->nativeForegroundColor());
            const Attribute attribute = lastCh_ ? lastCh_->attribute : Attribute{};
            const QFont font = terminal_->fontForAttribute(attribute);
            p.setFont(font);
            p.setPen(textColor);
            terminal_->drawCellText(p, text_, font, QPointF(0, 0), glyphColumnWidth_);
            break;
        }
        case CursorStyle::blinkUnderline:
        // A strip 2 high along the bottom: at height 18 it covers 16 to 18.
        case CursorStyle::steadyUnderline: p.fillRect(QRectF(0, b.height() - 2, b.width(), 2), caretColor_); break;
        case CursorStyle::blinkBar:
        case CursorStyle::steadyBar: p.fillRect(QRectF(0, 0, 2, b.height()), caretColor_); break;
    }
}

}  // namespace ansiloom::view
