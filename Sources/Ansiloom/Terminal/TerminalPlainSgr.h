#pragma once
// Feed's ground shortcut's reading of plain SGR lists ("ESC [ digits and ;
// m"): applied to a look in one pass, with no list built and nothing
// dispatched. Private to TerminalFeed.cpp.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Ansiloom/Parser/ByteWords.h"
#include "Ansiloom/Screen/Attribute.h"
#include "Ansiloom/Terminal/SgrListCache.h"
#include "Ansiloom/Terminal/TerminalSgrSteps.h"

namespace ansiloom {

namespace {

using bytewords::digitsValue;
using bytewords::loadWord;
using bytewords::nonDigitBytes;
using bytewords::shortDigitsValue;
using sgr::capped;
using sgr::leadSgrSteps;
using sgr::noLeadSgrCode;
using sgr::plainSgrSteps;
using sgr::plainUnderline;
using sgr::SgrStep;
using sgr::trueColorWord;
using sgr::underlineColorWord;

std::uint32_t sgrHeadBytes(const std::uint8_t* p) {
    std::uint32_t head;
    std::memcpy(&head, p, sizeof head);
    return head;
}

// "ESC [ 0 m" as sgrHeadBytes reads it, and "ESC [ m" in its low three bytes.
constexpr std::uint32_t resetSgrBytes = 0x1B | '[' << 8 | '0' << 16 | std::uint32_t{'m'} << 24;
constexpr std::uint32_t shortResetSgrBytes = 0x1B | '[' << 8 | 'm' << 16;

// All ones when `condition` holds, else zero, as a value the compiler
// cannot see is one of two: selects made with it stay selects, where
// ternaries and multiplies by a bool come out as branches.
inline std::uint32_t opaqueMask(bool condition) {
    std::uint32_t mask = -std::uint32_t{condition};
    asm("" : "+r"(mask));
    return mask;
}

// The colour word as the foreground's or the background's, picked by masks:
// the two come mixed, and a branch on which would be mispredicted.
inline void setFgOrBgWord(Attribute& a, std::uint32_t word, bool foreground) {
    const std::uint32_t toFg = Attribute::colorMask & opaqueMask(foreground);
    const std::uint32_t toBg = Attribute::colorMask ^ toFg;
    a.a0 = (a.a0 & ~toFg) | (word & toFg);
    a.a1 = (a.a1 & ~toBg) | (word & toBg);
}

#if defined(__SSE2__)
// Where a lone colour's numbers end, after its "5;" (one number) or "2;"
// (three), by the mode and which of the twelve bytes after it are no digit
// (a bit each): bits 0-3 where the colour word's red is read, 4-7 its green,
// 8-11 where the last number the mode takes ends (its blue, or the index),
// and bit 15 set when each of those has at most three digits (more than the
// colour reader reads) and the last ends within the twelve. An indexed
// colour reads its red and green at 0, where no value is: the word is then
// built the same way for both modes.
struct LoneColorShapes {
    std::uint16_t shape[2][4096] = {};
};
constexpr LoneColorShapes makeLoneColorShapes() {
    LoneColorShapes shapes;
    for (unsigned numbers = 1; numbers <= 3; numbers += 2) {
        for (unsigned stops = 0; stops < 4096; ++stops) {
            unsigned ends[3] = {};
            unsigned found = 0;
            unsigned from = 0;
            bool fits = true;
            for (unsigned at = 0; at < 12 && found < numbers; ++at) {
                if ((stops >> at & 1) == 0) continue;
                fits = fits && at - from <= 3;
                ends[found++] = at;
                from = at + 1;
            }
            if (!fits || found < numbers) continue;
            const unsigned last = ends[numbers - 1];
            shapes.shape[numbers / 3][stops] =
                static_cast<std::uint16_t>(0x8000 | (numbers == 3 ? ends[0] | ends[1] << 4 : 0) | last << 8);
        }
    }
    return shapes;
}
inline constexpr LoneColorShapes loneColorShapes = makeLoneColorShapes();

// For processors with a byte shuffle by a register (SSSE3): each shape's
// digits gathered, right-aligned, one number to a 32-bit lane (the last the
// mode takes in lane 0, a truecolour's green in 1 and red in 2), so that two
// multiply-adds make the values. `entry[mode][stops]` holds, from
// loneColorShapes, where the last number ends (bits 12-16; 31, which no 'm'
// is at, where the shape does not pass: loneColorOfSixteen finds its 'm' up
// to the load's last byte, 15), the stops before it, which must be ';' (bits
// 0-11), and its shuffle's index in `mask` (bits 24-31): one load for what
// the shape's fields are read for.
struct LoneColorGathers {
    alignas(16) std::uint8_t mask[128][16] = {};
    std::uint32_t entry[2][4096] = {};
};
constexpr LoneColorGathers makeLoneColorGathers() {
    LoneColorGathers gathers;
    unsigned count = 0;
    std::uint16_t made[128] = {};
    for (unsigned trueColor = 0; trueColor < 2; ++trueColor) {
        for (unsigned stops = 0; stops < 4096; ++stops) {
            const unsigned shape = loneColorShapes.shape[trueColor][stops];
            gathers.entry[trueColor][stops] = 31u << 12;
            if ((shape >> 15) == 0) continue;
            const unsigned key = trueColor << 12 | (shape & 0xFFF);
            unsigned at = 0;
            while (at < count && made[at] != key) ++at;
            const unsigned ends[3] = {shape & 15, shape >> 4 & 15, shape >> 8 & 15};
            if (at == count) {
                made[count++] = static_cast<std::uint16_t>(key);
                for (auto& byte : gathers.mask[at]) byte = 0x80;
                const unsigned numbers = trueColor != 0 ? 3 : 1;
                for (unsigned number = 0; number < numbers; ++number) {
                    const unsigned from = number == 0 ? 0 : ends[number - 1] + 1;
                    const unsigned end = numbers == 1 ? ends[2] : ends[number];
                    const unsigned lane = numbers - 1 - number;
                    // Hundreds, tens and units in the lane's first three bytes.
                    for (unsigned digit = 0; digit < end - from; ++digit)
                        gathers.mask[at][4 * lane + 2 - digit] = static_cast<std::uint8_t>(end - 1 - digit);
                }
            }
            gathers.entry[trueColor][stops] = at << 24 | ends[2] << 12 | (stops & ((1u << ends[2]) - 1));
        }
    }
    return gathers;
}
inline constexpr LoneColorGathers loneColorGathers = makeLoneColorGathers();
#endif

// The parameters of "ESC [ ... m" one at a time, for feed's ground shortcut.
class PlainSgrReader {
public:
    PlainSgrReader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}

