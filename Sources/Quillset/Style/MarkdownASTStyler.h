#pragma once
// Turns a markdown text into the ordered attribute runs that make it look like
// a document: fonts, colours, paragraph styles, links and the drawing keys,
// with the markup hidden in place (a tiny font with negative kern, or a clear
// colour) unless the caret stands in or right behind its construct, where it
// shows muted. Apply the runs in order; later runs win per key.

#include <QFont>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>
#include <vector>

#include "Quillset/Parse/TextRange.h"
#include "Quillset/Style/AttributeRun.h"
#include "Quillset/Style/MarkdownEditorConfiguration.h"

namespace quillset {

struct MarkdownASTStyler {
    // The host's id for a wiki link, asked with the link's whole range.
    using WikiLinkIDProvider = std::function<std::optional<QString>(Range)>;

    // `caretLocation` -1: no caret, every marker hidden. With `scopedRanges`
    // only the blocks meeting one of them are styled (none for an empty list).
    static std::vector<AttributeRun> styleAttributes(QStringView text, const QString& fontName, double fontSize,
                                                     int64_t caretLocation,
                                                     const WikiLinkIDProvider& wikiLinkIDProvider,
                                                     const std::optional<std::vector<Range>>& scopedRanges,
                                                     const MarkdownEditorConfiguration& configuration);

    enum FontTrait { bold = 1, italic = 2 };
    // The font with the traits added to its own, at the same size.
    static QFont adding(int traits, const QFont& font);
    // A font of the family at the size; the system font when no such family is installed.
    static QFont namedFont(const QString& family, double pointSize);
    // Under half a pixel Qt finds no outline face and falls back to the
    // colour emoji bitmap face, whose glyphs are PNG images decoded again at
    // every layout and measure (seconds per keystroke on a line of hidden
    // markers). Smaller sizes, the hidden marker size among them, are drawn
    // and measured at this one: a pixel or less from 72 dpi up.
    static constexpr double smallestPointSize = 0.5;
    static double renderedPointSize(double pointSize) {
        return pointSize > 0 && pointSize < smallestPointSize ? smallestPointSize : pointSize;
    }
    // ceil(ascent + descent + leading).
    static double lineHeight(const QFont& font);
};

}  // namespace quillset
