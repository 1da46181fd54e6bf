/*
 * Paints the optional text wrapped from the top left, in the widget's own font and the palette's
 * placeholder colour, and paints nothing while none is set.
 */
#include "Quillset/TextView/PlaceholderLabelView.h"

#include <QPainter>

namespace quillset {

PlaceholderLabelView::PlaceholderLabelView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PlaceholderLabelView::paintEvent(QPaintEvent*) {
    if (!attributedText) return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, *attributedText);
}

}  // namespace quillset
