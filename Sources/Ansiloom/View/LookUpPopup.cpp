/*
 * Lays text out on the terminal's cell grid and paints it in a popup placed over the original.
 * lookUpLayout measures positions from the left edge of the first cell; showAt sizes and places
 * the frame from them and stores the layout, which paintEvent then draws. Both subtract `lead`, so
 * the first glyph itself starts at the padding.
 */
#include "Ansiloom/View/LookUpPopup.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

#include "Ansiloom/Unicode/CharacterWidth.h"

namespace ansiloom::view {

namespace {
constexpr int padding = 4;
}

LookUpLayout lookUpLayout(const QString& text, const QFont& normal, const std::optional<QFont>& wide,
                          double cellWidth) {
    LookUpLayout layout;
    // Written as a negation so that NaN lands here too; the text then becomes one cluster at its
    // natural width.
    if (!(cellWidth > 0)) {
        layout.clusters.push_back({text, normal, 0});
        layout.width = QFontMetricsF(normal).horizontalAdvance(text);
        return layout;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int start = 0;
    while (finder.toNextBoundary() != -1 && finder.position() > start) {
        const QString cluster = text.mid(start, finder.position() - start);
        start = finder.position();
        // The first code point alone decides the width, so combining marks after it add no cell.
        const bool isWide = UnicodeUtil::columnWidth(cluster.toUcs4().value(0, U' ')) == 2;
        const QFont font = isWide && wide ? *wide : normal;
        const double slot = cellWidth * (isWide ? 2 : 1);
        // In a 10 pixel slot a 7 pixel glyph starts 1.5 in, and a 12 pixel one starts 1 before the
        // slot.
        const double half = (slot - QFontMetricsF(font).horizontalAdvance(cluster)) / 2;
        if (layout.clusters.empty()) layout.lead = half;
        layout.clusters.push_back({cluster, font, layout.width + half});
        layout.width += slot;
    }
    return layout;
}

LookUpPopup::LookUpPopup(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("lookUpPopup"));
    setFrameShape(QFrame::Box);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void LookUpPopup::showAt(const QString& text, LookUpLayout layout, QPoint anchor, const QColor& foreground,
                         const QColor& background) {
    text_ = text;
    layout_ = std::move(layout);
    foreground_ = foreground;
    const QFontMetricsF metrics(layout_.clusters.empty() ? font() : layout_.clusters.front().font);
    ascent_ = metrics.ascent();
    QPalette p = palette();
    p.setColor(QPalette::Window, background);
    setPalette(p);
    setAutoFillBackground(true);
    const int w = static_cast<int>(std::ceil(layout_.width - layout_.lead)) + 2 * padding;
    const int h = static_cast<int>(std::ceil(metrics.height())) + 2 * padding;
    // Empty text has no width, so one pixel is kept between the paddings.
    resize(std::max(w, 2 * padding + 1), h);
    // Uses the same rounded ascent as paintEvent, so the painted baseline falls exactly on the
    // anchor.
    move(anchor - QPoint(padding, padding + static_cast<int>(std::round(ascent_))));
    show();
    update();
}

void LookUpPopup::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(foreground_);
    const double baseline = padding + std::round(ascent_);
    for (const auto& c : layout_.clusters) {
        painter.setFont(c.font);
        painter.drawText(QPointF(padding + c.x - layout_.lead, baseline), c.text);
    }
}

}  // namespace ansiloom::view
