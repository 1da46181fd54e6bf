/*
 * Finds line and paragraph ranges in UTF-16 text and sorts characters into classes. Both range
 * calls share wholeLines(), which widens a range back with lineStart() and forward with lineEnd();
 * the paragraph flag just decides whether U+2028 ends the line. The functions keep no state and
 * work on offsets into the caller's text.
 */
#include "Quillset/Parse/TextLines.h"

#include <QChar>
#include <algorithm>

namespace quillset {

namespace {

// Narrower than isNewline(): vertical tab and form feed are trimmed as line breaks but do not end
// a line here.
bool endsLine(char16_t c, bool paragraph) {
    return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2029 || (!paragraph && c == 0x2028);
}

int64_t lineStart(QStringView text, int64_t pos, bool paragraph) {
    while (pos > 0 && !endsLine(text[pos - 1].unicode(), paragraph)) --pos;
    return pos;
}

Range wholeLines(QStringView text, Range range, bool paragraph) {
    const int64_t n = text.size();
    const int64_t loc = std::clamp<int64_t>(range.loc, 0, n);
    const int64_t start = lineStart(text, loc, paragraph);
    // The line of the last unit covered (or of the location for an empty range).
    int64_t last = range.len > 0 ? std::min(loc + range.len, n) - 1 : loc;
    // A location at the very end puts last one short, at n - 1. In "ab\ncd\n" the range {1, 2}
    // ends with the newline and gives {0, 3}, without the next line.
    if (last < loc) last = loc;
    const int64_t end = last >= n ? n : TextLines::lineEnd(text, last, paragraph);
    return {start, end - start};
}

}  // namespace

int64_t TextLines::lineEnd(QStringView text, int64_t pos, bool paragraph) {
    const int64_t n = text.size();
    // Any pos below n yields a larger offset, which forEachLine() needs to finish.
    while (pos < n) {
        const char16_t c = text[pos].unicode();
        if (endsLine(c, paragraph)) {
            if (c == u'\r' && pos + 1 < n && text[pos + 1] == u'\n') return pos + 2;
            return pos + 1;
        }
        ++pos;
    }
    return n;
}

Range TextLines::lineRange(QStringView text, Range range) { return wholeLines(text, range, false); }

Range TextLines::paragraphRange(QStringView text, Range range) { return wholeLines(text, range, true); }

bool TextLines::isNewline(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool TextLines::isWhitespaceOrNewline(char32_t c) {
    // Mapping large code points to 0 stops the cast from cutting U+1000A down to a line feed.
    return c == u'\t' || isNewline(static_cast<char16_t>(c <= 0xFFFF ? c : 0)) ||
           QChar::category(c) == QChar::Separator_Space;
}

bool TextLines::isNumeric(char32_t c) { return QChar::isNumber(c); }

int64_t TextLines::numericRunEnd(QStringView text, int64_t from) {
    int64_t k = from;
    while (k < text.size()) {
        const bool pair = text[k].isHighSurrogate() && k + 1 < text.size() && text[k + 1].isLowSurrogate();
        const char32_t cp = pair ? QChar::surrogateToUcs4(text[k], text[k + 1]) : text[k].unicode();
        if (!isNumeric(cp)) break;
        k += pair ? 2 : 1;
    }
    return k;
}

// The result is a view into the same characters, so the caller's text must outlive it.
QStringView TextLines::trimmed(QStringView text) {
    int64_t a = 0, b = text.size();
    while (a < b && isWhitespaceOrNewline(text[a].unicode())) ++a;
    while (b > a && isWhitespaceOrNewline(text[b - 1].unicode())) --b;
    return text.sliced(a, b - a);
}

}  // namespace quillset
