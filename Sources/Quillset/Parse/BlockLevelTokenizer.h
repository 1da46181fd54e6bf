#pragma once
// Scanners that turn the text of one block into its block-level tokens. Every
// range is relative to the start of the block text.

#include <QStringView>
#include <vector>

#include "Quillset/Parse/MarkdownToken.h"

namespace quillset {

struct BlockLevelTokenizer {
    struct Line {
        int64_t contentEnd = 0;  // offset of the terminator (LF or CR)
        int64_t nextStart = 0;   // offset after it; CR LF is one terminator
    };
    static Line line(QStringView text, int64_t from);

    static std::vector<MarkdownToken> codeBlock(QStringView text);
    static std::vector<MarkdownToken> heading(QStringView text);
    static std::vector<MarkdownToken> blockquote(QStringView text);
    static std::vector<MarkdownToken> table(QStringView text);
    static std::vector<MarkdownToken> blockLatex(QStringView text);

    // One line's content [start, end), terminator excluded.
    static bool isTableRow(QStringView text, int64_t start, int64_t end);
    static bool isTableSeparator(QStringView text, int64_t start, int64_t end);
};

}  // namespace quillset
