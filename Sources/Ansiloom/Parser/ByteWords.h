#pragma once
// Eight input bytes at a time: finding the first control or non-digit in a
// word and reading the number its leading digits write, without a loop per
// byte. Shared by the parser and the terminal's ground shortcut.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ansiloom::bytewords {

// Eight input bytes as one word, the first byte lowest.
inline std::uint64_t loadWord(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// The top bit of each byte of `word` below 0x20 (a control), read as eight
// bytes in memory order. A borrow can only mark bytes after a control, so
// the lowest mark is exactly the first control.
constexpr std::uint64_t controlBytes(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    return (word - ones * 0x20) & ~word & ones * 0x80;
}

// The top bit of each byte of `word` outside printable ASCII (0x20-0x7E).
// A borrow or carry only marks bytes after one outside it, so the lowest
// mark is exactly the first.
constexpr std::uint64_t nonPrintableAsciiBytes(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    return (((word - ones * 0x20) & ~word) | word | (word + ones)) & ones * 0x80;
}

// The first control (below 0x20) in p[from, n), or n.
inline std::size_t nextControl(const std::uint8_t* p, std::size_t from, std::size_t n) {
    std::size_t j = from;
#if defined(__SSE2__)
    // Sixteen bytes a step: non-ASCII lines run long between controls.
    while (n - j >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
        // Saturating 0x1F off leaves zero exactly for the controls.
        const __m128i controls = _mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_set1_epi8(0x1F)), _mm_setzero_si128());
        if (const auto found = static_cast<std::uint32_t>(_mm_movemask_epi8(controls)))
            return j + static_cast<std::size_t>(std::countr_zero(found));
        j += 16;
    }
#endif
    while (n - j >= 8) {
        if (const std::uint64_t controls = controlBytes(loadWord(p + j)))
            return j + static_cast<std::size_t>(std::countr_zero(controls)) / 8;
        j += 8;
    }
    while (j < n && p[j] >= 0x20) ++j;
    return j;
}

// The top bit of each byte of `word` that is not an ASCII digit. A carry can
// only mark bytes after a non-digit, so the lowest mark is exactly the first.
constexpr std::uint64_t nonDigitBytes(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    const std::uint64_t x = word ^ (ones * 0x30);  // digits become 0-9
    return ((x + ones * 0x76) | x) & ones * 0x80;
}

// The number written by the first `length` (1-7) bytes of `word`, all
// digits: pairs, then fours, then all eight, each step a multiply.
constexpr std::int64_t digitsValue(std::uint64_t word, unsigned length) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    // Leading zero digits in front of the number, the bytes after it gone.
    std::uint64_t v = ((word ^ (ones * 0x30)) << (8 * (8 - length)));
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
    v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFull;
    return static_cast<std::int64_t>(v);
}

// The same for a number of at most four digits (0 for none), the length
// of nearly every parameter: one step fewer, on the word's low half.
constexpr std::int64_t shortDigitsValue(std::uint64_t word, unsigned length) {
    constexpr std::uint64_t ones = 0x01010101ull;
    std::uint64_t v = ((word ^ (ones * 0x30)) << (8 * (4 - length))) & 0xFFFFFFFFull;
    v = (v * 10 + (v >> 8)) & 0x00FF00FFull;
    v = (v * 100 + (v >> 16)) & 0xFFFFull;
    return static_cast<std::int64_t>(v);
}

constexpr std::uint64_t wordOf(const char (&text)[9]) {
    std::uint64_t word = 0;
    for (int k = 7; k >= 0; --k) word = word << 8 | static_cast<std::uint8_t>(text[k]);
    return word;
}
static_assert(digitsValue(wordOf("1000000m"), 7) == 1000000);
static_assert(digitsValue(wordOf("9;38;5;1"), 1) == 9);
static_assert(digitsValue(wordOf("0255;1;2"), 4) == 255);
static_assert(std::countr_zero(nonDigitBytes(wordOf("38;5;1mx"))) / 8 == 2);
static_assert(std::countr_zero(nonDigitBytes(wordOf("9999999/"))) / 8 == 7);
static_assert(std::countr_zero(nonDigitBytes(wordOf(":9999999"))) / 8 == 0);
static_assert(nonDigitBytes(wordOf("12345678")) == 0);
static_assert(std::countr_zero(nonPrintableAsciiBytes(wordOf("ab~ \x7f\r\xc3x"))) / 8 == 4);
static_assert(std::countr_zero(nonPrintableAsciiBytes(wordOf("abc\x1b[1mx"))) / 8 == 3);
static_assert(std::countr_zero(nonPrintableAsciiBytes(wordOf("\xff\x7f~~~~~~"))) / 8 == 0);
static_assert(nonPrintableAsciiBytes(wordOf(" ~az09AZ")) == 0);
static_assert(shortDigitsValue(wordOf("255;1;2m"), 3) == 255);
static_assert(shortDigitsValue(wordOf("9999mabc"), 4) == 9999);
static_assert(shortDigitsValue(wordOf("7;38;5;1"), 1) == 7);
static_assert(shortDigitsValue(wordOf("0042m123"), 4) == 42);
static_assert(shortDigitsValue(wordOf(";38;5;12"), 0) == 0);

}  // namespace ansiloom::bytewords
