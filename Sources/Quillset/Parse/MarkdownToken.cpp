/*
 * Names the token and block kinds, shifts tokens from one origin to another, and tells whether a
 * token has its paragraph to itself. The ranges are plain offsets with no link to a text, so the
 * caller has to pair each token with the right one.
 */
#include "Quillset/Parse/MarkdownToken.h"

#include <QString>

#include "Quillset/Parse/TextLines.h"

namespace quillset {

std::string_view tokenKindName(MarkdownTokenKind kind) {
    switch (kind) {
        case MarkdownTokenKind::italic: return "italic";
        case MarkdownTokenKind::boldItalic: return "boldItalic";
        case MarkdownTokenKind::bold: return "bold";
        case MarkdownTokenKind::link: return "link";
        case MarkdownTokenKind::wikiLink: return "wikiLink";
        case MarkdownTokenKind::heading: return "heading";
        case MarkdownTokenKind::blockquote: return "blockquote";
        case MarkdownTokenKind::codeBlock: return "codeBlock";
        case MarkdownTokenKind::inlineCode: return "inlineCode";
        case MarkdownTokenKind::blockLatex: return "blockLatex";
        case MarkdownTokenKind::inlineLatex: return "inlineLatex";
        case MarkdownTokenKind::imageEmbed: return "imageEmbed";
        case MarkdownTokenKind::imageLink: return "imageLink";
        case MarkdownTokenKind::strikethrough: return "strikethrough";
        case MarkdownTokenKind::highlight: return "highlight";
        case MarkdownTokenKind::table: return "table";
        case MarkdownTokenKind::backslashEscape: return "backslashEscape";
    }
    // Reached only by a value outside the enum. Without a default case, compilers can warn when a
    // new kind has no name here.
    return "?";
}

std::string_view blockKindName(BlockKind kind) {
    switch (kind) {
        case BlockKind::paragraph: return "paragraph";
        case BlockKind::heading: return "heading";
        case BlockKind::blockquote: return "blockquote";
        case BlockKind::list: return "list";
        case BlockKind::fencedCode: return "fencedCode";
        case BlockKind::blockLatex: return "blockLatex";
        case BlockKind::table: return "table";
        case BlockKind::thematicBreak: return "thematicBreak";
        case BlockKind::blank: return "blank";
    }
    return "?";
}

// Shifts the range, the content and every marker by the same amount, so they stay aligned. A token
// at 2 within a block that starts at 100 ends up at 102.
MarkdownToken MarkdownToken::moved(int64_t by) const {
    MarkdownToken t{kind, range.moved(by), contentRange.moved(by), markerRanges};
    for (Range& m : t.markerRanges) m = m.moved(by);
    return t;
}

std::optional<Range> MarkdownToken::standaloneParagraphRange(QStringView text) const {
    // Slicing needs offsets within the text, so a token that reaches outside it gets no answer.
    if (range.loc < 0 || range.end() > text.size()) return std::nullopt;
    const Range para = TextLines::paragraphRange(text, range);
    // What the paragraph holds besides the token itself.
    QString rest = text.sliced(para.loc, range.loc - para.loc).toString();
    // The parts before and after the token are joined and tested as one: "see " in front of an
    // image is enough to return nothing.
    rest += text.sliced(range.end(), para.end() - range.end());
    if (!TextLines::trimmed(rest).isEmpty()) return std::nullopt;
    return para;
}

}  // namespace quillset