    // The next parameter (0 when empty) and the byte after it; false when
    // the input ends first or the parameter has more digits than the
    // shortcut reads (the parser then takes the sequence).
    bool next(std::uint32_t& value, std::uint8_t& after) {
        if (n_ - k_ >= 8) {
            // Up to seven digits from one word, as the parser reads them.
            const std::uint64_t word = loadWord(p_ + k_);
            const std::uint64_t nonDigits = nonDigitBytes(word);
            if (nonDigits == 0) return false;
            const auto length = static_cast<unsigned>(std::countr_zero(nonDigits)) / 8;
            value =
                static_cast<std::uint32_t>(length <= 4 ? shortDigitsValue(word, length) : digitsValue(word, length));
            after = static_cast<std::uint8_t>(word >> (8 * length));
            k_ += length + 1;
            return true;
        }
        value = 0;
        for (int digits = 0; k_ < n_; ++k_) {
            const unsigned digit = p_[k_] - unsigned{'0'};
            if (digit > 9) break;
            if (++digits > maxDigits) return false;
            value = value * 10 + digit;
        }
        // Cut by the end of the input: the parser keeps the partial sequence.
        if (k_ == n_) return false;
        after = p_[k_++];
        return true;
    }

    // Whether the input holds a whole colour from here as leadCode,
    // colorPrefix and shortColor read it: they check no more (one test per
    // list in place of three).
    bool roomForColor() const { return n_ - k_ >= 2 + 5 + 16; }

