// TerminalView fonts and metrics: the font set, the cell size and baseline
// it gives, and the wide font.

#include <QFontDatabase>
#include <algorithm>
#include <cmath>

#include "Ansiloom/Render/FontLibrary.h"
#include "Ansiloom/View/TerminalView.h"

namespace ansiloom::view {

namespace {

// Applied after the height has been rounded, in computeFontDimensions.
constexpr double maxCellHeight = 8192;

}  // namespace

// --- Font set

TerminalView::FontSet TerminalView::FontSet::from(const QFont& normal) {
    // All four start as copies of the given font, so family and size carry over. The flags are
    // only added: a normal font that is already bold makes the italic face bold too.
    FontSet set{normal, normal, normal, normal};
    set.bold.setBold(true);
    set.italic.setItalic(true);
    set.boldItalic.setBold(true);
    set.boldItalic.setItalic(true);
    return set;
}

QSizeF TerminalView::computeFontDimensions() const {
    const render::LineMetrics m = render::FontLibrary::lineMetricsOf(fontSet_.normal);
    const double scale = backingScale();
    // Rounded up to whole device pixels. A height of 17.2 with spacing 1.1 gives 18.92, so 19; at
    // scale 1.5 that is 28.5, so 29 device pixels, or about 19.33.
    double height = std::ceil(std::ceil(m.height() * lineSpacing_) * scale) / scale;
    height = std::min(height, maxCellHeight);
    // Height and width are both kept at 1 or more, since resetFont divides by them.
    if (height <= 1) height = 1;
    return {std::max(m.advanceW, 1.0), height};
}

void TerminalView::resetFont() {
    resetCaches();
    cellDimension_ = computeFontDimensions();
    // Has to follow the assignment of cellDimension_, which updateBaseline dereferences.
    updateBaseline();
    const QSizeF cell = *cellDimension_;
    // A view with no area yet keeps its grid. Otherwise the casts drop partial cells: 803 pixels
    // at 8 a cell give 100 columns.
    if (width() > 0 && height() > 0)
        resizeTerminal(static_cast<int>(width() / cell.width()), static_cast<int>(height() / cell.height()));
    if (caretView_) {
        caretView_->resize(static_cast<int>(std::ceil(cell.width())),
                           static_cast<int>(std::ceil(cell.height())));
        caretView_->updateCursorStyle();
    }
    update();
}

void TerminalView::updateBaseline() {
    const render::LineMetrics m = render::FontLibrary::lineMetricsOf(fontSet_.normal);
    // Measured from the top of the cell. With height 20, descent 4.2 and leading 0.5, 4.7 rounds
    // up to 5 and the baseline is at 15. Extra line spacing therefore lands above the text.
    baselineOffset_ = cellDimension_->height() - std::ceil(m.descent + m.leading);
}

QFont TerminalView::fontFor(FontFace face) const {
    switch (face) {
        case FontFace::bold:
            return fontSet_.bold;
        case FontFace::italic:
            return fontSet_.italic;
        case FontFace::boldItalic:
            return fontSet_.boldItalic;
        case FontFace::normal:
            break;
    }
    return fontSet_.normal;
}

QFont TerminalView::fontForAttribute(const Attribute& attribute) const {
    const CharacterStyle style = attribute.style();
    const bool bold = contains(style, CharacterStyle::bold);
    const bool italic = contains(style, CharacterStyle::italic);
    return fontFor(bold ? (italic ? FontFace::boldItalic : FontFace::bold)
                        : (italic ? FontFace::italic : FontFace::normal));
}

QFont TerminalView::font() const { return fontSet_.normal; }

void TerminalView::setFont(const QFont& font) {
    fontSet_ = FontSet::from(font);
    resetFont();
    // A new font drops the selection; setLineSpacing, which also goes through resetFont, does not
    // do so itself.
    selectNone();
}

void TerminalView::setWideFont(std::optional<QFont> font) {
    // The cell size comes from the normal font alone, so a repaint is enough here.
    wideFont_ = std::move(font);
    update();
}

void TerminalView::setLineSpacing(double spacing) {
    lineSpacing_ = spacing;
    resetFont();
}

void TerminalView::setWideRunNaturalFlow(bool on) {
    wideRunNaturalFlow_ = on;
    update();
    updateCursorPosition();
}

// Goes through setFont, so the family is replaced along with the size and the selection is
// dropped.
void TerminalView::resetFontSize() { setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont)); }

}  // namespace ansiloom::view
