#include "Tarnwick/Remote/RemoteKeyMapping.h"

#include <set>

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace tarnwick::remoteinput {
namespace {

using remotekit::RemoteModifiers;
using remotekit::RemoteSpecialKey;

TEST(RemoteKeyMappingTest, KeyTableKeepsThePhoneCodesAndNamesTheQtKeys) {
    struct Case {
        RemoteSpecialKey key;
        KeyStroke expected;
    };
    const Case cases[] = {
        {RemoteSpecialKey::enter, {36, U'\r', Qt::Key_Return, "\r"}},
        {RemoteSpecialKey::tab, {48, U'\t', Qt::Key_Tab, "\t"}},
        {RemoteSpecialKey::escape, {53, 0x1B, Qt::Key_Escape, "\x1b"}},
        {RemoteSpecialKey::backspace, {51, 0x7F, Qt::Key_Backspace, "\b"}},
        {RemoteSpecialKey::del, {117, 0xF728, Qt::Key_Delete, ""}},
        {RemoteSpecialKey::up, {126, 0xF700, Qt::Key_Up, ""}},
        {RemoteSpecialKey::down, {125, 0xF701, Qt::Key_Down, ""}},
        {RemoteSpecialKey::left, {123, 0xF702, Qt::Key_Left, ""}},
        {RemoteSpecialKey::right, {124, 0xF703, Qt::Key_Right, ""}},
        {RemoteSpecialKey::home, {115, 0xF729, Qt::Key_Home, ""}},
        {RemoteSpecialKey::end, {119, 0xF72B, Qt::Key_End, ""}},
        {RemoteSpecialKey::pageUp, {116, 0xF72C, Qt::Key_PageUp, ""}},
        {RemoteSpecialKey::pageDown, {121, 0xF72D, Qt::Key_PageDown, ""}},
        {RemoteSpecialKey::f1, {122, 0xF704, Qt::Key_F1, ""}},
        {RemoteSpecialKey::f5, {96, 0xF708, Qt::Key_F5, ""}},
        {RemoteSpecialKey::f10, {109, 0xF70D, Qt::Key_F10, ""}},
        {RemoteSpecialKey::f12, {111, 0xF70F, Qt::Key_F12, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(remotekit::rawValue(c.key)));
        EXPECT_EQ(mapping(c.key), c.expected);
    }
    // Every function key has its own code and private-use character.
    std::set<int> codes;
    std::set<char32_t> characters;
    for (int k = static_cast<int>(RemoteSpecialKey::f1); k <= static_cast<int>(RemoteSpecialKey::f12); ++k) {
        const KeyStroke s = mapping(static_cast<RemoteSpecialKey>(k));
        codes.insert(s.keyCode);
        characters.insert(s.character);
        EXPECT_EQ(s.qtKey, Qt::Key_F1 + (k - static_cast<int>(RemoteSpecialKey::f1)));
    }
    EXPECT_EQ(codes.size(), 12u);
    EXPECT_EQ(characters.size(), 12u);
}

TEST(RemoteKeyMappingTest, ModifierBitsBecomeEventFlagsAndQtModifiers) {
    struct Case {
        const char* name;
        std::int64_t bits;
        std::uint64_t flags;
        int qt;
    };
    const Case cases[] = {
        {"none", 0, 0, Qt::NoModifier},
        {"control", 1, 0x40000, Qt::ControlModifier},
        {"option", 2, 0x80000, Qt::AltModifier},
        {"shift", 4, 0x20000, Qt::ShiftModifier},
        {"command is the Ctrl+Shift chord", 8, 0x100000, Qt::ControlModifier | Qt::ShiftModifier},
        {"shift and control", 5, 0x60000, Qt::ControlModifier | Qt::ShiftModifier},
        {"unknown bits are carried, not used", 16 | 2, 0x80000, Qt::AltModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(eventFlags(RemoteModifiers{c.bits}), c.flags);
        EXPECT_EQ(qtModifiers(RemoteModifiers{c.bits}), c.qt);
    }
}

TEST(RemoteKeyMappingTest, ChordsUpperCaseWithShiftAndSendControlCharactersAsX) {
    struct Case {
        const char* name;
        const char* character;
        std::int64_t bits;
        ChordStroke expected;
    };
    const Case cases[] = {
        {"control c", "c", 1, {"c", "c", Qt::Key_C, "\x03"}},
        {"control shift c", "c", 5, {"C", "c", Qt::Key_C, "\x03"}},
        {"shift only", "a", 4, {"A", "a", Qt::Key_A, "A"}},
        {"upper case without shift stays", "Q", 2, {"Q", "q", Qt::Key_Q, "Q"}},
        {"control bracket", "[", 1, {"[", "[", Qt::Key_BracketLeft, "\x1b"}},
        {"option digit", "1", 2, {"1", "1", Qt::Key_1, "1"}},
        {"command letter", "t", 8, {"t", "t", Qt::Key_T, "\x14"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chordStroke(c.character, RemoteModifiers{c.bits}), c.expected);
    }
}

TEST(RemoteKeyMappingTest, TextIsTypedOneGraphemeAtATime) {
    EXPECT_EQ(graphemes("ls"), (std::vector<std::string>{"l", "s"}));
    // e + combining acute: one character, one key event.
    EXPECT_EQ(graphemes("e\u0301x"), (std::vector<std::string>{"e\u0301", "x"}));
    EXPECT_EQ(graphemes("👍🏽!"), (std::vector<std::string>{"👍🏽", "!"}));
    EXPECT_TRUE(graphemes("").empty());
    EXPECT_EQ(scalarCount("ls\n"), 3u);
    EXPECT_EQ(scalarCount("e\u0301"), 2u);
    EXPECT_EQ(qtKeyForText("l"), Qt::Key_L);
    EXPECT_EQ(qtKeyForText("7"), Qt::Key_7);
    EXPECT_EQ(qtKeyForText("é"), 0);
    EXPECT_EQ(qtKeyForText("-"), 0);
}

TEST(RemoteKeyMappingTest, ScrollIsClampedAndWheelsReportTheMiddleCell) {
    EXPECT_EQ(clampScrollLines(1000), 100);
    EXPECT_EQ(clampScrollLines(-1000), -100);
    EXPECT_EQ(clampScrollLines(-5), -5);
    // 100 x 30 grid in an 800 x 480 frame: cells 8 x 16, middle cell (50, 15).
    EXPECT_EQ(wheelReport(-5, 100, 30, 800, 480), (WheelReport{5, 50, 15, 404, 248, 5}));
    EXPECT_EQ(wheelReport(3, 101, 31, 808, 496), (WheelReport{4, 50, 15, 404, 248, 3}));
    // A grid below one cell gives no cell size rather than a division by zero.
    EXPECT_EQ(wheelReport(1, 0, 0, 800, 480), (WheelReport{4, 0, 0, 0, 0, 1}));
}

}  // namespace
}  // namespace tarnwick::remoteinput
