// Select Graphic Rendition into the current attribute, in both the semicolon
// and the colon (sub-parameter) forms, and the character-protection
// attribute DECSCA.

#include <algorithm>
#include <string>

#include "Ansiloom/Terminal.h"

namespace ansiloom {

namespace {

using SgrColor = Attribute::Color;

// The outcome of reading one extended colour. An empty color means the mode was missing, unknown
// or cut short, and the caller then keeps the colour it had.
struct ExtendedColor {
    std::optional<SgrColor> color;
    // Counted from the mode onward, so the 38, 48 or 58 itself is not included: 38;5;196 gives 2.
    std::size_t used = 0;
};

// A component above 255 saturates instead of wrapping when it is narrowed to a byte, so 300
// becomes 255 rather than 44.
std::uint8_t capped(std::int64_t v) { return static_cast<std::uint8_t>(std::min<std::int64_t>(v, 255)); }

// Asks about the parameter at i + 1, because the separator is recorded on the parameter that
// follows it.
bool colonAfter(const Parameters& pars, std::size_t i) { return pars.isSubParameter(i + 1); }

// One extended colour (the parameters after 38, 48 or 58) and how many
// parameters it took. `usesColon`: the colour's mode follows a ':'.
ExtendedColor parseExtendedColor(const Parameters& pars, std::size_t k, bool usesColon) {
    const std::size_t n = pars.size();
    // Nothing follows the 38, 48 or 58; this is the one result with a used count of 0.
    if (k >= n) return {std::nullopt, 0};
    const std::int64_t mode = pars.at(k).value();
    if (!usesColon) {
        if (mode == 5) {
            // With semicolons the length is fixed by the mode. In 38;5;196;1 this takes 5 and 196,
            // and the caller goes on at the 1, which turns on bold.
            if (k + 1 < n) return {SgrColor::ansi256(capped(pars.at(k + 1).value())), 2};
            return {std::nullopt, 1};
        }
        if (mode == 2 && k + 3 < n)
            return {SgrColor::trueColor(capped(pars.at(k + 1).value()), capped(pars.at(k + 2).value()),
                                     capped(pars.at(k + 3).value())),
                    4};
        // Only the mode is taken here, so whatever follows it is read by the caller as attributes
        // of its own.
        return {std::nullopt, 1};
    }
    // The group: this parameter and every one joined to it by ':'.
    std::size_t group = 1;
    while (k + group < n && colonAfter(pars, k + group - 1)) ++group;
    // From here each return takes the entire colon group, even when no colour comes out of it, so
    // leftover sub-parameters are not mistaken for attributes. In 38:5:196;1 the group is 5 and
    // 196, and the 1 stays outside.
    if (mode == 5) {
        if (group >= 2) return {SgrColor::ansi256(capped(pars.at(k + 1).value())), group};
        return {std::nullopt, group};
    }
    if (mode == 2) {
        // 38:2:Pi:r:g:b carries a colour-space id first; 38:2:r:g:b does not.
        if (group >= 5)
            return {SgrColor::trueColor(capped(pars.at(k + 2).value()), capped(pars.at(k + 3).value()),
                                     capped(pars.at(k + 4).value())),
                    group};
        // Group sizes include the mode. 38:2:0:10:20:30 has a group of 5 and reads its red from k
        // + 2, which is 10; 38:2:10:20:30 has a group of 4 and reads the same red from k + 1.
        if (group == 4)
            return {SgrColor::trueColor(capped(pars.at(k + 1).value()), capped(pars.at(k + 2).value()),
                                     capped(pars.at(k + 3).value())),
                    4};
    }
    return {std::nullopt, group};
}

// An unlisted style number falls back to a single underline, so 4:1 and 4:9 give the same result.
// Only 0 means no underline.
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

void Terminal::cmdCsiM(const Parameters& pars, std::string_view collect) {
    if (!collect.empty()) return;  // CSI > 4 ; 2 m and friends are other functions
    cmdCharAttributes(pars);
}

void Terminal::cmdCharAttributes(const Parameters& pars) {
    // A lone 0 replaces the attribute outright. A 0 among other parameters goes through the loop
    // instead, where it resets the working copies and later parameters build on that.
    if (pars.size() == 1 && pars.at(0).value() == 0) {
        curAttr = defaultAttribute();
        return;
    }
    // The loop edits these copies, and curAttr is rebuilt from them once at the end. Starting from
    // the current values is what lets a sequence change one property and leave the others alone.
    SgrColor fg = curAttr.fg();
    SgrColor bg = curAttr.bg();
    CharacterStyle style = curAttr.style();
    UnderlineStyle underline = curAttr.underlineStyle();
    std::optional<SgrColor> underlineColor = curAttr.underlineColor();
    auto add = [&](CharacterStyle s) { style |= s; };
    auto remove = [&](CharacterStyle s) { style &= ~s; };

    const std::size_t n = pars.size();
    std::size_t i = 0;
    while (i < n) {
        const std::int64_t p = pars.at(i).value();
        // The default step is one parameter. Underline styles and extended colours move it
        // further, past the values they have consumed.
        std::size_t next = i + 1;
        if (p >= 30 && p <= 37) {
            // 30 to 37 become palette entries 0 to 7.
            fg = SgrColor::ansi256(static_cast<std::uint8_t>(p - 30));
        } else if (p >= 40 && p <= 47) {
            bg = SgrColor::ansi256(static_cast<std::uint8_t>(p - 40));
        } else if (p >= 90 && p <= 97) {
            // The bright range continues the palette at 8: 90 - 82 = 8 and 97 - 82 = 15. The
            // backgrounds below do the same with 92, so 100 is also 8.
            fg = SgrColor::ansi256(static_cast<std::uint8_t>(p - 82));
        } else if (p >= 100 && p <= 107) {
            bg = SgrColor::ansi256(static_cast<std::uint8_t>(p - 92));
        } else {
            switch (p) {
                case 0:
                    style = CharacterStyle::none;
                    fg = bg = SgrColor::defaultColor();
                    underline = UnderlineStyle::none;
                    underlineColor.reset();
                    break;
                case 1: add(CharacterStyle::bold); break;
                case 2: add(CharacterStyle::dim); break;
                case 3: add(CharacterStyle::italic); break;
                case 4:
                    // Only a colon makes the next number an underline style. 4:3 is a curly
                    // underline, while 4;3 is a single underline followed by italic.
                    if (i + 1 < n && colonAfter(pars, i)) {
                        const std::int64_t x = pars.at(i + 1).value();
                        underline = underlineFromSubParameter(x);
                        // The style bit and the underline style describe the same thing in two
                        // places, so every case that touches one sets the other as well.
                        if (x == 0)
                            remove(CharacterStyle::underline);
                        else
                            add(CharacterStyle::underline);
                        next = i + 2;
                    } else {
                        add(CharacterStyle::underline);
                        underline = UnderlineStyle::single;
                    }
                    break;
                case 5: add(CharacterStyle::blink); break;
                case 7: add(CharacterStyle::inverse); break;
                case 8: add(CharacterStyle::invisible); break;
                case 9: add(CharacterStyle::crossedOut); break;
                case 21:
                    add(CharacterStyle::underline);
                    underline = UnderlineStyle::doubled;
                    break;
                // Bold and dim are turned on separately but share this one off code.
                case 22: remove(CharacterStyle::bold | CharacterStyle::dim); break;
                case 23: remove(CharacterStyle::italic); break;
                case 24:
                    remove(CharacterStyle::underline);
                    underline = UnderlineStyle::none;
                    break;
                case 25: remove(CharacterStyle::blink); break;
                case 27: remove(CharacterStyle::inverse); break;
                case 28: remove(CharacterStyle::invisible); break;
                case 29: remove(CharacterStyle::crossedOut); break;
                case 38:
                case 48:
                case 58: {
                    const auto ext = parseExtendedColor(pars, i + 1, colonAfter(pars, i));
                    // With no colour read, the old one stays, yet the parameters that were used
                    // are still skipped below.
                    if (ext.color) {
                        if (p == 38)
                            fg = *ext.color;
                        else if (p == 48)
                            bg = *ext.color;
                        else
                            underlineColor = ext.color;
                    }
                    next = i + 1 + std::max<std::size_t>(ext.used, 1);
                    break;
                }
                case 39: fg = SgrColor::defaultColor(); break;
                case 49: bg = SgrColor::defaultColor(); break;
                case 59: underlineColor.reset(); break;
                default:
                    // Programs probe for newer attributes; name the number only.
                    logDiagnostic("Ansiloom: Unknown SGR attribute: " + std::to_string(p));
                    break;
            }
        }
        // next is at least i + 1 on every path, so the loop ends.
        i = next;
    }
    curAttr = Attribute(fg, bg, style, underline, underlineColor);
}

// DECSCA: whether following printed cells are protected from selective erase.
void Terminal::cmdSetCharProtection(const Parameters& pars) {
    // The mode is set whatever the parameter is, even for a value the switch ignores.
    charProtectionMode = CharProtectionMode::dec;
    // Only the lowest bit is changed: 1 sets it, 0 and 2 clear it, and the other bits keep their
    // state.
    switch (pars.at(0).value()) {
        case 0:
        case 2: currentCharProtection &= static_cast<std::uint8_t>(~1u); break;
        case 1: currentCharProtection |= 1; break;
        default: break;
    }
}

}  // namespace ansiloom
