#pragma once
// Parses a piece of markdown (one block, a table cell, a link's text) into a
// tree of inline nodes. Passes in fixed precedence: code spans, backslash
// escapes, the bracket-and-marker family, then emphasis; each ignores what an
// earlier one claimed. Emphasis never crosses a line break.

#include <QStringView>
#include <optional>
#include <vector>

#include "Quillset/Parse/TextRange.h"

namespace quillset {

enum class EmphasisKind { italic, bold, boldItalic };

struct InlineNode {
    enum class Kind {
        text,
        code,
        emphasis,
        link,
        image,
        wikiLink,
        imageEmbed,
        strikethrough,
        highlight,
        inlineLatex,
        escape
    };
    Kind kind = Kind::text;
    Range range;
    // code: the code; link: the text; image: the alt text; wikiLink: the
    // name; imageEmbed: the target; inlineLatex: the formula; escape: the
    // escaped character.
    Range content;
    Range url;                // link and image
    std::optional<Range> id;  // wikiLink after "|"
    EmphasisKind emphasis = EmphasisKind::italic;
    std::vector<Range> markers;  // escape: the backslash
    std::vector<InlineNode> children;

    bool operator==(const InlineNode&) const = default;
};

struct InlineParser {
    // Emphasis nested deeper than this stays text: every walk of the tree
    // recurses, and one line of nested pairs would otherwise overflow the stack.
    static constexpr int maxEmphasisDepth = 32;

    static std::vector<InlineNode> parse(QStringView text);
    // The same result by the direct form of every pass (quadratic on some
    // lines); the reference that the fast passes are checked against.
    static std::vector<InlineNode> parsePlain(QStringView text);

    static void offsetNodes(std::vector<InlineNode>& nodes, int64_t by);
    static void offset(InlineNode& node, int64_t by);

    static bool isInlineMathContent(QStringView content);
    static bool isCurrencyLike(QStringView text);
};

}  // namespace quillset
