/*
 * Opens and at once closes a paint on the window's backing store, so that a wait in beginPaint
 * falls here, ahead of the next real paint.
 */
#include "Ansiloom/View/EchoPaintPrimer.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QWidget>

#include "Ansiloom/Host/EchoTrace.h"

namespace ansiloom::view {

void primeBackingStoreForEcho(QWidget& widget, const QRect& area) {
    // Only X's store waits like this; others may do real work to get ready.
    static const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (!x11) return;
    QWidget* window = widget.window();
    if (!window || !widget.isVisible() || window->testAttribute(Qt::WA_TranslucentBackground)) return;
    QBackingStore* store = window->backingStore();
    // The store belongs to the whole window, so the area is mapped there and clipped; one wholly
    // outside ends empty and returns below.
    const QRect inWindow = QRect(widget.mapTo(window, area.topLeft()), area.size()) & window->rect();
    if (!store || !store->handle() || inWindow.isEmpty() || store->size().isEmpty()) return;
    store->beginPaint(QRegion(inWindow));
    store->endPaint();
    EchoTrace::mark(EchoStage::primed);
}

}  // namespace ansiloom::view