    // Steps over "38;5;", "48;5;", "38;2;" or "48;2;", the start of nearly
    // every colour, in one test: true with the code and the mode.
    bool colorPrefix(std::uint32_t& code, std::uint32_t& mode) {
        const std::uint64_t word = loadWord(p_ + k_);
        constexpr std::uint64_t shape = 0xFF00FFFF00;  // "?8;?;"
        constexpr std::uint64_t expected = 0x3B003B3800;
        const auto tens = static_cast<std::uint32_t>(word & 0xFF) - '3';
        const auto modeDigit = static_cast<std::uint32_t>(word >> 24 & 0xFF);
        if (!(((word & shape) == expected) & (tens <= 1) & ((modeDigit == '5') | (modeDigit == '2')))) return false;
        code = 38 + 10 * tens;
        mode = modeDigit - '0';
        k_ += 5;
        return true;
    }

#if defined(__SSE2__)
    // A list that is one colour, "38;2;R;G;B", "38;5;N" or the same with 48,
    // from the start: what gradients and agents' frames send before nearly
    // every character, read without the list loop. True with the colour
    // word and whether it is the foreground's; false, without moving, for
    // any other list (more codes after it included). The two modes come
    // mixed, so both are taken alike (shortColor picks without a branch).
    bool loneColor(std::uint32_t& word, std::uint32_t& tens) {
        if (n_ < 7 + 16) return false;
        std::uint32_t trueColor = 0;
        if (!loneColorHead(tens, trueColor)) return false;
        const std::uint32_t mode = 5 - 3 * trueColor;
        k_ = 7;
        std::uint8_t after = 0;
        if (!shortColor(mode, word, after) || after != 'm') {
            k_ = 2;
            return false;
        }
        return true;
    }

    // loneColor for a colour whose first 'm' after its "5;" or "2;"
    // the caller has found, `colorEnd` bytes on: the numbers' ends come from
    // loneColorShapes, not one after another, and the 'm' is not read again.
    // The caller makes sure of the 7 + 16 bytes.
    // With `gathers`, the values by loneColorGathers' shuffle, for a caller
    // that made sure of SSSE3.
    template <bool gathers = false>
    bool loneColorEndingAt(unsigned colorEnd, std::uint32_t& word, std::uint32_t& tens) {
        std::uint32_t trueColor = 0;
        if (!loneColorHead(tens, trueColor)) return false;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + 7));
        if constexpr (gathers) return colorAfterHeadShuffled(v, trueColor, colorEnd, word);
        return colorAfterHead(v, trueColor, colorEnd, word);
    }

private:
    // colorAfterHead by loneColorGathers' shuffle. Apart from it, so that
    // the other form's code stays as it was.
    [[gnu::always_inline]] bool colorAfterHeadShuffled(__m128i v, std::uint32_t trueColor, unsigned colorEnd,
                                                       std::uint32_t& word) {
        const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8('0'));
        const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
        const auto stops = ~static_cast<std::uint32_t>(_mm_movemask_epi8(isDigit)) & 0xFFF;
        const auto semicolons = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(';'))));
        const std::uint32_t entry = loneColorGathers.entry[trueColor][stops];
        if (((entry >> 12 & 31) != colorEnd) | ((entry & ~semicolons & 0xFFF) != 0)) return false;
        // Each number's digits in its lane, then 100h + 10t and u in its
        // two halves, their sum, and bytes saturated at 255 as
        // numberValuesAfter caps them: blue (or the index), green and red in
        // the word's low three bytes. Written out: the build targets
        // baseline x86-64, and the caller has asked for SSSE3.
        __m128i digits = offset;
        const auto* mask = reinterpret_cast<const __m128i*>(loneColorGathers.mask[entry >> 24]);
        asm("pshufb %1, %0" : "+x"(digits) : "m"(*mask));
        asm("pmaddubsw %1, %0" : "+x"(digits) : "xm"(_mm_set1_epi32(100 | 10 << 8 | 1 << 16)));
        const __m128i values = _mm_madd_epi16(digits, _mm_set1_epi16(1));
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(values, values), values);
        static_assert(Attribute::trueColorBit == 1u << 24);
        word = trueColor << 24 | static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
        k_ = 7 + colorEnd + 1;
        return true;
    }

    // loneColorEndingAt after the head, from the sixteen bytes after it.
    [[gnu::always_inline]] bool colorAfterHead(__m128i v, std::uint32_t trueColor, unsigned colorEnd,
                                               std::uint32_t& word) {
        const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8('0'));
        const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
        const auto stops = ~static_cast<std::uint32_t>(_mm_movemask_epi8(isDigit)) & 0xFFF;
        const auto semicolons = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(';'))));
        const std::uint32_t shape = loneColorShapes.shape[trueColor][stops];
        const unsigned first = shape & 15;
        const unsigned second = shape >> 4 & 15;
        const unsigned end = shape >> 8 & 15;
        // The numbers fit, the last ends at the 'm', and the bytes between
        // them are ';'.
        if (((shape >> 15) == 0) | (end != colorEnd) | ((stops & ~semicolons & ((1u << end) - 1)) != 0)) return false;
        alignas(16) std::uint8_t valueAt[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(valueAt), numberValuesAfter(offset, isDigit));
        // Without a select between the modes: an indexed colour's red and
        // green are 0 and its index is where a blue would be.
        static_assert(Attribute::trueColorBit == 1u << 24);
        word =
            trueColor << 24 | std::uint32_t{valueAt[first]} << 16 | std::uint32_t{valueAt[second]} << 8 | valueAt[end];
        // The same as end once it passed, and sooner known: the next
        // letter or word waits on it.
        k_ = 7 + colorEnd + 1;
        return true;
    }

