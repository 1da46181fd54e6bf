#pragma once
// Turns cells into what the drawing code needs: per-attribute drawing
// attributes (face, colours, decorations) and, per row, runs of equal
// attributes grouped into segments by cell width, with box-drawing and block
// characters taken out to be drawn by code.
//
// No lock of its own: the view holds its row-build lock around every call.

#include <cstddef>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "Ansiloom/Screen/Attribute.h"
#include "Ansiloom/Terminal/Colors.h"
#include "Ansiloom/Host/RenderSnapshot.h"
#include "Ansiloom/View/ViewColorCache.h"
#include "Ansiloom/Render/ViewTypes.h"

namespace ansiloom::view {

// What the builder reads of the view's settings for one build.
struct RowBuildSettings {
    bool useBrightColors = true;
    bool customBlockGlyphs = true;
    bool hasWideFont = false;
    LinkHighlightMode linkHighlightMode = LinkHighlightMode::hoverWithModifier;
    bool commandActive = false;
    std::optional<std::vector<LinkRowRange>> linkHighlightRange;
    QColor nativeForeground;
    QColor nativeBackground;
    QColor selectedTextBackground;
    QColor selectedTextForeground;
};

// The half-open selected columns of `row`, or nothing.
std::optional<ColumnRange> selectedColumnsRange(const SelectionSnapshot& selection, int row, int cols);

class RowBuilder {
public:
    // Distinct attributes kept before the caches start over: direct colours
    // make every printed colour a new attribute, so a cache kept whole would
    // grow with the output.
    static constexpr std::size_t maxCachedAttributes = 4096;

    // The drawing attributes of a cell; `withUrl` marks a highlighted link
    // (a dashed underline in the text colour). Cached per attribute.
    const CellAttributes& getAttributes(const Attribute& attribute, bool withUrl, const RowBuildSettings& settings,
                                        std::span<const Color> palette);
    // The same from given colours, without palette, dimming or cache.
    CellAttributes getAttributedValue(const Attribute& attribute, const QColor& fg, const QColor& bg,
                                      const RowBuildSettings& settings, std::span<const Color> palette);

    // One row: `row` is the absolute buffer row; only the first
    // min(cells, cols) cells are used.
    ViewLineInfo buildAttributedString(int row, std::span<const RenderCell> cells, int cols,
                                       std::optional<ColumnRange> selected, const RowBuildSettings& settings,
                                       std::span<const Color> palette);

    // Attribute caches and palette slots (theme, palette or default-colour changes).
    void emptyAttributeCaches();
    ViewColorCache& colors() { return colors_; }
    // Everything but the text-presentation answers.
    void resetCaches();
    std::size_t cachedAttributeCount() const { return attributes_.size() + urlAttributes_.size(); }

private:
    bool prefersTextPresentation(const std::u32string& character);
    // Underline and strikethrough, in the foreground already chosen.
    void addDecorations(CellAttributes& a, const Attribute& attribute, const RowBuildSettings& settings,
                        std::span<const Color> palette);

    ViewColorCache colors_;
    std::unordered_map<Attribute, CellAttributes> attributes_;
    std::unordered_map<Attribute, CellAttributes> urlAttributes_;
    std::unordered_map<char32_t, bool> textPresentationCache_;
};

}  // namespace ansiloom::view
