/*
 * Lays a transparent widget over a code block and paints a small label with the language name and
 * a copy icon near its top right corner. labelRect computes the label from the current width and
 * font, and both painting and mouse handling call it, so the clickable area matches what is drawn.
 * A release inside the label runs the copy callback.
 */
#include "Quillset/TextView/CodeBlockButton.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quillset {

namespace {
constexpr double iconSide = 10;  // the symbol at the system font of size 10
constexpr double spacing = 6;
constexpr double padX = 8, padY = 4;
}  // namespace

CodeBlockButton::CodeBlockButton(const CodeBlockSelection& selection, double topInset, double trailingInset,
                                 std::function<void()> onCopy, QWidget* parent)
    : QWidget(parent),
      selection(selection),
      topInset(topInset),
      trailingInset(trailingInset),
      onCopy_(std::move(onCopy)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The widget covers the whole selection, rounded outwards to full pixels; the label is only a
    // part of it.
    setGeometry(selection.rect.toAlignedRect());
    setCursor(Qt::ArrowCursor);
}

QFont CodeBlockButton::languageFont() const {
    QFont f = font();
    f.setPointSizeF(10);
    f.setWeight(QFont::Medium);
    return f;
}

QString CodeBlockButton::languageText() const {
    return selection.language && !selection.language->isEmpty() ? selection.language->toUpper() : QString();
}

QRectF CodeBlockButton::labelRect() const {
    const QFontMetricsF m(languageFont());
    const QString lang = languageText();
    const double textWidth = lang.isEmpty() ? 0 : m.horizontalAdvance(lang) + spacing;
    // A name 30 wide gives 36 with its spacing, plus 10 for the icon and 16 for padding, so 62.
    // Without a language only 26 remain.
    const double w = textWidth + iconSide + 2 * padX;
    const double h = std::max(m.height(), iconSide) + 2 * padY;
    return {width() - trailingInset - w, topInset, w, h};
}

void CodeBlockButton::drawCopyIcon(QPainter& painter, const QRectF& box, const QColor& colour) {
    // In a box of 10 each square is 7.2 wide, and the second sits 2.8 further right and down, so
    // the two overlap.
    const double s = box.width() * 0.72;
    const double r = s * 0.22;
    painter.setPen(QPen(colour, 1.1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(box.left(), box.top(), s, s), r, r);
    painter.drawRoundedRect(QRectF(box.right() - s, box.bottom() - s, s, s), r, r);
}

void CodeBlockButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF label = labelRect();
    QPainterPath shape;
    shape.addRoundedRect(label, 6, 6);
    painter.fillPath(shape, QColor(0, 0, 0, int(0.3 * 255)));
    QColor ink(255, 255, 255);
    ink.setAlphaF(0.8);
    // x steps through the same padding, text and spacing that labelRect adds up, so a change to
    // one must be made in the other.
    double x = label.left() + padX;
    const QString lang = languageText();
    if (!lang.isEmpty()) {
        painter.setFont(languageFont());
        painter.setPen(ink);
        const QFontMetricsF m(languageFont());
        painter.drawText(QRectF(x, label.top(), m.horizontalAdvance(lang), label.height()), Qt::AlignVCenter, lang);
        x += m.horizontalAdvance(lang) + spacing;
    }
    drawCopyIcon(painter, QRectF(x, label.center().y() - iconSide / 2, iconSide, iconSide), ink);
}

void CodeBlockButton::mousePressEvent(QMouseEvent* event) {
    // A press outside the label is left unaccepted, so Qt offers it to the parent widget.
    event->setAccepted(labelRect().contains(event->position()));
}

void CodeBlockButton::mouseReleaseEvent(QMouseEvent* event) {
    // Copies on release, so dragging off the label before letting go cancels it.
    if (labelRect().contains(event->position()) && onCopy_) onCopy_();
}

}  // namespace quillset
