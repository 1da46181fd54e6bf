#include "Tarnwick/UI/Panes/Terminal/WideTerminalScroll.h"

#include <QScrollBar>

namespace tarnwick {

WideTerminalScroll::WideTerminalScroll(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("wideScroll"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Resizable: the view follows the viewport's height and never gets
    // narrower than its least width, nor narrower than the viewport.
    setWidgetResizable(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
}

void WideTerminalScroll::hold(QWidget* view, int width) {
    width_ = width;
    view->setMinimumWidth(width);
    setWidget(view);
    view->show();
}

QWidget* WideTerminalScroll::release() {
    QWidget* view = takeWidget();
    if (view) view->setMinimumWidth(0);
    width_ = 0;
    return view;
}

}  // namespace tarnwick
