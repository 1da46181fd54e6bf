#pragma once
// Line and paragraph ranges and the character classes the parsers name, over
// UTF-16 text.

#include <QStringView>

#include "Quillset/Parse/TextRange.h"

namespace quillset {

struct TextLines {
    // The whole lines that contain `range`, terminators included. A line ends
    // after LF, CR, CR LF, NEL, U+2028 or U+2029; a paragraph does not end at
    // U+2028.
    static Range lineRange(QStringView text, Range range);
    static Range paragraphRange(QStringView text, Range range);
    // Every line of `range` in order (the range is first widened to whole
    // lines); the last line may lack a terminator.
    template <typename F>
    static void forEachLine(QStringView text, Range range, F&& f) {
        const Range whole = lineRange(text, range);
        int64_t pos = whole.loc;
        while (pos < whole.end()) {
            const int64_t next = lineEnd(text, pos, false);
            f(Range{pos, next - pos});
            pos = next;
        }
    }
    // Offset after the terminator of the line that starts at or contains `pos`.
    static int64_t lineEnd(QStringView text, int64_t pos, bool paragraph);

    // Unicode white space and line breaks (what trimming removes).
    static bool isWhitespaceOrNewline(char32_t c);
    static bool isNewline(char16_t c);
    // The 32 ASCII punctuation characters.
    static bool isAsciiPunctuation(char16_t c) {
        return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
    }
    static bool isSpaceOrTab(char16_t c) { return c == u' ' || c == u'\t'; }
    // Any character with the Unicode numeric property.
    static bool isNumeric(char32_t c);
    // Where the run of numeric code points starting at `from` ends.
    static int64_t numericRunEnd(QStringView text, int64_t from);
    // The text without white space and line breaks at both ends.
    static QStringView trimmed(QStringView text);
};

}  // namespace quillset
