// Select Graphic Rendition into the current attribute, in both the semicolon
// and the colon (sub-parameter) forms, and the character-protection
// attribute DECSCA.

#include <algorithm>
#include <array>
#include <bit>
#include <string>

#include "Ansiloom/Parser/ByteWords.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

namespace {

// An extended colour as the foreground and background words pack it
// (Attribute::packColor), or none.
struct ExtendedColor {
    static constexpr std::uint32_t none = 0xFFFFFFFF;
    std::uint32_t word = none;
    std::size_t used = 0;
};

std::uint32_t capped(std::int64_t v) { return static_cast<std::uint32_t>(std::min<std::int64_t>(v, 255)); }

std::uint32_t trueColorWord(std::int64_t r, std::int64_t g, std::int64_t b) {
    return Attribute::trueColorBit | (capped(r) << 16) | (capped(g) << 8) | capped(b);
}

// The underline colour word of the same colour: indices are stored plus one.
std::uint32_t underlineColorWord(std::uint32_t colorWord) {
    return (colorWord & Attribute::trueColorBit) ? colorWord : colorWord + 1;
}

// Out of line: building the message inline would weigh on every SGR.
[[gnu::noinline, gnu::cold]] std::string unknownSgrMessage(std::int64_t p) {
    return "Ansiloom: Unknown SGR attribute: " + std::to_string(p);
}

bool colonAfter(const Parameters& pars, std::size_t i) { return pars.isSubParameter(i + 1); }

// One extended colour (the parameters after 38, 48 or 58) and how many
// parameters it took. `usesColon`: the colour's mode follows a ':'.
ExtendedColor parseExtendedColor(const Parameters& pars, std::size_t k, bool usesColon) {
    constexpr std::uint32_t none = ExtendedColor::none;
    const std::size_t n = pars.size();
    if (k >= n) return {none, 0};
    const std::int64_t mode = pars.at(k).value();
    if (!usesColon) {
        // Both forms worked out and one picked by selects: output mixes
        // indexed and direct colours, and a branch on the mode would guess
        // wrong about half the time. Parameters past the end read as 0.
        const std::int64_t first = pars.at(k + 1).value();
        const bool indexed = mode == 5;
        const std::uint32_t word =
            indexed ? capped(first) : trueColorWord(first, pars.at(k + 2).value(), pars.at(k + 3).value());
        const bool whole = indexed ? k + 1 < n : mode == 2 && k + 3 < n;
        return {whole ? word : none, whole ? (indexed ? 2u : 4u) : 1u};
    }
    // The group: this parameter and every one joined to it by ':'.
    std::size_t group = 1;
    while (k + group < n && colonAfter(pars, k + group - 1)) ++group;
    if (mode == 5) {
        if (group >= 2) return {capped(pars.at(k + 1).value()), group};
        return {none, group};
    }
    if (mode == 2) {
        // 38:2:Pi:r:g:b carries a colour-space id first; 38:2:r:g:b does not.
        if (group >= 5)
            return {trueColorWord(pars.at(k + 2).value(), pars.at(k + 3).value(), pars.at(k + 4).value()),
                    group};
        if (group == 4)
            return {trueColorWord(pars.at(k + 1).value(), pars.at(k + 2).value(), pars.at(k + 3).value()), 4};
    }
    return {none, group};
}

UnderlineStyle underlineFromSubParameter(std::int64_t x) {
    switch (x) {
        case 0: return UnderlineStyle::none;
        case 2: return UnderlineStyle::doubled;
        case 3: return UnderlineStyle::curly;
        case 4: return UnderlineStyle::dotted;
        case 5: return UnderlineStyle::dashed;
        default: return UnderlineStyle::single;
    }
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

constexpr std::array<SgrStep, 108> plainSgrSteps = [] {
    std::array<SgrStep, 108> steps{};
    for (std::size_t p = 0; p < steps.size(); ++p) {
        Attribute clear{0, 0, 0};
        Attribute full{~0u, ~0u, ~0u};
        const bool known = applyPlainSgrCode(clear, static_cast<std::int64_t>(p));
        applyPlainSgrCode(full, static_cast<std::int64_t>(p));
        if (known) steps[p] = {full.a0, clear.a0, full.a1, clear.a1, full.a2, clear.a2, true};
    }
    return steps;
}();

// The parameters of "ESC [ ... m" one at a time, for feed's ground shortcut.
class PlainSgrReader {
public:
    PlainSgrReader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}

    // The next parameter (0 when empty) and the byte after it; false when
    // the input ends first or the parameter has more digits than the
    // shortcut reads (the parser then takes the sequence).
    bool next(std::uint32_t& value, std::uint8_t& after) {
        using namespace bytewords;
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

    // Steps over "38;5;", "48;5;", "38;2;" or "48;2;", the start of nearly
    // every colour, in one test: true with the code and the mode.
    bool colorPrefix(std::uint32_t& code, std::uint32_t& mode) {
        using namespace bytewords;
        if (n_ - k_ < 8) return false;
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

    std::size_t consumed() const { return k_; }

private:
    // No overflow to think about in 32 bits.
    static constexpr int maxDigits = 9;
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t k_ = 2;  // after ESC [
};

}  // namespace

std::size_t Terminal::plainSgrAt(const std::uint8_t* p, std::size_t n) {
    if (n < 3 || p[1] != '[') return 0;
    // What cmdCharAttributes makes of the list, read and applied in one
    // pass: no list is built and nothing is dispatched.
    Attribute a = curAttr;
    if (!a.isNormalized()) [[unlikely]]
        a = a.normalized();
    PlainSgrReader reader(p, n);
    std::uint32_t code = 0;
    std::uint32_t mode = 0;
    std::uint8_t after = 0;
    for (;;) {
        if (!reader.colorPrefix(code, mode)) {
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
    curAttr = a;
    return reader.consumed();
}

void Terminal::cmdCharAttributes(const Parameters& pars) {
    if (pars.size() == 1 && pars.at(0).value() == 0) {
        curAttr = defaultAttribute();
        return;
    }
    // Edited in its packed words. Normalising first gives the words that
    // unpacking every field and packing it again would.
    Attribute a = curAttr;
    if (!a.isNormalized()) [[unlikely]]
        a = a.normalized();

    const std::size_t n = pars.size();
    std::size_t i = 0;
    while (i < n) {
        const std::int64_t p = pars.at(i).value();
        std::size_t next = i + 1;
        if (p >= 0 && p < static_cast<std::int64_t>(plainSgrSteps.size())) {
            // Most codes set one field whatever follows them: a table row,
            // no branch on the code (output mixes codes at random).
            const SgrStep& step = plainSgrSteps[static_cast<std::size_t>(p)];
            if (step.known) {
                a = step.applied(a);
                i = next;
                continue;
            }
        }
        switch (p) {
            case 4:
                if (i + 1 < n && colonAfter(pars, i)) {
                    const std::int64_t x = pars.at(i + 1).value();
                    a.setUnderlineStyle(underlineFromSubParameter(x));
                    if (x == 0)
                        a.removeStyle(CharacterStyle::underline);
                    else
                        a.addStyle(CharacterStyle::underline);
                    next = i + 2;
                } else {
                    a = plainUnderline(a);
                }
                break;
            case 38:
            case 48:
            case 58: {
                const auto ext = parseExtendedColor(pars, i + 1, colonAfter(pars, i));
                if (ext.word != ExtendedColor::none) {
                    if (p == 38)
                        a.setFgWord(ext.word);
                    else if (p == 48)
                        a.setBgWord(ext.word);
                    else
                        a.setUnderlineColorWord(underlineColorWord(ext.word));
                }
                next = i + 1 + std::max<std::size_t>(ext.used, 1);
                break;
            }
            default:  // programs probe for newer attributes; name the number only
                ANSILOOM_DIAGNOSTIC(*this, unknownSgrMessage(p));
                break;
        }
        i = next;
    }
    curAttr = a;
}

// DECSCA: whether following printed cells are protected from selective erase.
void Terminal::cmdSetCharProtection(const Parameters& pars) {
    charProtectionMode = CharProtectionMode::dec;
    switch (pars.at(0).value()) {
        case 0:
        case 2: currentCharProtection &= static_cast<std::uint8_t>(~1u); break;
        case 1: currentCharProtection |= 1; break;
        default: break;
    }
}

}  // namespace ansiloom
