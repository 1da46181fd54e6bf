#pragma once
// What SGR codes do to the packed words of a look, shared by the attribute
// commands and feed's ground shortcut. Private to the terminal's code.

#include <algorithm>
#include <array>
#include <cstdint>

#include "Ansiloom/Screen/Attribute.h"

namespace ansiloom::sgr {

inline std::uint32_t capped(std::int64_t v) { return static_cast<std::uint32_t>(std::min<std::int64_t>(v, 255)); }

inline std::uint32_t trueColorWord(std::int64_t r, std::int64_t g, std::int64_t b) {
    return Attribute::trueColorBit | (capped(r) << 16) | (capped(g) << 8) | capped(b);
}

// The underline colour word of the same colour: indices are stored plus one.
inline std::uint32_t underlineColorWord(std::uint32_t colorWord) {
    return (colorWord & Attribute::trueColorBit) ? colorWord : colorWord + 1;
}

// SGR 4 without a sub-parameter.
constexpr Attribute plainUnderline(Attribute a) {
    a.addStyle(CharacterStyle::underline);
    a.setUnderlineStyle(UnderlineStyle::single);
    return a;
}

// What a code that takes no parameter after it does to the look; false for
// the others (4, which may take one, the colours 38, 48 and 58, and codes
// this terminal does not know).
constexpr bool applyPlainSgrCode(Attribute& a, std::int64_t p) {
    constexpr std::uint32_t defaultColor = Attribute::defaultColorWord;
    switch (p) {
        case 0: a = Attribute(defaultColor, defaultColor, 0); return true;
        case 1: a.addStyle(CharacterStyle::bold); return true;
        case 2: a.addStyle(CharacterStyle::dim); return true;
        case 3: a.addStyle(CharacterStyle::italic); return true;
        case 5: a.addStyle(CharacterStyle::blink); return true;
        case 7: a.addStyle(CharacterStyle::inverse); return true;
        case 8: a.addStyle(CharacterStyle::invisible); return true;
        case 9: a.addStyle(CharacterStyle::crossedOut); return true;
        case 21:
            a.addStyle(CharacterStyle::underline);
            a.setUnderlineStyle(UnderlineStyle::doubled);
            return true;
        case 22: a.removeStyle(CharacterStyle::bold | CharacterStyle::dim); return true;
        case 23: a.removeStyle(CharacterStyle::italic); return true;
        case 24:
            a.removeStyle(CharacterStyle::underline);
            a.setUnderlineStyle(UnderlineStyle::none);
            return true;
        case 25: a.removeStyle(CharacterStyle::blink); return true;
        case 27: a.removeStyle(CharacterStyle::inverse); return true;
        case 28: a.removeStyle(CharacterStyle::invisible); return true;
        case 29: a.removeStyle(CharacterStyle::crossedOut); return true;
        case 39: a.setFgWord(defaultColor); return true;
        case 49: a.setBgWord(defaultColor); return true;
        case 59: a.setUnderlineColorWord(0); return true;
        default: break;
    }
    if (p >= 30 && p <= 37)
        a.setFgWord(static_cast<std::uint32_t>(p - 30));
    else if (p >= 40 && p <= 47)
        a.setBgWord(static_cast<std::uint32_t>(p - 40));
    else if (p >= 90 && p <= 97)
        a.setFgWord(static_cast<std::uint32_t>(p - 82));
    else if (p >= 100 && p <= 107)
        a.setBgWord(static_cast<std::uint32_t>(p - 92));
    else
        return false;
    return true;
}

// Every such code sets some bits of the packed words and clears others, so
// it is two masks per word: found by applying it to all-clear and all-set
// words.
struct SgrStep {
    std::uint32_t keep0 = ~0u, set0 = 0, keep1 = ~0u, set1 = 0, keep2 = ~0u, set2 = 0;
    bool known = false;

    constexpr Attribute applied(const Attribute& a) const {
        return {(a.a0 & keep0) | set0, (a.a1 & keep1) | set1, (a.a2 & keep2) | set2};
    }
};

// The masks of a code's effect, read off all-clear and all-set words.
template <typename Apply>
constexpr SgrStep sgrStepOf(Apply apply) {
    Attribute clear{0, 0, 0};
    Attribute full{~0u, ~0u, ~0u};
    apply(clear);
    apply(full);
    return {full.a0, clear.a0, full.a1, clear.a1, full.a2, clear.a2, true};
}

inline constexpr std::array<SgrStep, 108> plainSgrSteps = [] {
    std::array<SgrStep, 108> steps{};
    for (std::size_t p = 0; p < steps.size(); ++p) {
        const auto code = static_cast<std::int64_t>(p);
        if (Attribute probe{0, 0, 0}; applyPlainSgrCode(probe, code))
            steps[p] = sgrStepOf([code](Attribute& a) { applyPlainSgrCode(a, code); });
    }
    return steps;
}();

// A one-digit code and its ';' in front of a colour ("1;48;5;N",
// "4;38;2;R;G;B"), by digit: 4 is the plain underline there, as a ';'
// follows it. The last row changes nothing: the reader takes it when there
// is no such code, so that whether there is one is not a branch.
inline constexpr std::size_t noLeadSgrCode = 10;
inline constexpr std::array<SgrStep, noLeadSgrCode + 1> leadSgrSteps = [] {
    std::array<SgrStep, noLeadSgrCode + 1> steps{};
    for (std::size_t d = 0; d < noLeadSgrCode; ++d) steps[d] = plainSgrSteps[d];
    steps[4] = sgrStepOf([](Attribute& a) { a = plainUnderline(a); });
    steps[noLeadSgrCode] = sgrStepOf([](Attribute&) {});
    return steps;
}();

}  // namespace ansiloom::sgr
