// Select Graphic Rendition into the current attribute, in both the semicolon
// and the colon (sub-parameter) forms, and the character-protection
// attribute DECSCA.

#include <algorithm>
#include <string>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalSgrSteps.h"

namespace ansiloom {

namespace {

using namespace sgr;

// An extended colour as the foreground and background words pack it
// (Attribute::packColor), or none.
struct ExtendedColor {
    static constexpr std::uint32_t none = 0xFFFFFFFF;
    std::uint32_t word = none;
    std::size_t used = 0;
};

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

}  // namespace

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