public:
    // loneColorEndingAt finding the 'm' itself, in the load that reads the
    // numbers, after the head's test: for a caller whose lists are not all
    // lone colours, which then cost that test alone. The caller makes sure
    // of the 7 + 16 bytes.
    // With `gathers`, as loneColorEndingAt.
    template <bool gathers = false>
    bool loneColorOfSixteen(std::uint32_t& word, std::uint32_t& tens) {
        std::uint32_t trueColor = 0;
        if (!loneColorHead(tens, trueColor)) return false;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + 7));
        const auto colorEnd = static_cast<unsigned>(std::countr_zero(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('m')))) | 0x10000));
        if constexpr (gathers) return colorAfterHeadShuffled(v, trueColor, colorEnd, word);
        return colorAfterHead(v, trueColor, colorEnd, word);
    }

    // The colour after colorPrefix's "5;" or "2;" when its numbers have one
    // to three digits: true with the colour word and the byte after it.
    // "N" and "R;G;B" are both read and one is picked, as the two modes come
    // mixed and a branch on the mode would be mispredicted half the time.
    // False, without moving, for any other shape (the caller then reads it
    // one number at a time).
    // `rgbOnly` reads "R;G;B" alone, for a caller that knows the mode.
    template <bool rgbOnly = false>
    bool shortColor(std::uint32_t mode, std::uint32_t& word, std::uint8_t& after) {
        // One 16-byte load finds the separators of all three numbers and
        // reads their values, each at its last digit.
        const std::uint8_t* const at = p_ + k_;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        // Digits are the bytes that stay at most 9 after '0' is taken off.
        const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8('0'));
        const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
        const auto digits = static_cast<std::uint32_t>(_mm_movemask_epi8(isDigit));
        const auto semicolons = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(';'))));
        // Three stops past the sixteen bytes: a run of digits as long as the
        // load leaves every stop at most 18 (then refused below), so the
        // shift there stays defined.
        const std::uint32_t allStops = (~digits & 0xFFFF) | 0x70000;
        std::uint32_t stops = allStops;
        const auto first = static_cast<unsigned>(std::countr_zero(stops));
        stops &= stops - 1;
        const auto second = static_cast<unsigned>(std::countr_zero(stops));
        stops &= stops - 1;
        const auto third = static_cast<unsigned>(std::countr_zero(stops));
        const std::uint32_t indexed = rgbOnly ? 0 : opaqueMask(mode == 5);
        const unsigned end = (first & indexed) | (third & ~indexed);
        // Before the end, only digits and ';' (empty numbers are 0, as the
        // parser reads them) and no four digits in a row, more than this
        // reads.
        const std::uint32_t longNumbers = digits & digits >> 1 & digits >> 2 & digits >> 3;
        if (((longNumbers | (allStops ^ semicolons)) & ((1u << end) - 1)) != 0) return false;
        alignas(16) std::uint8_t valueAt[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(valueAt), numberValuesAfter(offset, isDigit));
        // An RGB colour that passed ends within the load; the other stops
        // of an indexed one may not, and are not used.
        const std::uint32_t r = valueAt[first & 15];
        const std::uint32_t g = valueAt[second & 15];
        const std::uint32_t b = valueAt[third & 15];
        word = (r & indexed) | ((Attribute::trueColorBit | r << 16 | g << 8 | b) & ~indexed);
        after = at[end];
        k_ += end + 1;
        return true;
    }
