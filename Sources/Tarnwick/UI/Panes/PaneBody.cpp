/*
 * Places a pane's widget in its card's column and tells whether focus lies inside the card.
 */
#include "Tarnwick/UI/Panes/PaneBody.h"

#include <QBoxLayout>
#include <QWidget>

namespace tarnwick {

void PaneBody::placeIn(QBoxLayout& column) { column.addWidget(widget(), 1); }

bool PaneBody::holdsFocus(const QWidget& focus, const QWidget& card) const { return card.isAncestorOf(&focus); }

}  // namespace tarnwick
