#include "Tarnwick/Core/Grid/LineText.h"

#include "Ansiloom/Unicode/GraphemeSegmenter.h"
#include "Ansiloom/Unicode/Utf8.h"

namespace tarnwick::linetext {

namespace {

// Decodes the scalar starting at `at`; a byte that starts no well-formed
// sequence reads as U+FFFD of length 1.
char32_t scalarAt(std::string_view text, std::size_t at, std::size_t& length) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    const int n = ansiloom::utf8SequenceLength(lead);
    if (n == 1) {
        length = 1;
        return lead;
    }
    if (n >= 2 && at + static_cast<std::size_t>(n) <= text.size()) {
        if (auto c = ansiloom::decodeUtf8(reinterpret_cast<const std::uint8_t*>(text.data() + at), n)) {
            length = static_cast<std::size_t>(n);
            return *c;
        }
    }
    length = 1;
    return U'\uFFFD';
}

bool isContinuation(char byte) { return (static_cast<std::uint8_t>(byte) & 0xC0) == 0x80; }

// The start of the scalar that ends at `end` (exclusive).
std::size_t scalarStartBefore(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && isContinuation(text[start])) --start;
    std::size_t length = 0;
    scalarAt(text, start, length);
    // A stray continuation byte is one character of its own.
    return start + length == end ? start : end - 1;
}

bool inSet(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

}  // namespace

bool isWhiteSpace(char32_t c) {
    switch (c) {
        case U' ':
        case U'\t':
        case U'\u00A0':
        case U'\u1680':
        case U'\u202F':
        case U'\u205F':
        case U'\u3000': return true;
        default: return c >= U'\u2000' && c <= U'\u200A';
    }
}

std::string_view trimWhite(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        if (!isWhiteSpace(scalarAt(text, begin, length))) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t start = scalarStartBefore(text, end);
        std::size_t length = 0;
        if (!isWhiteSpace(scalarAt(text, start, length))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string_view trimSet(std::string_view text, std::u32string_view set) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        if (!inSet(scalarAt(text, begin, length), set)) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t start = scalarStartBefore(text, end);
        std::size_t length = 0;
        if (!inSet(scalarAt(text, start, length), set)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::size_t firstClusterLength(std::string_view text) {
    ansiloom::GraphemeSegmenter segmenter;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = 0;
        const char32_t c = scalarAt(text, at, length);
        if (segmenter.joins(c) || at == 0) {
            at += length;
            continue;
        }
        break;
    }
    return at;
}

char32_t lastScalar(std::string_view text, std::size_t* length) {
    if (text.empty()) {
        if (length) *length = 0;
        return U'\0';
    }
    const std::size_t start = scalarStartBefore(text, text.size());
    std::size_t n = 0;
    const char32_t c = scalarAt(text, start, n);
    if (length) *length = text.size() - start;
    return c;
}

bool isBlank(std::string_view text) { return trimWhite(text).empty(); }

}  // namespace tarnwick::linetext