#endif

    // Steps over a one-digit code and its ';' ("1;" of "1;48;5;N"): the
    // digit, or noLeadSgrCode without moving when there is none. Chosen
    // by selects, as lists with and without one come mixed.
    std::size_t leadCode() {
        const auto digit = static_cast<std::size_t>(p_[k_] - unsigned{'0'});
        // Multiplied rather than selected: the compiler made a branch of it.
        const std::size_t lead = std::size_t{digit <= 9} & std::size_t{p_[k_ + 1] == ';'};
        k_ += 2 * lead;
        return noLeadSgrCode - lead * (noLeadSgrCode - digit);
    }

    std::size_t consumed() const { return k_; }

private:
#if defined(__SSE2__)
    // Whether the list starts "ESC [ ?8;?;" with a '3' or a '4', then a '2'
    // or a '5': against "ESC [ 38;5;", those differ by 7 in the low bits of
    // their bytes and every other byte by nothing, which two masks tell at
    // once (adding 1 to a difference of 0 or 7 leaves bits 1 and 2 clear).
    // `tens` is 1 for a background, `trueColor` 1 for "2;".
    bool loneColorHead(std::uint32_t& tens, std::uint32_t& trueColor) const {
        const std::uint64_t difference = loadWord(p_) ^ 0x003B353B38335B1Bull;
        constexpr std::uint64_t fixedBits = 0x00FFF8FFFFF8FFFF;
        constexpr std::uint64_t sevens = 0x0000010000010000;
        if (((difference & fixedBits) | ((difference + sevens) & (sevens * 6))) != 0) return false;
        tens = static_cast<std::uint32_t>(difference >> 16) & 1;
        trueColor = static_cast<std::uint32_t>(difference >> 40) & 1;
        return true;
    }

    // Every number's value in sixteen bytes (their digits less '0', and
    // which are digits), capped at 255, in the byte after the one after its
    // last digit: its units, tens by a 16-bit multiply (no byte overflows)
    // and hundreds by another, saturated for 3 and more.
    static __m128i numberValuesAfter(__m128i offset, __m128i isDigit) {
        // The factors hidden from the compiler, which otherwise turns each
        // multiply into three to five shifts and adds.
        __m128i ten = _mm_set1_epi16(10);
        __m128i hundred = _mm_set1_epi16(100);
        asm("" : "+x"(ten), "+x"(hundred));
        const __m128i units = _mm_and_si128(offset, isDigit);
        const __m128i tens = _mm_mullo_epi16(_mm_slli_si128(units, 1), ten);
        const __m128i hundreds = _mm_and_si128(_mm_slli_si128(units, 2), _mm_slli_si128(isDigit, 1));
        const __m128i hundredsValue = _mm_or_si128(_mm_mullo_epi16(_mm_min_epu8(hundreds, _mm_set1_epi8(2)), hundred),
                                                   _mm_cmpgt_epi8(hundreds, _mm_set1_epi8(2)));
        const __m128i values = _mm_and_si128(_mm_adds_epu8(_mm_add_epi8(units, tens), hundredsValue), isDigit);
        return _mm_slli_si128(values, 1);
    }
#endif

    // No overflow to think about in 32 bits.
    static constexpr int maxDigits = 9;
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t k_ = 2;  // after ESC [
};

