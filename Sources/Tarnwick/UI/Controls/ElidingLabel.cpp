/*
 * Keeps the full text apart from the shown one and cuts from the full text at every resize, so
 * widening the label brings letters back.
 */
#include "Tarnwick/UI/Controls/ElidingLabel.h"

#include <algorithm>

namespace tarnwick {

void ElidingLabel::setFullText(const QString& text) {
    if (text == full_) return;
    full_ = text;
    setToolTip(QString());
    updateElided();
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateElided();
}

void ElidingLabel::updateElided() {
    QLabel::setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width())));
}

}  // namespace tarnwick
