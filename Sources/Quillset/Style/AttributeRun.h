#pragma once
// Attribute runs: what a styler says about a stretch of text. Runs are applied
// in order and the later run wins per key on the characters they share, so a
// styler can paint a construct and then hide its markers over it.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <map>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "Quillset/Parse/TextRange.h"
#include "Quillset/Style/Picture.h"

namespace quillset {

enum class LineBreakMode { byWordWrapping, byCharWrapping, byClipping };
enum class TextAlignment { natural, left, center };

// How a paragraph is laid out; a default value is the plain paragraph.
struct ParagraphStyle {
    double minLineHeight = 0;
    double maxLineHeight = 0;  // 0: no bound
    double lineSpacing = 0;
    double spacingBefore = 0;
    double spacingAfter = 0;
    double headIndent = 0;
    double firstLineHeadIndent = 0;
    double tailIndent = 0;  // negative: from the trailing edge
    std::vector<double> tabStops;
    double defaultTabInterval = 0;
    LineBreakMode lineBreakMode = LineBreakMode::byWordWrapping;
    TextAlignment alignment = TextAlignment::natural;
    bool operator==(const ParagraphStyle&) const = default;
};

// A link target: an address, or a plain text the host interprets (a wiki page).
using LinkTarget = std::variant<QUrl, QString>;

struct Attributes {
    std::optional<QFont> font;
    std::optional<QColor> foreground;  // Qt::transparent hides text in place
    std::optional<QColor> background;
    std::optional<QColor> strikethroughColor;
    std::optional<ParagraphStyle> paragraph;
    std::optional<LinkTarget> link;
    std::optional<bool> underline;      // single line
    std::optional<bool> strikethrough;  // single line
    std::optional<double> kern;         // points
    std::optional<int> spellingState;   // 0: not checked
    // Engine keys read by the drawing code.
    std::optional<bool> taskCheckbox;  // the box's checked state
    std::optional<int> blockquoteLevel;
    std::optional<bool> bulletMarker;
    std::optional<bool> thematicBreak;
    std::optional<QString> wikiLinkID;
    // A picture drawn for the anchor character, within `latexBounds` relative
    // to its pen position (y up from the baseline); a block picture sits on
    // its own line, `latexBlockOffsetY` below the line's top when set.
    std::optional<Picture> latexImage;
    std::optional<QRectF> latexBounds;
    std::optional<bool> latexIsBlock;
    std::optional<double> latexBlockOffsetY;
    // A picture wider than the page: the view shows it in a sideways
    // scrolling block instead of drawing it.
    std::optional<double> scrollableBlockNaturalWidth;
    std::optional<int64_t> scrollableBlockSourceID;
    std::optional<double> scrollableBlockTotalHeight;
    std::optional<Range> scrollableBlockFullRange;

    // Every key `later` sets replaces this one's.
    void merge(const Attributes& later);
    bool empty() const { return *this == Attributes{}; }
    bool operator==(const Attributes&) const = default;
};

struct AttributeRun {
    Range range;
    Attributes attrs;
    bool operator==(const AttributeRun&) const = default;
};

// The attributes of a text of fixed length, kept as stretches; runs are
// applied with `apply` (clipped to the text, empty ones skipped).
class AttributedText {
public:
    explicit AttributedText(int64_t length);
    void apply(const AttributeRun& run);
    void apply(std::span<const AttributeRun> runs);
    const Attributes& at(int64_t pos) const;
    // Maximal stretches of equal attributes, in order, covering the text.
    std::vector<AttributeRun> runs() const;
    int64_t length() const { return length_; }

private:
    void split(int64_t pos);
    int64_t length_;
    std::map<int64_t, Attributes> stretches_;  // start -> attributes up to the next start
};

}  // namespace quillset
