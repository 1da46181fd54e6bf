#pragma once
// The editor's caret questions over a token list: inside code, inside a
// formula, and which tokens show their markers for a selection.

#include <QStringView>
#include <set>
#include <vector>

#include "Quillset/Parse/MarkdownToken.h"

namespace quillset {

struct MarkdownDetection {
    static bool isInsideCodeBlock(Range range, const std::vector<MarkdownToken>& codeTokens);
    static bool isInsideCodeBlock(Range range, QStringView text);
    static bool isInsideLatex(int64_t location, const std::vector<MarkdownToken>& latexTokens);
    static bool isInsideLatex(int64_t location, QStringView text);
    static std::set<size_t> computeActiveTokenIndices(Range selection, const std::vector<MarkdownToken>& tokens,
                                                      QStringView text, bool suppressed);
};

}  // namespace quillset
