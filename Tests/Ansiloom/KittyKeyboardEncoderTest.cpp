// Flags x key event -> bytes for the kitty keyboard encoder.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "Ansiloom/Terminal/KittyKeyboardEncoder.h"

namespace ansiloom {
namespace {

using K = KittyFunctionalKey;
using M = KittyKeyboardModifiers;
using T = KittyKeyboardEventType;

// Runs key events through the encoder and compares the bytes, made printable, with the expected
// sequences. Small builders make the events, with defaults for a plain press without text, and the
// flags are combined with | in each row. The encoder gets its flags and the two legacy settings
// when it is built, so each row of the main table builds its own. The remaining tests check key
// numbers, the legacy control mapping, event types from raw numbers and malformed text.
constexpr std::uint8_t D = KittyKeyboardFlags::disambiguate;
constexpr std::uint8_t E = KittyKeyboardFlags::reportEvents;
constexpr std::uint8_t A = KittyKeyboardFlags::reportAlternates;
constexpr std::uint8_t ALL = KittyKeyboardFlags::reportAllKeys;
constexpr std::uint8_t TXT = KittyKeyboardFlags::reportText;

// Both builders below go through this one. The alternate keys and the composing mark keep their
// defaults until with() or composing() sets them.
KittyKeyEvent event(KittyKey key, std::uint8_t mods, T type, std::optional<std::string> text) {
    KittyKeyEvent e;
    e.key = key;
    e.modifiers = mods;
    e.eventType = type;
    e.text = std::move(text);
    return e;
}
// Without the last argument the event carries no text at all, which matters: many rows differ only
// in whether the key produced text.
KittyKeyEvent uni(char32_t c, std::uint8_t mods = 0, T type = T::press, std::optional<std::string> text = {}) {
    return event(KittyKey::unicode(c), mods, type, std::move(text));
}
KittyKeyEvent fn(K key, std::uint8_t mods = 0, T type = T::press, std::optional<std::string> text = {}) {
    return event(KittyKey::functional(key), mods, type, std::move(text));
}
// Works on its own copy and sets both alternates, so passing nullopt clears one as well as leaving
// it out.
KittyKeyEvent with(KittyKeyEvent e, std::optional<char32_t> shifted, std::optional<char32_t> base) {
    e.shiftedKey = shifted;
    e.baseLayoutKey = base;
    return e;
}
// Marks the event as part of an unfinished input method composition, during which ordinary keys
// are declined.
KittyKeyEvent composing(KittyKeyEvent e) {
    e.composing = true;
    return e;
}

// "-" stands for "declined".
struct Case {
    std::string_view name;
    std::uint8_t flags;
    KittyKeyEvent event;
    // Written in the form that show() produces, not as raw bytes.
    std::string_view expected;
    // The two settings come last with defaults, so only the rows about them name them. Application
    // cursor mode turns up into \eOA with flags 0 but has no effect under disambiguate; the other
    // one makes Backspace send 8 instead of 127.
    bool applicationCursor = false;
    bool backspaceSendsControlH = false;
};

// Makes bytes readable in a failure message. ESC becomes \e, and other control bytes and DEL
// become \x with a decimal number, so CR shows as \x13 and DEL as \x127. Bytes from 0x80 up pass
// unchanged, which lets UTF-8 text be compared directly.
std::string show(const std::optional<std::vector<std::uint8_t>>& bytes) {
    // Keeps a declined event apart from one that was encoded as no bytes, which would show as an
    // empty string.
    if (!bytes) return "-";
    std::string s;
    for (auto b : bytes.value()) {
        if (b == 0x1B)
            s += "\\e";
        else if (b < 0x20 || b == 0x7F)
            s += "\\x" + std::to_string(b);
        else
            s += static_cast<char>(b);
    }
    return s;
}

// The flags work together. Text stays plain under disambiguate and turns into a CSI u sequence
// only with reportAllKeys, and reportText adds nothing without that flag. Releases need
// reportEvents, and for Enter, Tab and keys that produce text they need reportAllKeys too.
// Modifier keys on their own are declined until reportAllKeys is set.
TEST(KittyKeyboardEncoder, FlagsTimesEventGiveTheProtocolBytes) {
    // The modifier field is 1 plus the sum of shift 1, alt 2, ctrl 4, super 8 and caps lock 64:
    // ctrl with shift gives 6, caps lock alone 65. A repeat adds :2 and a release :3, and the
    // field is then written even without modifiers, as in 1;1:3A. Alternates follow the key
    // number, first shifted, then base layout, with an empty place when only the base is known:
    // 1092::97. Text comes third as code points, after an empty modifier field if need be: 97;;97.
    const Case cases[] = {
        // flags 0 reach the encoder only through a caller's mistake; legacy bytes still come out.
        {"flags0 plain text", 0, uni('a', 0, T::press, "a"), "a"},
        {"flags0 up", 0, fn(K::up), "\\e[A"},
        {"flags0 up appcursor", 0, fn(K::up), "\\eOA", true},
        {"flags0 f1 always SS3", 0, fn(K::f1), "\\eOP"},
        {"flags0 alt a", 0, uni('a', M::alt), "\\ea"},
        {"flags0 ctrl a", 0, uni('a', M::ctrl), "\\x1"},
        {"flags0 ctrl 8", 0, uni('8', M::ctrl), "\\x127"},
        {"flags0 ctrl shift a is CSI u", 0, uni('a', M::ctrl | M::shift), "\\e[97;6u"},
        {"flags0 super a is CSI u", 0, uni('a', M::super), "\\e[97;9u"},
        {"flags0 release declined", 0, fn(K::up, 0, T::release), "-"},

        // disambiguate
        {"D escape", D, fn(K::escape), "\\e[27u"},
        {"D enter bare stays CR", D, fn(K::enter), "\\x13"},
        {"D ctrl enter", D, fn(K::enter, M::ctrl), "\\e[13;5u"},
        {"D ctrl return as text key", D, uni(13, M::ctrl), "\\e[13;5u"},
        {"D shift tab", D, fn(K::tab, M::shift), "\\e[9;2u"},
        {"D backspace", D, fn(K::backspace), "\\x127"},
        {"D backspace controlH", D, fn(K::backspace), "\\x8", false, true},
        {"D alt a", D, uni('a', M::alt), "\\e[97;3u"},
        {"D ctrl c", D, uni('c', M::ctrl), "\\e[99;5u"},
        {"D shift A text is plain", D, with(uni('a', M::shift, T::press, "A"), U'A', std::nullopt), "A"},
        {"D alt text", D, uni('a', M::alt, T::press, "a"), "\\e[97;3u"},
        {"D up", D, fn(K::up), "\\e[A"},
        {"D up appcursor", D, fn(K::up), "\\e[A", true},
        {"D ctrl up", D, fn(K::up, M::ctrl), "\\e[1;5A"},
        {"D f1", D, fn(K::f1), "\\e[P"},
        {"D f3 tilde", D, fn(K::f3), "\\e[13~"},
        {"D f5 shift", D, fn(K::f5, M::shift), "\\e[15;2~"},
        {"D pageUp", D, fn(K::pageUp), "\\e[5~"},
        {"D delete", D, fn(K::delete_), "\\e[3~"},
        {"D f13", D, fn(K::f13), "\\e[57376u"},
        {"D f20", D, fn(K::f20), "\\e[57383u"},
        {"D f35", D, fn(K::f35), "\\e[57398u"},
        {"D menu", D, fn(K::menu), "\\e[57363u"},
        {"D keypad5 text plain", D, fn(K::keypad5, 0, T::press, "5"), "\\e[57404u"},
        {"D keypadBegin", D, fn(K::keypadBegin), "\\e[57427u"},
        {"D keypadEnter", D, fn(K::keypadEnter), "\\e[57414u"},
        {"D volumeMute", D, fn(K::volumeMute), "\\e[57440u"},
        {"D none key", D, KittyKeyEvent{}, "\\e[0u"},
        {"D modifier key declined", D, fn(K::leftShift, M::shift), "-"},
        {"D caps lock reported", D, fn(K::up, M::capsLock), "\\e[1;65A"},
        {"D release declined", D, uni('a', M::ctrl, T::release), "-"},
        {"D option text (not meta) plain", D, uni(0xE5, 0, T::press, "\u00e5"), "\u00e5"},

        // reportEvents
        {"E up release", D | E, fn(K::up, 0, T::release), "\\e[1;1:3A"},
        {"E up repeat", D | E, fn(K::up, 0, T::repeatPress), "\\e[1;1:2A"},
        {"E alt a release", D | E, uni('a', M::alt, T::release), "\\e[97;3:3u"},
        {"E enter release declined", D | E, fn(K::enter, M::ctrl, T::release), "-"},
        {"E tab release declined", D | E, fn(K::tab, 0, T::release), "-"},
        {"E text release declined", D | E, uni('a', 0, T::release, "a"), "-"},
        {"E pageDown release", D | E, fn(K::pageDown, 0, T::release), "\\e[6;1:3~"},
        {"E only: repeat of ctrl a", E, uni('a', M::ctrl, T::repeatPress), "\\e[97;5:2u"},
        {"E only: escape legacy", E, fn(K::escape), "\\e"},
        {"E only: alt backspace legacy", E, fn(K::backspace, M::alt), "\\e\\x127"},

        // reportAlternates
        {"A shift a", D | A, with(uni('a', M::shift, T::press, "A"), U'A', std::nullopt), "\\e[97:65;2u"},
        {"A base layout", D | A, with(uni(0x444, 0, T::press, "\u0444"), std::nullopt, U'a'), "\\e[1092::97u"},
        {"A shift and base", D | A, with(uni(0x444, M::shift, T::press, "\u0424"), 0x424, U'a'),
         "\\e[1092:1060:97;2u"},
        {"A no alternates: plain", D | A, uni('a', 0, T::press, "a"), "a"},

        // reportAllKeys
        {"ALL a", D | ALL, uni('a', 0, T::press, "a"), "\\e[97u"},
        {"ALL enter", ALL, fn(K::enter, 0, T::press, "\r"), "\\e[13u"},
        {"ALL enter release", ALL | E, fn(K::enter, 0, T::release), "\\e[13;1:3u"},
        {"ALL shift", ALL, fn(K::leftShift, M::shift), "\\e[57441;2u"},
        {"ALL shift release", ALL | E, fn(K::leftShift, 0, T::release), "\\e[57441;1:3u"},
        {"ALL shift release no E", ALL, fn(K::leftShift, 0, T::release), "-"},
        {"ALL rightAlt", ALL, fn(K::rightAlt, M::alt), "\\e[57449;3u"},
        {"ALL caps lock key", ALL, fn(K::capsLock, M::capsLock), "\\e[57358;65u"},
        {"ALL up", ALL, fn(K::up), "\\e[A"},
        {"ALL up repeat", ALL | E, fn(K::up, 0, T::repeatPress), "\\e[1;1:2A"},
        {"ALL f5", ALL, fn(K::f5), "\\e[15~"},
        {"ALL escape drops text", ALL | TXT, fn(K::escape, 0, T::press, "\x1b"), "\\e[27u"},
        {"ALL caps lock A", ALL, with(uni('a', M::capsLock, T::press, "A"), std::nullopt, std::nullopt),
         "\\e[97;65u"},

        // reportText
        {"TXT a", ALL | TXT, uni('a', 0, T::press, "a"), "\\e[97;;97u"},
        {"TXT shift A", ALL | TXT, with(uni('a', M::shift, T::press, "A"), U'A', std::nullopt), "\\e[97;2;65u"},
        {"TXT shift A alternates", ALL | TXT | A, with(uni('a', M::shift, T::press, "A"), U'A', std::nullopt),
         "\\e[97:65;2;65u"},
        {"TXT ctrl a: no text", ALL | TXT, uni('a', M::ctrl, T::press, "a"), "\\e[97;5u"},
        {"TXT release: no text", ALL | TXT | E, uni('a', 0, T::release, "a"), "\\e[97;1:3u"},
        {"TXT enter control text dropped", ALL | TXT, fn(K::enter, 0, T::press, "\r"), "\\e[13u"},
        {"TXT keypad5", ALL | TXT, fn(K::keypad5, 0, T::press, "5"), "\\e[57404;;53u"},
        {"TXT caps lock keeps text", ALL | TXT, uni('a', M::capsLock, T::press, "A"), "\\e[97;65;65u"},
        {"TXT two code points", ALL | TXT, uni('e', 0, T::press, "e\u0301"), "\\e[101;;101:769u"},
        {"TXT without ALL is plain", TXT | D, uni('a', 0, T::press, "a"), "a"},

        // composing
        {"composing a declined", ALL | TXT, composing(uni('a', 0, T::press, "a")), "-"},
        {"composing up declined", D, composing(fn(K::up)), "-"},
        {"composing modifier with ALL", ALL, composing(fn(K::leftShift, M::shift)), "\\e[57441;2u"},
        {"composing modifier without ALL", D, composing(fn(K::leftShift, M::shift)), "-"},

        // Enter and Backspace carrying committed text
        {"enter with IME text", D, fn(K::enter, 0, T::press, "\u4f60"), "\u4f60"},
        {"enter with IME text ALL", ALL, fn(K::enter, 0, T::press, "ok"), "ok"},
        {"backspace with IME text", D, fn(K::backspace, 0, T::press, "x"), "-"},
        {"backspace with DEL text", D, fn(K::backspace, 0, T::press, "\x7f"), "\\x127"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Braces fill the members in order: flags, application cursor, backspace setting.
        const KittyKeyboardEncoder encoder{c.flags, c.applicationCursor, c.backspaceSendsControlH};
        EXPECT_EQ(show(encoder.encode(c.event)), c.expected) << c.name;
    }
}

TEST(KittyKeyboardEncoder, FunctionalKeyNumbersFollowTheProtocol) {
    // reportAllKeys is needed here because modifier keys such as left shift would otherwise be
    // declined.
    const KittyKeyboardEncoder encoder{ALL};
    // Keys with an older sequence keep its final letter or tilde, such as H for home and 24~ for
    // f12; the others are sent by number with a final u. No modifiers are held, so the modifier
    // field is left out.
    const struct {
        K key;
        std::string_view expected;
    } keys[] = {
        {K::capsLock, "\\e[57358u"},   {K::pause, "\\e[57362u"},      {K::keypad0, "\\e[57399u"},
        {K::keypad9, "\\e[57408u"},    {K::keypadDecimal, "\\e[57409u"}, {K::keypadBegin, "\\e[57427u"},
        {K::mediaPlay, "\\e[57428u"},  {K::leftShift, "\\e[57441u"},  {K::rightMeta, "\\e[57452u"},
        {K::isoLevel3Shift, "\\e[57453u"}, {K::isoLevel5Shift, "\\e[57454u"}, {K::insert, "\\e[2~"},
        {K::home, "\\e[H"},             {K::end, "\\e[F"},             {K::f4, "\\e[S"},
        {K::f12, "\\e[24~"},
    };
    for (const auto& k : keys) EXPECT_EQ(show(encoder.encode(fn(k.key))), k.expected) << k.expected;
    // Fails when the number of functional keys changes, as a reminder to extend the numbers above.
    EXPECT_EQ(kittyFunctionalKeyCount, 111);
}

TEST(KittyKeyboardEncoder, LegacyControlMappingCoversItsPairs) {
    int mapped = 0;
    // Goes through printable ASCII from space to tilde. The condition asks whether a mapping
    // exists, not whether its value is nonzero, so @ with its value of 0 is counted.
    for (char32_t c = 0x20; c < 0x7F; ++c)
        if (kittyLegacyControlMapping(c)) ++mapped;
    // a-z once more through their capitals.
    EXPECT_EQ(mapped, 46 + 26);
    // 0 is a real result, the NUL byte, which is why a missing mapping is nullopt and not 0.
    EXPECT_EQ(kittyLegacyControlMapping(U'@'), 0);
    EXPECT_EQ(kittyLegacyControlMapping(U'~'), 30);
    // Having a mapping doesn't mean becoming a control byte: 9 maps to its own code, 57.
    EXPECT_EQ(kittyLegacyControlMapping(U'9'), 57);
    EXPECT_EQ(kittyLegacyControlMapping(0xE9), std::nullopt);
}

// Valid raw values start at 1 and end at 3. The numbers just outside, 0 and 4, give nullopt
// instead of being treated as a press.
TEST(KittyKeyboardEncoder, EventTypeFromRawValue) {
    EXPECT_EQ(kittyKeyboardEventType(1), T::press);
    EXPECT_EQ(kittyKeyboardEventType(3), T::release);
    EXPECT_EQ(kittyKeyboardEventType(0), std::nullopt);
    EXPECT_EQ(kittyKeyboardEventType(4), std::nullopt);
}

TEST(KittyKeyboardEncoder, MalformedTextIsReportedAsReplacement) {
    const KittyKeyboardEncoder encoder{ALL | TXT};
    // The byte 0xFF can't occur in UTF-8. It is reported as U+FFFD, 65533 in decimal, so the key
    // still gets through with a text field.
    EXPECT_EQ(show(encoder.encode(uni('a', 0, T::press, std::string("\xff", 1)))), "\\e[97;;65533u");
    // The first two bytes of a three-byte character with the last one cut off. Each byte becomes
    // its own replacement, so there are two and not one for the whole fragment.
    EXPECT_EQ(show(encoder.encode(uni('a', 0, T::press, std::string("\xe4\xbd", 2)))), "\\e[97;;65533:65533u");
}

}  // namespace
}  // namespace ansiloom
