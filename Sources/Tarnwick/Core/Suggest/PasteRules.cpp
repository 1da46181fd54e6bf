/*
 * Works out what pasted or dropped text becomes from the arguments alone, so the functions share
 * no state and need no order. Line breaks are judged on raw bytes, while shortening goes by
 * grapheme clusters so that no visible character is split.
 */
#include "Tarnwick/Core/Suggest/PasteRules.h"

#include <QTextBoundaryFinder>

namespace tarnwick::paste {

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

int lineCount(std::string_view text) {
    int lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            // Steps over the line feed of a pair so that it counts once: "a\r\nb" gives 2, but
            // "a\n\rb" gives 3.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++lines;
        } else if (text[i] == '\n') {
            ++lines;
        }
    }
    return lines;
}

QString truncated(const QString& text, int limit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int clusters = 0;
    qsizetype cut = -1;
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        // Notes where the last allowed cluster ends, but cuts only when another follows: with
        // limit 3, "abc" stays whole and "abcd" becomes "abc…".
        if (++clusters == limit) cut = at;
        if (clusters > limit) return text.left(cut) + QChar(0x2026);
    }
    return text;
}

std::optional<std::string> droppedPathsText(const std::vector<std::string>& paths) {
    if (paths.empty()) return std::nullopt;
    std::string out;
    for (const std::string& path : paths) {
        // One unusable path refuses the whole drop, so a partial list is never typed.
        if (path.empty()) return std::nullopt;
        if (!out.empty()) out += ' ';
        out += '\'';
        for (const char c : path) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7f) return std::nullopt;
            // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped
            // one and opens them again.
            if (c == '\'')
                out += "'\\''";
            else
                out += c;
        }
        out += '\'';
    }
    return out;
}

}  // namespace tarnwick::paste
