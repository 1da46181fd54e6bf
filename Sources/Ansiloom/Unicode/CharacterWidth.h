#pragma once
// How many columns a character takes, whether a scalar attaches to the
// character before it, and the UTF-8 lead-byte table printing cuts bytes with.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>


namespace ansiloom {

// How wide a regional indicator that stands alone is drawn.
enum class RegionalIndicatorWidth : std::uint8_t { wide, narrow };

struct UnicodeUtil {
    // One inclusive range of code points; tables are sorted and disjoint.
    struct LH {
        std::uint32_t lo;
        std::uint32_t hi;
    };

    // East Asian ambiguous code points, wide when ambiguousCharsAreWide is set.
    static const std::array<LH, 153> eastAsianAmbiguous;

    // UTF-8 lead bytes: oneByte for ASCII, invalidLead for a byte that cannot
    // start a sequence (both taken as one byte); otherwise the low four bits
    // are the sequence length and the high four select the allowed range of
    // the second byte (0: 80-BF, 1: A0-BF, 2: 80-9F, 3: 90-BF, 4: 80-8F).
    static constexpr std::uint8_t oneByte = 0xF0;
    static constexpr std::uint8_t invalidLead = 0xF1;
    static const std::array<std::uint8_t, 256> first;

    // -1 for controls, 0 for marks and other zero-width scalars, 1, or 2.
    static int computeColumnWidth(char32_t rune);

    // What printing asks of a scalar, in one byte: its width plus one (so a
    // control is 0) in the low two bits, and the flags below.
    static constexpr std::uint8_t widthBits = 3;
    static constexpr std::uint8_t combineCandidateBit = 4;
    static constexpr std::uint8_t regionalIndicatorBit = 8;
    static constexpr std::uint8_t eastAsianAmbiguousBit = 16;
    static int widthOfClass(std::uint8_t printClass) { return (printClass & widthBits) - 1; }
    // Read from a table in the first four planes, where nearly all text lies
    // (surrogates read as controls; planes 2 and 3 hold the rarer CJK
    // ideographs, which names and classical text use); computed above them.
    static std::uint8_t printClass(char32_t rune) {
        if (rune < printClassTableSize) return printClassTable()[rune];
        return computePrintClass(rune);
    }
    static std::uint8_t computePrintClass(char32_t rune);
    // The table printClass reads below printClassTableSize, for loops that
    // classify many scalars; built on first use, read-only afterwards.
    static constexpr char32_t printClassTableSize = 0x40000;
    static const std::uint8_t* printClassTable() {
        static const std::uint8_t* const table = buildPrintClassTable();
        return table;
    }

    // The width printing uses: printClass's (-1 for surrogates), otherwise
    // computeColumnWidth above.
    static int columnWidth(char32_t rune) { return widthOfClass(printClass(rune)); }

    // True when the scalar attaches to the character before it: a non-zero
    // combining class, an emoji modifier, a variation selector or U+200D.
    static bool isCombineCandidate(char32_t rune) { return (printClass(rune) & combineCandidateBit) != 0; }

    // True when `character` (one grapheme cluster) is a single emoji scalar
    // above U+00FF whose default presentation is text.
    static bool prefersTextPresentation(std::u32string_view character);

    // 1 when `rune` lies in one of table[0...max], else 0.
    static int bisearch(char32_t rune, std::span<const LH> table, int max);

    static bool isEastAsianAmbiguous(char32_t rune);
    static bool isEastAsianWide(char32_t rune);
    static bool isEmojiVs16Base(char32_t rune);
    static bool isRegionalIndicator(char32_t rune) { return rune >= 0x1F1E6 && rune <= 0x1F1FF; }

    // Columns a whole grapheme cluster takes under the width options: the
    // widest of its scalars, then the ambiguous-width and regional-indicator
    // options, then an emoji (U+FE0F) or text (U+FE0E) presentation selector
    // after a base that takes one. -1 for a lone control, 0 for "".
    static int characterWidth(std::u32string_view character, bool ambiguousCharsAreWide,
                              RegionalIndicatorWidth regionalIndicatorWidth);

private:
    static const std::uint8_t* buildPrintClassTable();
};

struct UnicodeWidthData {
    using LH = UnicodeUtil::LH;
    // East Asian Width W or F.
    static const std::array<LH, 123> eastAsianWide;
    // Scalars that take a presentation selector (U+FE0E, U+FE0F) after them.
    static const std::array<LH, 183> emojiVs16Base;
};

}  // namespace ansiloom