#if defined(__SSE2__)
// applyPlainSgrList for a list that is one colour: its length, or 0 with
// `look` as it was.
[[gnu::always_inline]] inline std::size_t applyLoneColorInline(const std::uint8_t* p, std::size_t n, Attribute& look) {
    PlainSgrReader reader(p, n);
    std::uint32_t word = 0;
    std::uint32_t tens = 0;
    if (!reader.loneColor(word, tens)) return 0;
    setFgOrBgWord(look, word, tens == 0);
    return reader.consumed();
}

// "ESC [ 38;5;N m" or "ESC [ 48;5;N m" with N of one to three digits, read
// from one word: its length with the colour's word and `tens` (0 for the
// foreground, 1 for the background), or 0. Fifteen bytes at p.
[[gnu::always_inline]] inline std::size_t indexedColorAt(const std::uint8_t* p, std::uint32_t& color,
                                                         std::uint32_t& tens) {
    // ESC [ ?8;5; with a '3' or a '4', then the digits and 'm'.
    constexpr std::uint64_t shape = 0x00FFFFFFFF00FFFF;
    constexpr std::uint64_t expected = 0x003B353B38005B1B;
    const std::uint64_t head = loadWord(p);
    tens = static_cast<std::uint32_t>(head >> 16 & 0xFF) - '3';
    if ((head & shape) != expected || tens > 1) return 0;
    const std::uint64_t word = loadWord(p + 7);
    const auto length = static_cast<unsigned>(std::countr_zero(nonDigitBytes(word))) / 8;
    if (length - 1 > 2 || (word >> (8 * length) & 0xFF) != 'm') return 0;
    color = capped(shortDigitsValue(word, length));
    return 7 + length + 1;
}

// applyPlainSgrList for such a colour: its length, or 0 with `look` as it
// was. Fifteen bytes at p.
[[gnu::always_inline]] inline std::size_t applyIndexedColorInline(const std::uint8_t* p, Attribute& look) {
    std::uint32_t color = 0;
    std::uint32_t tens = 0;
    const std::size_t length = indexedColorAt(p, color, tens);
    if (length != 0) setFgOrBgWord(look, color, tens == 0);
    return length;
}

// The same out of line, so that the lists around it keep their code as it
// was. An indexed colour is read from one word first: the row writer's
// lists are mostly that ("ESC [ 38;5;N m" before a mark or a word), and the
// sixteen-byte reader costs several times more.
[[gnu::noinline]] std::size_t applyLoneColor(const std::uint8_t* p, std::size_t n, Attribute& look) {
    if (const std::size_t length = applyIndexedColorInline(p, look)) return length;
    return applyLoneColorInline(p, n, look);
}

// Whether p may start a lone colour ("ESC [ 38;" or "ESC [ 48;") with room
// for loneColor's load.
[[gnu::always_inline]] inline bool mayStartLoneColor(const std::uint8_t* p, std::size_t n) {
    return n >= 7 + 16 && p[3] == '8' && p[4] == ';';
}
#endif

// Whether the first byte of `word` that is no digit, ':' or ';' is an 'm',
// or there is none. A carry only marks bytes after such a byte, so the
// lowest mark is the first.
[[gnu::always_inline]] inline bool finalMayBeList(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    const std::uint64_t x = word ^ (ones * 0x30);  // '0'-';' become 0-11
    const std::uint64_t stops = ((x + ones * 0x74) | x) & ones * 0x80;
    return stops == 0 || (word >> (std::countr_zero(stops) & ~7)) % 256 == 'm';
}

// The key SgrListCache files the list at p under: its bytes after "ESC ["
// through the first 'm' among the next eight, with its length; 0 when there
// is no 'm' there. Ten bytes at p.
[[gnu::always_inline]] inline std::uint64_t sgrListKey(const std::uint8_t* p, std::size_t& length) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    const std::uint64_t word = loadWord(p + 2);
    const std::uint64_t x = word ^ (ones * 'm');
    // A borrow only marks bytes after an 'm': the lowest mark is the first.
    const std::uint64_t ms = (x - ones) & ~x & (ones * 0x80);
    if (ms == 0) return 0;
    const auto bits = static_cast<unsigned>(std::countr_zero(ms)) + 1;
    length = 2 + bits / 8;
    return bits == 64 ? word : word & ((std::uint64_t{1} << bits) - 1);
}

