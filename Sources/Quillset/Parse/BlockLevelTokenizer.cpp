/*
 * Finds the markers and inner text of one Markdown block by scanning its characters, and returns
 * offsets instead of copies. The token scanners keep no state and do not call one another; those
 * that work by line share line() to step over LF, CR and CR LF endings. A token is built from its
 * kind, its whole range, the range of its inner text and the ranges of its markers. Input that
 * does not match gives an empty list.
 */
#include "Quillset/Parse/BlockLevelTokenizer.h"

#include "Quillset/Parse/TextLines.h"

namespace quillset {

namespace {

bool isSpaceOrTab(QStringView t, int64_t i) { return TextLines::isSpaceOrTab(t[i].unicode()); }

// The row trimmed of spaces and tabs with a pipe at both ends, at least 3 units.
bool trimmedPipeRow(QStringView text, int64_t& start, int64_t& end) {
    while (start < end && isSpaceOrTab(text, start)) ++start;
    while (end > start && isSpaceOrTab(text, end - 1)) --end;
    return end - start >= 3 && text[start] == u'|' && text[end - 1] == u'|';
}

}  // namespace

BlockLevelTokenizer::Line BlockLevelTokenizer::line(QStringView text, int64_t from) {
    const int64_t n = text.size();
    // For from < n, nextStart is larger than from, so loops that step by it end.
    if (from >= n) return {from, from};
    for (int64_t i = from; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\n') return {i, i + 1};
        if (c == u'\r') return {i, (i + 1 < n && text[i + 1] == u'\n') ? i + 2 : i + 1};
    }
    return {n, n};
}

std::vector<MarkdownToken> BlockLevelTokenizer::codeBlock(QStringView text) {
    const int64_t n = text.size();
    if (n <= 2) return {};
    // The first line is taken as the opening fence without a test, with whatever follows the
    // backticks. For a fence, "x" and a fence on LF-ended lines, c is 4 and d reaches 6, so the
    // content is {4, 2}, line end included, and the markers are {0, 4} and {6, 3}.
    const int64_t c = line(text, 0).nextStart;
    for (int64_t d = c; d < n; d = line(text, d).nextStart) {
        if (d + 3 <= n && text[d] == u'`' && text[d + 1] == u'`' && text[d + 2] == u'`') {
            return {{MarkdownTokenKind::codeBlock, {0, d + 3}, {c, d - c}, {{0, c}, {d, 3}}}};
        }
    }
    return {};
}

std::vector<MarkdownToken> BlockLevelTokenizer::heading(QStringView text) {
    const int64_t n = text.size();
    int64_t i = 0;
    while (i < n && isSpaceOrTab(text, i)) ++i;
    if (i >= n) return {};
    int64_t j = i;
    while (j < n && text[j] == u'#') ++j;
    if (j == i || j - i > 6 || j >= n || text[j] != u' ') return {};
    int64_t k = j;
    while (k < n && text[k] == u' ') ++k;
    const int64_t e = line(text, 0).contentEnd;
    // "## Hi" gives i = 0, j = 2, k = 3, e = 5: content {3, 2}, markers {0, 2} and {2, 1}.
    return {{MarkdownTokenKind::heading, {i, e - i}, {k, std::max<int64_t>(0, e - k)}, {{i, j - i}, {j, 1}}}};
}

std::vector<MarkdownToken> BlockLevelTokenizer::blockquote(QStringView text) {
    std::vector<MarkdownToken> out;
    const int64_t n = text.size();
    for (int64_t s = 0; s < n;) {
        const Line l = line(text, s);
        const int64_t e = l.contentEnd;
        int64_t f = s;
        while (f < e && f - s < 3 && isSpaceOrTab(text, f)) ++f;
        if (f < e && text[f] == u'>') {
            int64_t p = f;
            // Nested markers merge into one range, each with at most one following space or tab:
            // ">> a" stops at p = 3.
            while (p < e && text[p] == u'>') {
                ++p;
                if (p < e && isSpaceOrTab(text, p)) ++p;
            }
            out.push_back({MarkdownTokenKind::blockquote, {s, e - s}, {p, e - p}, {{f, p - f}}});
        }
        s = l.nextStart;
    }
    return out;
}

bool BlockLevelTokenizer::isTableRow(QStringView text, int64_t start, int64_t end) {
    return trimmedPipeRow(text, start, end);
}

bool BlockLevelTokenizer::isTableSeparator(QStringView text, int64_t start, int64_t end) {
    if (!trimmedPipeRow(text, start, end)) return false;
    for (int64_t i = start + 1; i < end - 1; ++i) {
        const char16_t c = text[i].unicode();
        if (c != u' ' && c != u'\t' && c != u'-' && c != u':' && c != u'|') return false;
    }
    return true;
}

std::vector<MarkdownToken> BlockLevelTokenizer::table(QStringView text) {
    std::vector<MarkdownToken> out;
    const int64_t n = text.size();
    int64_t s = 0;
    while (s < n) {
        const Line header = line(text, s);
        if (header.nextStart < n && isTableRow(text, s, header.contentEnd)) {
            const Line sep = line(text, header.nextStart);
            if (isTableSeparator(text, header.nextStart, sep.contentEnd)) {
                // r stops before the last row's terminator while next is past it, so the token's
                // range leaves that line end out.
                int64_t r = sep.contentEnd;
                int64_t next = sep.nextStart;
                while (next < n) {
                    const Line row = line(text, next);
                    if (!isTableRow(text, next, row.contentEnd)) break;
                    r = row.contentEnd;
                    next = row.nextStart;
                }
                out.push_back({MarkdownTokenKind::table, {s, r - s}, {s, r - s}, {}});
                s = next;
                continue;
            }
        }
        s = header.nextStart;
    }
    return out;
}

std::vector<MarkdownToken> BlockLevelTokenizer::blockLatex(QStringView text) {
    std::vector<MarkdownToken> out;
    const int64_t n = text.size();
    int64_t p = 0;
    while (p + 1 < n) {
        // A pair that follows another dollar does not open, so a run of dollars is tried at its
        // start only.
        if (text[p] == u'$' && text[p + 1] == u'$' && !(p > 0 && text[p - 1] == u'$')) {
            int64_t q = -1;
            // Starting at p + 3 demands at least one character inside: "$$x$$" closes at 3, "$$$$"
            // does not close.
            for (int64_t k = p + 3; k + 1 < n; ++k) {
                if (text[k] == u'$' && text[k + 1] == u'$') {
                    q = k;
                    break;
                }
            }
            if (q >= 0) {
                out.push_back({MarkdownTokenKind::blockLatex, {p, q + 2 - p}, {p + 2, q - p - 2}, {{p, 2}, {q, 2}}});
                p = q + 2;
                continue;
            }
        }
        ++p;
    }
    return out;
}

}  // namespace quillset
