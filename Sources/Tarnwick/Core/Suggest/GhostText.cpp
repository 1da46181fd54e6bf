/*
 * Splits suggestion text into grapheme clusters and measures, wraps and positions them in terminal
 * cells, with a separate scanner for word-wise accepts. Wrapping goes through characters() and
 * isWide(), so a cluster is not broken across lines and counts as one or two cells. The functions
 * share only constants and return fresh values, so calls need no order.
 */
#include "Tarnwick/Core/Suggest/GhostText.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include <utf8proc.h>

#include "Ansiloom/Unicode/Utf8.h"
#include "Tarnwick/Core/Grid/LineText.h"

namespace tarnwick {

namespace {

constexpr std::array<std::pair<char32_t, char32_t>, 10> wideRanges{{
    {0x1100, 0x115F},
    {0x2E80, 0xA4CF},
    {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F},
    {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},
    {0x1F300, 0x1FAFF},
    {0x20000, 0x3FFFD},
}};

}  // namespace

std::vector<std::string> GhostText::characters(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        // At least one byte is consumed per pass, so the loop ends even if the cluster length
        // comes back as zero.
        const std::size_t n = std::max<std::size_t>(1, linetext::firstClusterLength(text));
        out.emplace_back(text.substr(0, n));
        text.remove_prefix(std::min(n, text.size()));
    }
    return out;
}

bool GhostText::isWideScalar(char32_t scalar) {
    return std::any_of(wideRanges.begin(), wideRanges.end(),
                       [&](const auto& range) { return scalar >= range.first && scalar <= range.second; });
}

bool GhostText::isWide(std::string_view character) {
    if (character.empty()) return false;
    // A UTF-8 scalar takes at most four bytes, and a second one cut short by this does not matter
    // because only the first is read.
    const std::u32string scalars =
        ansiloom::utf8ToScalars(character.substr(0, std::min<std::size_t>(4, character.size())));
    return !scalars.empty() && isWideScalar(scalars.front());
}

std::vector<std::string> GhostText::wrapToGrid(std::string_view text, int firstCapacity, int cols) {
    std::vector<std::string> lines;
    std::string current;
    int used = 0;
    int limit = std::max(1, firstCapacity);
    for (const std::string& c : characters(text)) {
        const int w = isWide(c) ? 2 : 1;
        // With firstCapacity 3 and cols 4, "ab漢c" gives "ab" and "漢c", since the wide character
        // would need a fourth cell. The line breaks once per character, so one wider than the
        // whole limit is still placed.
        if (used + w > limit) {
            lines.push_back(std::move(current));
            current.clear();
            used = 0;
            limit = std::max(1, cols);
        }
        current += c;
        used += w;
    }
    lines.push_back(std::move(current));
    return lines;
}

std::string GhostText::nfc(std::string_view text) {
    if (text.empty() || !ansiloom::isValidUtf8(text)) return std::string(text);
    const std::string input(text);
    utf8proc_uint8_t* composed = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(input.c_str()));
    if (!composed) return input;
    std::string out(reinterpret_cast<const char*>(composed));
    // utf8proc allocates the result with malloc and leaves freeing it to the caller.
    std::free(composed);
    return out;
}

std::vector<double> GhostText::cellPositions(std::span<const double> naturalWidths, std::span<const int> spans,
                                             double cellWidth) {
    std::vector<double> out;
    out.reserve(naturalWidths.size() + 1);
    double x = 0;
    for (std::size_t i = 0; i < naturalWidths.size(); ++i) {
        out.push_back(x);
        const double cells = cellWidth * (i < spans.size() ? spans[i] : 1);
        // For single cells 10 units wide, natural widths 8, 13 and 16 get kerns 2, -3 and -4, so
        // the positions are 0, 10, 20 and 32.
        const double kern = std::max(cells - naturalWidths[i], -maxOverhangCells * cellWidth);
        x += naturalWidths[i] + kern;
    }
    out.push_back(x);
    return out;
}

std::string GhostText::firstComponent(std::string_view text) {
    bool seenWord = false;
    bool escaped = false;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (escaped) {
            escaped = false;
            seenWord = true;
            continue;
        }
        // Tested before quotes, so that an escaped quote neither opens nor closes a quoted part.
        if (c == '\\') {
            escaped = true;
            seenWord = true;
            continue;
        }
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            seenWord = true;
            continue;
        }
        const bool blank = c == ' ' || c == '\t';
        if (blank && seenWord) return std::string(text.substr(0, i));
        if (!blank) seenWord = true;
    }
    return std::string(text);
}

}  // namespace tarnwick