// A list at p ("ESC [" and eight bytes more) that `cache` knows, applied to
// `look`: its length, or 0 with `look` as it was.
[[gnu::always_inline]] inline std::size_t applyKnownList(const std::uint8_t* p, SgrListCache& cache, Attribute& look) {
    std::size_t length = 0;
    const std::uint64_t key = sgrListKey(p, length);
    const SgrListCache::Slot& slot = cache.slotOf(key);
    if (key == 0 || slot.key != key) return 0;
    look = {(look.a0 & slot.keep.a0) | slot.set.a0, (look.a1 & slot.keep.a1) | slot.set.a1,
            (look.a2 & slot.keep.a2) | slot.set.a2};
    return length;
}

// applyPlainSgrList for two codes of one or two digits ("ESC [ 1 ; 3 1 m",
// "ESC [ 0 1 ; 3 6 m"), how listings and compilers colour a name and history
// graphs a line: the list loop takes a second turn for a first code of two
// digits. Nine bytes at p; the length, or 0 with `look` as it was. What the
// two do together goes into `cache` when ten bytes are readable. Out of
// line, as applyLoneColor. The digit counts are picked by arithmetic, as the
// forms come mixed.
[[gnu::noinline]] std::size_t applyTwoCodes(const std::uint8_t* p, std::size_t n, Attribute& look,
                                            SgrListCache& cache) {
    const std::uint8_t* const q = p + 2;
    const unsigned a0 = q[0] - unsigned{'0'};
    const unsigned a1 = q[1] - unsigned{'0'};
    const unsigned aLength = 1 + unsigned{a1 <= 9};
    const unsigned b0 = q[aLength + 1] - unsigned{'0'};
    const unsigned b1 = q[aLength + 2] - unsigned{'0'};
    const unsigned bLength = 1 + unsigned{b1 <= 9};
    const unsigned end = aLength + 1 + bLength;
    if (!((a0 <= 9) & (q[aLength] == ';') & (b0 <= 9) & (q[end] == 'm'))) return 0;
    const SgrStep& first = plainSgrSteps[a0 + (9 * a0 + a1) * (aLength - 1)];
    const SgrStep& second = plainSgrSteps[b0 + (9 * b0 + b1) * (bLength - 1)];
    if (!(first.known & second.known)) return 0;
    look = second.applied(first.applied(look));
    if (std::size_t length = 0; n >= 10) {
        const std::uint64_t key = sgrListKey(p, length);
        cache.slotOf(key) = {key,
                             {first.keep0 & second.keep0, first.keep1 & second.keep1, first.keep2 & second.keep2},
                             {(first.set0 & second.keep0) | second.set0, (first.set1 & second.keep1) | second.set1,
                              (first.set2 & second.keep2) | second.set2}};
    }
    return 2 + end + 1;
}

