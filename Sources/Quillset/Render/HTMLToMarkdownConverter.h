#pragma once
// HTML that other programs put on the clipboard, as markdown. A tolerant
// tokenizer builds a tree without implied end tags and a fixed set of element
// rules renders it; unknown inline elements give their content, the rest is
// dropped.

#include <QString>
#include <QStringView>
#include <optional>

namespace quillset {

struct HTMLToMarkdownConverter {
    // Elements nested deeper than this are appended at this depth without
    // being opened, so a page of unclosed tags cannot make the tree (and every
    // walk over it) as deep as the input is long.
    static constexpr int maxTreeDepth = 256;

    // None when the input holds no tag, or when the markdown is empty after
    // trimming; the result never starts or ends with white space.
    static std::optional<QString> markdown(QStringView html);

    // Named and numeric character references decoded; anything unrecognised
    // stays as written.
    static QString decodeHTMLEntities(QStringView text);
    // Characters that would start markdown syntax, escaped with a backslash.
    static QString escapeMarkdown(QStringView text);
    // A link target as written, or in angle brackets when it holds white space
    // or unbalanced parentheses.
    static QString formatLinkDestination(QStringView href);
};

}  // namespace quillset
