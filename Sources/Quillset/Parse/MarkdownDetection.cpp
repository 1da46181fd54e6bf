/*
 * Answers position questions by scanning a token list from front to back. The overloads that take
 * text get that list from the tokenizer, keep two token kinds and hand the rest of the work to the
 * overloads that take tokens. Active tokens are found in two steps: first by the selection, then
 * by adding whatever lies within an active table.
 */
#include "Quillset/Parse/MarkdownDetection.h"

#include "Quillset/Parse/MarkdownTokenizer.h"

namespace quillset {

namespace {

std::vector<MarkdownToken> tokensOfKinds(QStringView text, MarkdownTokenKind a, MarkdownTokenKind b) {
    std::vector<MarkdownToken> out;
    for (MarkdownToken& t : MarkdownTokenizer::parseTokensViaAST(text))
        if (t.kind == a || t.kind == b) out.push_back(std::move(t));
    return out;
}

bool isLatex(MarkdownTokenKind k) { return k == MarkdownTokenKind::blockLatex || k == MarkdownTokenKind::inlineLatex; }

}  // namespace

bool MarkdownDetection::isInsideCodeBlock(Range range, const std::vector<MarkdownToken>& codeTokens) {
    for (const MarkdownToken& t : codeTokens) {
        const int64_t c = t.range.loc, end = t.range.end();
        // A selection has to overlap the code, while a bare caret also counts on both edges. With
        // code at 5 to 10, carets 5 and 10 are inside, but a selection from 10 to 12 is not.
        if (range.len > 0 ? (range.loc < end && c < range.end()) : (c <= range.loc && range.loc <= end)) return true;
    }
    return false;
}

bool MarkdownDetection::isInsideCodeBlock(Range range, QStringView text) {
    return isInsideCodeBlock(range, tokensOfKinds(text, MarkdownTokenKind::codeBlock, MarkdownTokenKind::inlineCode));
}

bool MarkdownDetection::isInsideLatex(int64_t location, const std::vector<MarkdownToken>& latexTokens) {
    for (const MarkdownToken& t : latexTokens)
        if (t.range.loc <= location && location <= t.range.end()) return true;
    return false;
}

bool MarkdownDetection::isInsideLatex(int64_t location, QStringView text) {
    return isInsideLatex(location, tokensOfKinds(text, MarkdownTokenKind::blockLatex, MarkdownTokenKind::inlineLatex));
}

std::set<size_t> MarkdownDetection::computeActiveTokenIndices(Range selection, const std::vector<MarkdownToken>& tokens,
                                                              QStringView text, bool suppressed) {
    std::set<size_t> active;
    if (suppressed) return active;
    const int64_t l = selection.loc;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Range r = tokens[i].range;
        // Formulas become active wherever a selection touches them; the other kinds are judged by
        // the selection's start alone.
        if (selection.len > 0 && isLatex(tokens[i].kind) && selection.intersects(r)) {
            active.insert(i);
        } else if (r.loc <= l && l < r.end()) {
            active.insert(i);
        } else if (l == r.end() && l - 1 >= r.loc && l - 1 < text.size() && l - 1 >= 0 && text[l - 1] != u'\n') {
            // A caret right behind a token still activates it unless the token ends in a line
            // break: after "# a\n" the caret at 4 is already on the next line. The bounds tests
            // come first so that the character read exists and an empty token is passed over.
            active.insert(i);
        }
    }
    // The tables are gathered before anything is added, so the inserts below do not feed the set
    // being walked.
    std::set<size_t> tables;
    for (size_t i : active)
        if (tokens[i].kind == MarkdownTokenKind::table) tables.insert(i);
    for (size_t ti : tables) {
        for (size_t i = 0; i < tokens.size(); ++i)
            if (tokens[i].range.within(tokens[ti].range)) active.insert(i);
    }
    return active;
}

}  // namespace quillset