// What cmdCharAttributes makes of the whole "ESC [ digits and ; m" at p,
// read and applied to `look` (normalized) in one pass: no list is built and
// nothing is dispatched. Its length, or 0 with `look` as it was.
// Inline into feedGround and writeRunsOnRow: every list would otherwise pay
// the call and its saved registers. `loneColors` tries a list of one colour
// first, for the row writer, where coloured cells come one after another;
// feedGround's lists (mostly before a line's first text) go without it,
// which left search hits and sgr lists faster. The row writer's also look
// two-code lists up in `cache` (which it must give); feedGround's give none.
template <bool loneColors>
[[gnu::always_inline]] inline std::size_t applyPlainSgrList(const std::uint8_t* p, std::size_t n, Attribute& look,
                                                            SgrListCache* cache) {
    // The resets closing nearly every coloured run, without the list loop:
    // compilers and search tools send the short one after every word.
    if (n >= 4) {
        const std::uint32_t head = sgrHeadBytes(p);
        if (head == resetSgrBytes || (head & 0xFFFFFF) == shortResetSgrBytes) {
            look = plainSgrSteps[0].applied(look);
            return head == resetSgrBytes ? 4 : 3;
        }
        // One code of one or two digits ("ESC [ 1 m", "ESC [ 3 4 m"), most
        // of what tools colour a word or a graph's line with; the 'm' is
        // looked for first, as colour lists have none there.
        const bool oneDigit = (head >> 24) == 'm';
        if (oneDigit || (n >= 5 && p[4] == 'm')) {
            const unsigned tens = (head >> 16 & 0xFF) - unsigned{'0'};
            const unsigned units = (head >> 24) - unsigned{'0'};
            if ((head & 0xFFFF) == (0x1B | '[' << 8) && tens <= 9 && (oneDigit || units <= 9)) {
                const SgrStep& step = plainSgrSteps[oneDigit ? tens : 10 * tens + units];
                if (step.known) {
                    look = step.applied(look);
                    return oneDigit ? 4 : 5;
                }
            }
        }
    }
    if (n < 3 || p[1] != '[') return 0;
#if defined(__SSE2__)
    // Its reader loads sixteen bytes after "ESC [ 38;2;" or "ESC [ 38;5;".
    if (loneColors && n >= 7 + 16 && p[3] == '8' && p[4] == ';')
        if (const std::size_t length = applyLoneColor(p, n, look)) return length;
#endif
    // The call only where the list may have that shape: cursor moves and
    // erases come this way too.
    if (loneColors && n >= 9 && ((p[3] == ';') | (p[4] == ';')) && ((p[6] == 'm') | (p[7] == 'm') | (p[8] == 'm'))) {
        if (n >= 10)
            if (const std::size_t length = applyKnownList(p, *cache, look)) return length;
        if (const std::size_t length = applyTwoCodes(p, n, look, *cache)) return length;
    }
    // A cursor move reads like a list up to its final byte ("ESC [ 24 ; 1 H"
    // applies 24 and 1 before failing at the H): told apart by the first
    // byte of its next eight that is no digit, ':' or ';'.
    if (n >= 10 && !finalMayBeList(loadWord(p + 2))) return 0;
    PlainSgrReader reader(p, n);
    Attribute a = look;
    std::uint32_t code = 0;
    std::uint32_t mode = 0;
    std::uint8_t after = 0;
    for (;;) {
        const bool room = reader.roomForColor();
        const SgrStep& lead = leadSgrSteps[room ? reader.leadCode() : noLeadSgrCode];
        if (!lead.known) return 0;
        a = lead.applied(a);
        if (room && reader.colorPrefix(code, mode)) {
#if defined(__SSE2__)
            std::uint32_t word = 0;
            if (reader.shortColor(mode, word, after)) [[likely]] {
                setFgOrBgWord(a, word, code == 38);
                if (after == 'm') break;
                if (after != ';') return 0;
                continue;
            }
#endif
        } else {
            if (!reader.next(code, after)) return 0;
            if (code < plainSgrSteps.size() && plainSgrSteps[code].known) {
                a = plainSgrSteps[code].applied(a);
            } else if (code == 4) {
                a = plainUnderline(a);
            } else if (code == 38 || code == 48 || code == 58) {
                if (after != ';' || !reader.next(mode, after) || after != ';') return 0;
            } else {
                return 0;  // unknown to this terminal: the parser's path reports it
            }
        }
        if (code == 38 || code == 48 || code == 58) {
            // Only whole "5;N" and "2;R;G;B" colours; the rest (cut short,
            // other modes) is the parser's.
            std::uint32_t word = 0;
            if (mode == 5) {
                std::uint32_t index = 0;
                if (!reader.next(index, after)) return 0;
                word = capped(index);
            } else if (mode == 2) {
                std::uint32_t r = 0, g = 0, b = 0;
                if (!reader.next(r, after) || after != ';' || !reader.next(g, after) || after != ';' ||
                    !reader.next(b, after))
                    return 0;
                word = trueColorWord(r, g, b);
            } else {
                return 0;
            }
            if (code == 38)
                a.setFgWord(word);
            else if (code == 48)
                a.setBgWord(word);
            else
                a.setUnderlineColorWord(underlineColorWord(word));
        }
        if (after == 'm') break;
        if (after != ';') return 0;
    }
    look = a;
    return reader.consumed();
}

}  // namespace

}  // namespace ansiloom
