/*
 * Each call to showText stores the text, fits the box to it and restarts one single-shot timer
 * that hides the widget. Painting and measuring both use displayFont, so the box fits what is
 * drawn. The widget is reused for each new size.
 */
#include "Tarnwick/UI/Terminal/Features/Resize/SizeDisplay.h"

#include <cmath>

#include <QFontDatabase>
#include <QPainter>

namespace tarnwick {

SizeDisplay::SizeDisplay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hideTimer_.setSingleShot(true);
    hideTimer_.setInterval(hideAfterMs);
    connect(&hideTimer_, &QTimer::timeout, this, &QWidget::hide);
    // Hidden explicitly, or Qt would show this child together with its parent.
    hide();
}

QFont SizeDisplay::displayFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(20);
    font.setWeight(QFont::DemiBold);
    return font;
}

QRect SizeDisplay::frameFor(const QString& text, QSize parent) {
    const QSizeF textSize = QFontMetricsF(displayFont()).size(Qt::TextSingleLine, text);
    // Text 100.2 wide gives a box of 101 + 30 = 131; in a parent 800 wide its left edge is 334.5,
    // rounded to 335.
    const int w = static_cast<int>(std::ceil(textSize.width())) + 30;
    const int h = static_cast<int>(std::ceil(textSize.height())) + 16;
    // std::lround rounds halves away from zero.
    return QRect(static_cast<int>(std::lround((parent.width() - w) / 2.0)),
                 static_cast<int>(std::lround((parent.height() - h) / 2.0)), w, h);
}

void SizeDisplay::showText(const QString& text) {
    text_ = text;
    if (parentWidget()) setGeometry(frameFor(text, parentWidget()->size()));
    show();
    raise();
    update();
    hideTimer_.start();
}

void SizeDisplay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, static_cast<int>(0.6 * 255)));
    p.drawRoundedRect(rect(), 9, 9);
    p.setPen(Qt::white);
    p.setFont(displayFont());
    p.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace tarnwick
