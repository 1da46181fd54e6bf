/*
 * Picks the page, body and caret colours for a light or dark theme and pushes them into a tree of
 * widgets through their palettes. forTheme builds the value, apply walks the tree and hands each
 * widget to paint, and contrast measures how readable a text colour is on a page. The text colours
 * carry alpha, so what is seen depends on the page below them.
 */
#include "Tarnwick/UI/Markdown/NativeFlipColours.h"

#include <QAbstractScrollArea>
#include <QPalette>
#include <QWidget>
#include <cmath>

namespace tarnwick {

namespace {

QColor blackOrWhite(bool white, double alpha) {
    QColor c = white ? QColor(Qt::white) : QColor(Qt::black);
    c.setAlphaF(float(alpha));
    return c;
}

double luminance(const QColor& c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

void paint(QWidget* widget, const NativeFlipColours& colours) {
    QPalette palette = widget->palette();
    // A palette keeps separate colours per group; setting Active alone would let the look change
    // when the window loses focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, colours.page);
        palette.setColor(group, QPalette::Window, colours.page);
        palette.setColor(group, QPalette::Text, colours.caret);
    }
    widget->setPalette(palette);
    // The view's own background shows through: one page, recoloured in one place.
    widget->setAutoFillBackground(false);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) area->viewport()->setAutoFillBackground(false);
}

}  // namespace

NativeFlipColours NativeFlipColours::forTheme(bool light) {
    const QColor body = light ? blackOrWhite(false, 0.85) : blackOrWhite(true, 0.92);
    return {.page = light ? QColor(Qt::white) : QColor(30, 30, 32), .bodyText = body, .caret = body};
}

double NativeFlipColours::contrast(const QColor& text, const QColor& page) {
    const double a = text.alphaF();
    // Black at alpha 0.85 over white comes out as 0 * 0.85 + 1 * 0.15 = 0.15 in each channel.
    const QColor seen = QColor::fromRgbF(float(text.redF() * a + page.redF() * (1 - a)),
                                         float(text.greenF() * a + page.greenF() * (1 - a)),
                                         float(text.blueF() * a + page.blueF() * (1 - a)));
    const double l1 = luminance(seen), l2 = luminance(page);
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

void NativeFlipColours::apply(QWidget* root) const {
    if (!root) return;
    paint(root, *this);
    // findChildren is recursive but sees just the widgets that exist now, so the tree has to be
    // built before this call.
    for (QWidget* child : root->findChildren<QWidget*>()) paint(child, *this);
}

}  // namespace tarnwick
