/*
 * Turns one row of terminal cells into segments of text runs, plus lists of the box drawings,
 * block elements and Kitty placeholders that are drawn by code. The row is walked once from left
 * to right: each cell's attribute is resolved to colours and a face through a cache, then
 * selection colours are laid over a copy. The caches are keyed by attribute alone, not by settings
 * or palette, so resetCaches() has to run when those change. The selected columns come in as a
 * half-open range, the form selectedColumnsRange() returns.
 */
#include "Ansiloom/View/RowBuilder.h"

#include <algorithm>

#include "Ansiloom/Images/KittyPlaceholder.h"
#include "Ansiloom/Unicode/CharacterWidth.h"
#include "Ansiloom/Render/BoxDrawingRenderer.h"
#include "Ansiloom/View/ColorExtensions.h"

namespace ansiloom::view {

namespace {

using ColorKind = Attribute::Color::Kind;

bool isDefault(const Attribute::Color& c) {
    return c.kind == ColorKind::defaultColor || c.kind == ColorKind::defaultInvertedColor;
}

FontFace faceFor(bool bold, bool italic) {
    if (bold) return italic ? FontFace::boldItalic : FontFace::bold;
    return italic ? FontFace::italic : FontFace::normal;
}

int underlineKey(UnderlineStyle style) {
    switch (style) {
        // Reached when the underline flag is set without a shape, which still draws a single line.
        case UnderlineStyle::none:
        case UnderlineStyle::single: return underlineKeySingle;
        case UnderlineStyle::doubled: return underlineKeyDouble;
        case UnderlineStyle::curly: return underlineKeyCurly;
        case UnderlineStyle::dotted: return underlineKeyDotted;
        case UnderlineStyle::dashed: return underlineKeyDashed;
    }
    return underlineKeySingle;
}

// Records where the character starts in UTF-16 units, then appends it. U+1F600 followed by "a"
// gives offsets 0 and 2, since the first takes a surrogate pair. An empty character still gets an
// offset.
void appendCharacter(TextRun& run, const std::u32string& character, bool textPresentation) {
    run.offsets.push_back(static_cast<int>(run.text.size()));
    for (char32_t s : character) {
        if (QChar::requiresSurrogates(s)) {
            run.text.append(QChar(QChar::highSurrogate(s)));
            run.text.append(QChar(QChar::lowSurrogate(s)));
        } else {
            run.text.append(QChar(static_cast<char16_t>(s)));
        }
    }
    // U+FE0E is the variation selector that asks for the text form of a character instead of the
    // emoji form.
    if (textPresentation) run.text.append(QChar(0xFE0E));
}

}  // namespace

// Gives the selected columns of one row, upper end excluded. The end points are ordered first, so
// dragging backwards gives the same range. Columns 2 to 5 on one row give 2..5, which is columns
// 2, 3 and 4; with 80 columns, an end at 79 gives an upper bound of 80.
std::optional<ColumnRange> selectedColumnsRange(const SelectionSnapshot& selection, int row, int cols) {
    if (!selection.active) return std::nullopt;
    const Position first = std::min(selection.start, selection.end);
    const Position last = std::max(selection.start, selection.end);
    // On the last point's row the range stops before its column, except at
    // the terminal's last column, which is then included.
    auto lastUpper = [&] { return last.col == selection.cols - 1 ? last.col + 1 : last.col; };
    ColumnRange range;
    // Tested before the first-row case, which would run the range on to the end of the row.
    if (first.row == row && last.row == row) {
        if (first.col == last.col) return std::nullopt;
        range = {first.col, lastUpper()};
    } else if (row == first.row) {
        range = {first.col, cols};
    } else if (row > first.row && row < last.row) {
        range = {0, cols};
    } else if (row == last.row) {
        range = {0, lastUpper()};
    } else {
        return std::nullopt;
    }
    // The selection may have been made at another width: a start at column 100 in a row of 80
    // becomes 80..80, which is empty and gives none.
    range.lower = std::clamp(range.lower, 0, cols);
    range.upper = std::clamp(range.upper, 0, cols);
    if (range.lower >= range.upper) return std::nullopt;
    return range;
}

// Resolves an attribute to colours, face and decorations, once per attribute and link state. The
// reference points into the cache, so it must not be kept once the caches are emptied.
const CellAttributes& RowBuilder::getAttributes(const Attribute& attribute, bool withUrl,
                                                const RowBuildSettings& settings, std::span<const Color> palette) {
    auto& cache = withUrl ? urlAttributes_ : attributes_;
    if (auto it = cache.find(attribute); it != cache.end()) return it->second;

    const CharacterStyle style = attribute.style();
    const bool bold = contains(style, CharacterStyle::bold);
    const bool italic = contains(style, CharacterStyle::italic);
    Attribute::Color fg = attribute.fg();
    Attribute::Color bg = attribute.bg();
    if (contains(style, CharacterStyle::inverse)) {
        const Attribute::Color oldFg = fg;
        // A default colour changes sides as the inverted default, because the plain default kind
        // does not say which side it came from.
        fg = isDefault(bg) ? Attribute::Color::defaultInvertedColor() : bg;
        bg = isDefault(oldFg) ? Attribute::Color::defaultInvertedColor() : oldFg;
    }

    CellAttributes a;
    // Without brightening, bright palette colours are shown with the bold face.
    const bool brightAsBold = !bold && !settings.useBrightColors && fg.kind == ColorKind::ansi256 && fg.code >= 8;
    a.face = faceFor(bold || brightAsBold, italic);
    a.foreground = colors_.mapColorOpaque(fg, true, bold, settings.useBrightColors, palette,
                                          settings.nativeForeground, settings.nativeBackground);
    a.background = colors_.mapColorOpaque(bg, false, false, true, palette, settings.nativeForeground,
                                          settings.nativeBackground);
    // Cell backgrounds share the translucency of the view's background.
    if (settings.nativeBackground.alphaF() < 1) a.background.setAlphaF(settings.nativeBackground.alphaF());
    if (contains(style, CharacterStyle::dim)) a.foreground = dimmedColor(a.foreground, a.background);
    // Comes after dimming, so a strikethrough, or an underline without a colour of its own, takes
    // the dimmed foreground.
    addDecorations(a, attribute, settings, palette);
    // The link underline replaces the cell's own style and colour, which is why links have a
    // separate cache.
    if (withUrl) {
        a.underlineStyle = underlineKeyDashed;
        a.underlineColor = a.foreground;
    }
    return cache.emplace(attribute, a).first->second;
}

// Like getAttributes() but with the two colours given by the caller, so inverse is a plain swap.
// Dim and links play no part, and nothing is cached.
CellAttributes RowBuilder::getAttributedValue(const Attribute& attribute, const QColor& fg, const QColor& bg,
                                              const RowBuildSettings& settings, std::span<const Color> palette) {
    const CharacterStyle style = attribute.style();
    const bool bold = contains(style, CharacterStyle::bold);
    CellAttributes a;
    a.face = faceFor(bold, contains(style, CharacterStyle::italic));
    a.foreground = fg;
    a.background = bg;
    if (contains(style, CharacterStyle::inverse)) std::swap(a.foreground, a.background);
    addDecorations(a, attribute, settings, palette);
    return a;
}

void RowBuilder::addDecorations(CellAttributes& a, const Attribute& attribute, const RowBuildSettings& settings,
                                std::span<const Color> palette) {
    const CharacterStyle style = attribute.style();
    const bool bold = contains(style, CharacterStyle::bold);
    if (contains(style, CharacterStyle::underline)) {
        auto uc = attribute.underlineColor();
        a.underlineColor = uc ? colors_.mapColorOpaque(*uc, true, bold, settings.useBrightColors, palette,
                                                       settings.nativeForeground, settings.nativeBackground)
                              : a.foreground;
        a.underlineStyle = underlineKey(attribute.underlineStyle());
    }
    if (contains(style, CharacterStyle::crossedOut)) {
        a.strikethroughColor = a.foreground;
        a.strikethroughStyle = 1;
    }
}

bool RowBuilder::prefersTextPresentation(const std::u32string& character) {
    // Single code points are cached; longer sequences are looked up each time. The answer depends
    // on the character alone, so resetCaches() leaves this cache be.
    if (character.size() != 1) return UnicodeUtil::prefersTextPresentation(character);
    auto [it, inserted] = textPresentationCache_.try_emplace(character[0], false);
    if (inserted) it->second = UnicodeUtil::prefersTextPresentation(character);
    return it->second;
}

ViewLineInfo RowBuilder::buildAttributedString(int row, std::span<const RenderCell> cells, int cols,
                                               std::optional<ColumnRange> selected,
                                               const RowBuildSettings& settings, std::span<const Color> palette) {
    ViewLineInfo info;
    const int n = std::min(static_cast<int>(cells.size()), cols);
    if (n < 1) return info;
    // Between rows, where no reference into the caches is held.
    if (cachedAttributeCount() > maxCachedAttributes) emptyAttributeCaches();

    // A segment covers neighbouring cells of one column width. Within it, a run covers
    // neighbouring cells with equal run keys.
    ViewLineSegment segment;
    bool hasSegment = false;
    std::optional<TextRun> pending;
    struct RunKey {
        Attribute attribute;
        bool link, selected, wide;
        bool operator==(const RunKey&) const = default;
    };
    std::optional<RunKey> runKey;
    // The placeholder cell just decoded: a following cell without diacritics continues it.
    std::optional<KittyPlaceholderCell> previousPlaceholder;
    std::optional<Attribute> previousPlaceholderAttribute;

    // Moves the open run into the current segment. It has to run before emitSegment(), which
    // closes the segment the run belongs to.
    auto flush = [&] {
        if (pending && pending->count() > 0 && hasSegment) {
            segment.runs.push_back(std::move(*pending));
            segment.characterCount += 1;
        }
        pending.reset();
    };
    auto emitSegment = [&] {
        if (hasSegment && segment.characterCount > 0) info.segments.push_back(std::move(segment));
        segment = ViewLineSegment{};
        hasSegment = false;
    };
    // A space standing in for a cell drawn by code.
    auto appendStandIn = [&](const CellAttributes& attrs) {
        TextRun run;
        run.attributes = attrs;
        run.attributes.wideFont = false;
        appendCharacter(run, U" ", false);
        segment.runs.push_back(std::move(run));
        segment.characterCount += 1;
    };

    for (int c = 0; c < n;) {
        const RenderCell& cell = cells[static_cast<std::size_t>(c)];
        // A width of 0 counts as 1, or the loop would not advance. A cell of width 2 steps over
        // the column after it.
        const int w = std::max<int>(cell.width, 1);

        bool link = false;
        switch (settings.linkHighlightMode) {
            case LinkHighlightMode::always: link = cell.hasPayload; break;
            case LinkHighlightMode::alwaysWithModifier: link = cell.hasPayload && settings.commandActive; break;
            case LinkHighlightMode::hover:
            case LinkHighlightMode::hoverWithModifier:
                if (settings.linkHighlightMode == LinkHighlightMode::hover || settings.commandActive) {
                    if (settings.linkHighlightRange) {
                        for (const auto& r : *settings.linkHighlightRange) {
                            // The first range on this row decides, and any overlap is enough: a
                            // wide cell at columns 4 and 5 is lit by a range of 5..9.
                            if (r.row != row) continue;
                            link = r.columns.lower < r.columns.upper && r.columns.lower < c + w && c < r.columns.upper;
                            break;
                        }
                    }
                }
                break;
        }

        CellAttributes attrs = getAttributes(cell.attribute, link, settings, palette);

        if (!hasSegment || segment.columnWidth != w) {
            flush();
            emitSegment();
            segment = ViewLineSegment{c, w, 0, {}};
            hasSegment = true;
        }

        // A wide cell is selected whole when either of its columns is in the range.
        const bool isSelected = selected && c + w > selected->lower && c < selected->upper;
        // A character made of several code points becomes 0 here, which keeps it out of the
        // wide-font test and the box and block drawing below.
        const char32_t cp = cell.character.size() == 1 ? cell.character[0] : 0;
        const bool wideFlag = w < 2 && settings.hasWideFont && cp >= 0x2460 && cp <= 0x24FF;
        // The selected flag is part of the key, so runs break at the selection's edges even where
        // the attribute stays the same.
        const RunKey key{cell.attribute, link, isSelected, wideFlag};
        if (!runKey || !(*runKey == key)) {
            flush();
            runKey = key;
        }

        // Changes the local copy, so the cached attributes stay unselected. The cell's own
        // background is kept beside the selection's, and decorations are recoloured only where
        // present.
        if (isSelected) {
            QColor selBg = settings.selectedTextBackground;
            if (settings.nativeBackground.alphaF() < 1) selBg.setAlphaF(settings.nativeBackground.alphaF());
            attrs.selectionBackground = selBg;
            attrs.foreground = settings.selectedTextForeground;
            if (attrs.underlineColor) attrs.underlineColor = settings.selectedTextForeground;
            if (attrs.strikethroughColor) attrs.strikethroughColor = settings.selectedTextForeground;
        }
        CellAttributes pendingAttrs = attrs;
        pendingAttrs.wideFont = settings.hasWideFont && (w >= 2 || wideFlag);

        if (settings.customBlockGlyphs && cp != 0 && (render::isBoxDrawing(cp) || render::isBlockElement(cp))) {
            flush();
            // Taken after the selection step, so a selected glyph is drawn in the selected text
            // colour.
            const QColor colour = attrs.foreground.isValid() ? attrs.foreground : settings.nativeForeground;
            if (render::isBoxDrawing(cp)) {
                info.boxDrawings.push_back({c, w, cp, colour});
            } else {
                auto rects = render::blockElementRects(cp);
                info.blockElements.push_back({c, w, cp, {rects.begin(), rects.end()}, colour});
            }
            appendStandIn(attrs);
            previousPlaceholder.reset();
            previousPlaceholderAttribute.reset();
            c += w;
            continue;
        }

        if (auto placeholder = KittyPlaceholderDecoder::decode(cell.character, cell.attribute, row, c,
                                                               previousPlaceholder, previousPlaceholderAttribute)) {
            flush();
            info.kittyPlaceholders.push_back({placeholder->col, placeholder->imageId, placeholder->placementId,
                                              placeholder->placeholderRow, placeholder->placeholderCol});
            appendStandIn(attrs);
            previousPlaceholder = placeholder;
            previousPlaceholderAttribute = cell.attribute;
            c += w;
            continue;
        }
        // Ordinary text ends the chain, so a later placeholder cannot continue one from before it.
        previousPlaceholder.reset();
        previousPlaceholderAttribute.reset();

        // The first cell's attributes serve the whole run, since every later cell in it has the
        // same key.
        if (!pending) {
            pending = TextRun{};
            pending->attributes = pendingAttrs;
        }
        appendCharacter(*pending, cell.character, prefersTextPresentation(cell.character));
        c += w;
    }
    // The last run and segment have no following cell to close them.
    flush();
    emitSegment();
    return info;
}

void RowBuilder::emptyAttributeCaches() {
    attributes_.clear();
    urlAttributes_.clear();
}

// Also forgets the mapped colours, which the size limit in buildAttributedString() leaves in
// place.
void RowBuilder::resetCaches() {
    emptyAttributeCaches();
    colors_.reset();
}

}  // namespace ansiloom::view
