/*
 * Turns attribute sets into Qt character formats and paragraph styles into block formats, and
 * reads single properties back. charFormat starts from the font, strips what a whole font would
 * drag in, then adds the other keys, so the order of its steps matters. The readers at the end
 * tell an unset property from one set to false or 0.
 */
#include "Quillset/TextView/TextFormats.h"

#include <QPoint>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextOption>

#include "Quillset/Style/MarkdownASTStyler.h"

namespace quillset::textformat {

QTextCharFormat charFormat(const Attributes& attrs) {
    QTextCharFormat f;
    if (attrs.font) {
        // FontPropertiesAll writes every font property, even those the font leaves at their
        // defaults. Spacing, underline and strikeout are therefore cleared below, or merging this
        // format would overwrite what an earlier run set.
        f.setFont(*attrs.font, QTextCharFormat::FontPropertiesAll);
        // pointSizeF is -1 for a font sized in pixels; such a font keeps its own size.
        if (attrs.font->pointSizeF() > 0)
            f.setFontPointSize(MarkdownASTStyler::renderedPointSize(attrs.font->pointSizeF()));
        // The kern is a key of its own: a later font must not reset it.
        f.clearProperty(QTextFormat::FontLetterSpacing);
        f.clearProperty(QTextFormat::FontLetterSpacingType);
        f.clearProperty(QTextFormat::FontUnderline);
        f.clearProperty(QTextFormat::TextUnderlineStyle);
        f.clearProperty(QTextFormat::FontStrikeOut);
    }
    const double size = attrs.font ? attrs.font->pointSizeF() : 0;
    const double drawn = MarkdownASTStyler::renderedPointSize(size);
    // Say a size of 1 were drawn at 3 with no kern: 0.55 * 2 * 96 / 72 gives a spacing of about
    // -1.47 pixels. With a kern of 2 it would be about 0.53.
    if (attrs.kern || drawn > size) {
        double spacing = attrs.kern.value_or(0);
        // Drawn larger than asked, each character gives back the width it
        // gained (about 0.55 em at 96 dpi), so hidden text stays narrow.
        if (drawn > size) spacing -= 0.55 * (drawn - size) * 96.0 / 72.0;
        f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        f.setFontLetterSpacing(spacing);
    }
    if (attrs.foreground) f.setForeground(*attrs.foreground);
    if (attrs.background) f.setBackground(*attrs.background);
    if (attrs.underline) f.setFontUnderline(*attrs.underline);
    if (attrs.strikethrough) f.setFontStrikeOut(*attrs.strikethrough);
    if (attrs.strikethroughColor) f.setProperty(strikethroughColorProperty, *attrs.strikethroughColor);
    if (attrs.link) {
        f.setAnchor(true);
        // Only a QUrl becomes an href. A text target is kept as a user property, with the anchor
        // flag set for both.
        if (const QUrl* url = std::get_if<QUrl>(&*attrs.link)) {
            f.setAnchorHref(url->toString());
        } else {
            f.setProperty(linkTextProperty, std::get<QString>(*attrs.link));
        }
    }
    if (attrs.spellingState) f.setProperty(spellingStateProperty, *attrs.spellingState);
    if (attrs.taskCheckbox) f.setProperty(taskCheckboxProperty, *attrs.taskCheckbox);
    if (attrs.blockquoteLevel) f.setProperty(blockquoteLevelProperty, *attrs.blockquoteLevel);
    if (attrs.bulletMarker) f.setProperty(bulletMarkerProperty, *attrs.bulletMarker);
    if (attrs.thematicBreak) f.setProperty(thematicBreakProperty, *attrs.thematicBreak);
    if (attrs.wikiLinkID) f.setProperty(wikiLinkIDProperty, *attrs.wikiLinkID);
    if (attrs.latexImage) f.setProperty(pictureProperty, QVariant::fromValue(*attrs.latexImage));
    if (attrs.latexBounds) f.setProperty(pictureBoundsProperty, *attrs.latexBounds);
    if (attrs.latexIsBlock) f.setProperty(pictureIsBlockProperty, *attrs.latexIsBlock);
    if (attrs.latexBlockOffsetY) f.setProperty(pictureBlockOffsetYProperty, *attrs.latexBlockOffsetY);
    if (attrs.scrollableBlockNaturalWidth)
        f.setProperty(scrollableNaturalWidthProperty, *attrs.scrollableBlockNaturalWidth);
    if (attrs.scrollableBlockSourceID)
        f.setProperty(scrollableSourceIDProperty, qlonglong(*attrs.scrollableBlockSourceID));
    if (attrs.scrollableBlockTotalHeight)
        f.setProperty(scrollableTotalHeightProperty, *attrs.scrollableBlockTotalHeight);
    if (attrs.scrollableBlockFullRange)
        f.setProperty(scrollableFullRangeProperty,
                      QPoint(int(attrs.scrollableBlockFullRange->loc), int(attrs.scrollableBlockFullRange->len)));
    return f;
}

QTextBlockFormat blockFormat(const ParagraphStyle& style) {
    QTextBlockFormat f;
    // A bound without a floor (a collapsed line) is the line's height too.
    if (style.maxLineHeight > 0 && (style.maxLineHeight <= style.minLineHeight || style.minLineHeight == 0)) {
        // Min 20 and max 20 fix the line at 20; min 0 and max 1 fix it at 1. With min 20 and max
        // 30 only the floor of 20 is kept, since a block format has a single line height rule.
        f.setLineHeight(style.maxLineHeight, QTextBlockFormat::FixedHeight);
    } else if (style.minLineHeight > 0) {
        f.setLineHeight(style.minLineHeight, QTextBlockFormat::MinimumHeight);
    }
    if (style.alignment == TextAlignment::center) f.setAlignment(Qt::AlignHCenter);
    if (style.alignment == TextAlignment::left) f.setAlignment(Qt::AlignLeft);
    f.setTopMargin(style.spacingBefore);
    f.setBottomMargin(style.spacingAfter);
    f.setLeftMargin(style.headIndent);
    // Qt measures the first line from the left margin. A head indent of 24 with a first line
    // indent of 0 gives a margin of 24 and a text indent of -24, so the first line hangs out to
    // the edge.
    f.setTextIndent(style.firstLineHeadIndent - style.headIndent);
    if (style.tailIndent < 0) f.setRightMargin(-style.tailIndent);
    QList<QTextOption::Tab> tabs;
    for (double t : style.tabStops) tabs.append(QTextOption::Tab(t, QTextOption::LeftTab));
    f.setTabPositions(tabs);
    return f;
}

std::optional<bool> boolProperty(const QTextFormat& format, int property) {
    const QVariant v = format.property(property);
    // An unset property reads as an invalid QVariant and yields nullopt rather than false. A value
    // stored as another type is refused, not converted.
    if (v.typeId() != QMetaType::Bool) return std::nullopt;
    return v.toBool();
}

std::optional<int> intProperty(const QTextFormat& format, int property) {
    const QVariant v = format.property(property);
    if (v.typeId() != QMetaType::Int) return std::nullopt;
    return v.toInt();
}

}  // namespace quillset::textformat

namespace quillset::textformat {

QTextCharFormat charFormatAt(const QTextDocument* doc, int64_t index) {
    if (!doc || index < 0) return {};
    const QTextBlock block = doc->findBlock(int(index));
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        // Fragments leave out the block's separator. For two lines ab and cd, index 2 (the line
        // break) gets the empty format and index 3 that of the c.
        if (f.isValid() && index >= f.position() && index < f.position() + f.length()) return f.charFormat();
    }
    return {};
}

}  // namespace quillset::textformat
