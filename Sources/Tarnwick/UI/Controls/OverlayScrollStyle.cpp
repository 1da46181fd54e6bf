#include "Tarnwick/UI/Controls/OverlayScrollStyle.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace tarnwick {

OverlayScrollStyle::OverlayScrollStyle() : QProxyStyle() {}

OverlayScrollStyle* OverlayScrollStyle::shared() {
    static OverlayScrollStyle* style = new OverlayScrollStyle();
    return style;
}

int OverlayScrollStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                  QStyleHintReturn* returnData) const {
    // Transient bars: Fusion then draws them thin, over the content, and
    // paints no groove behind the handle.
    if (hint == SH_ScrollBar_Transient) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void applyOverlayScrollerStyle(QAbstractScrollArea* area) {
    if (!area) return;
    area->setStyle(OverlayScrollStyle::shared());
    area->verticalScrollBar()->setStyle(OverlayScrollStyle::shared());
}

}  // namespace tarnwick
