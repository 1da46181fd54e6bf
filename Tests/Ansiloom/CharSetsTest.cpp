/*
 * Checks the tables that translate bytes for line-drawing and national character sets: a
 * designator byte selects a table, which maps one byte to a character or answers 0 for a byte that
 * prints as itself. Some designators are aliases of the same set, and an unknown one has no table
 * at all.
 */
#include "Ansiloom/Terminal/CharSets.h"

#include <gtest/gtest.h>

#include <string_view>

namespace ansiloom {
namespace {

TEST(CharSetsTest, Translations) {
    struct Case {
        std::string_view name;
        std::uint8_t designator;
        std::uint8_t byte;
        char32_t expected;  // 0: prints as itself
    };
    const Case cases[] = {
        {"line drawing q", '0', 'q', U'\u2500'},
        {"line drawing l", '0', 'l', U'\u250C'},
        {"line drawing backquote", '0', 0x60, U'\u25C6'},
        {"line drawing tilde", '0', '~', U'\u00B7'},
        {"line drawing underscore is untranslated", '0', '_', 0},
        {"alias 2 is line drawing", '2', 'x', U'\u2502'},
        {"UK pound", 'A', '#', U'\u00A3'},
        {"US ASCII pound", 'B', '#', 0},
        {"German brace", 'K', '{', U'\u00E4'},
        {"German tilde", 'K', '~', U'\u00DF'},
        {"Dutch bar", '4', '|', U'f'},
        {"Finnish alias C", 'C', '[', U'\u00C4'},
        {"Norwegian alias E", 'E', '`', U'\u00E4'},
        {"Swedish alias H", 'H', '@', U'\u00C9'},
        {"Swiss underscore", '=', '_', U'\u00E8'},
        {"Spanish tilde untranslated", 'Z', '~', 0},
        {"French Canadian caret", 'Q', '^', U'\u00EE'},
        {"Italian backquote", 'Y', '`', U'\u00F9'},
        {"French bracket", 'R', '[', U'\u00B0'},
        {"no 8-bit translation", '0', 0xF1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CharsetTable* t = CharSets::lookup(c.designator);
        ASSERT_NE(t, nullptr);
        // The high bit is not stripped before translation: 0xF1 is 'q' (0x71) plus 0x80, yet under
        // '0' it gives 0, not the line that 'q' draws.
        EXPECT_EQ(t->translate(c.byte), c.expected);
    }
}

TEST(CharSetsTest, UnknownFinalsHaveNoTable) {
    for (int f : {int{'X'}, int{'1'}, int{'a'}, 0xC0}) EXPECT_EQ(CharSets::lookup(static_cast<std::uint8_t>(f)), nullptr) << f;
    ASSERT_NE(CharSets::lookup('B'), nullptr);
    // US ASCII has a table that translates nothing, so null is left to mean an unknown designator.
    EXPECT_TRUE(CharSets::lookup('B')->empty());
    EXPECT_EQ(CharSets::lookup('5'), CharSets::lookup('C'));
}

}  // namespace
}  // namespace ansiloom
