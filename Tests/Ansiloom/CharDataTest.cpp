/*
 * Checks how a 20-byte screen cell packs its code, look, width, protection and payload, and how a
 * payload store hands out the codes that cells carry. The cell tests set one property and read the
 * others back, since attribute, width and protection share one word and a careless setter would
 * damage its neighbours. A cell holds only a payload's small code while the value stays in the
 * store, so reading it takes both, and a code that was never issued or has been released yields
 * nothing. Codes are finite and reused, so the order of lookups and releases decides which code a
 * value gets.
 */
#include <gtest/gtest.h>

#include <string>

#include "Ansiloom/Screen/CharData.h"

using namespace ansiloom;
using Color = Attribute::Color;

TEST(CharData, NullIsTheDocumentedWords) {
    const CharData& n = CharData::Null;
    EXPECT_EQ(n.w0, 0u);
    EXPECT_EQ(n.w1, 256u);
    EXPECT_EQ(n.w2, 256u);
    EXPECT_EQ(n.w3, 0x2000000u);
    EXPECT_EQ(n.w4, 0u);
    // Five 32-bit words with no padding: 5 x 4 = 20 bytes. Another field would enlarge every cell.
    EXPECT_EQ(sizeof(CharData), 20u);
    EXPECT_EQ(n.width(), 1);
    EXPECT_EQ(n.attribute(), Attribute(Color::defaultColor(), Color::defaultColor()));
}

TEST(CharData, AttributeWidthAndProtectionShareW3WithoutClobbering) {
    Attribute look(Color::trueColor(9, 8, 7), Color::ansi256(3),
                   CharacterStyle::bold | CharacterStyle::crossedOut, UnderlineStyle::dotted,
                   Color::trueColor(1, 2, 3));
    CharData c = CharData::make('x', Attribute::empty, 2, 3);
    c.w3 |= 7u << 29;  // stray high bits are cleared by every setter
    c.setAttribute(look);
    EXPECT_EQ(c.attribute(), look);
    EXPECT_EQ(c.width(), 2);
    EXPECT_EQ(c.protection(), 3);
    EXPECT_EQ(c.w3 >> 29, 0u);

    struct Case {
        const char* name;
        int size;
        int width;
    };
    // Sizes outside 0 to 2 are clamped, not rejected: -1 becomes 0 and 5 becomes 2.
    const Case sizes[] = {{"negative", -1, 0}, {"zero", 0, 0}, {"one", 1, 1}, {"two", 2, 2}, {"five", 5, 2}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.name);
        // Each size starts from a copy of the same cell of width 2, so a size of 1 must replace
        // the old width, not merge with it.
        CharData d = c;
        d.setValue(0x41, s.size);
        EXPECT_EQ(d.code(), 0x41);
        EXPECT_EQ(d.width(), s.width);
        EXPECT_EQ(d.attribute(), look);
        EXPECT_EQ(d.protection(), 3);
        CharData e = c;
        e.setWidth(s.size);
        EXPECT_EQ(e.width(), s.width);
        EXPECT_EQ(e.attribute(), look);
    }
}

TEST(CharData, ReadsBadWordsAsDefaults) {
    CharData c;
    c.w1 = 300;
    // Only the bits under colorMask change, so the width in the same word must still read 1. The
    // 259 placed there reads as no underline colour, just as the 300 above reads as 256, the
    // default colour's value.
    c.w3 = (c.w3 & ~Attribute::colorMask) | 259;
    EXPECT_EQ(c.attribute().fg(), Color::defaultColor());
    EXPECT_EQ(c.attribute().underlineColor(), std::nullopt);
    EXPECT_EQ(c.attribute().a0, 256u);
    EXPECT_EQ(c.width(), 1);
}

TEST(CharData, CodesAsCharacters) {
    struct Case {
        const char* name;
        std::int32_t code;
        char32_t character;
        bool simple;
        std::string debug;
    };
    // A code that is no Unicode scalar gives a space as its character but a question mark in the
    // description. Being simple is a separate matter: 0x110000 and -5 count as simple, while
    // 0x400000, one below the first grapheme index, does not. The empty cell's description ends in
    // a real zero byte, appended separately because a string built from a literal would stop
    // before it.
    const Case cases[] = {
        {"empty", 0, U'\0', true, std::string("CharData: 0 ") + '\0'},
        {"ascii", 'A', U'A', true, "CharData: 65 A"},
        {"wide", 0x4E2D, U'\u4E2D', true, "CharData: 20013 \xE4\xB8\xAD"},
        {"last scalar", 0x10FFFF, U'\U0010FFFF', true, "CharData: 1114111 \xF4\x8F\xBF\xBF"},
        {"surrogate", 0xD800, U' ', true, "CharData: 55296 ?"},
        {"above Unicode", 0x110000, U' ', true, "CharData: 1114112 ?"},
        {"first grapheme index", firstGraphemeIndex, U' ', false, "CharData: 4194305 ?"},
        {"0x400000", 0x400000, U' ', false, "CharData: 4194304 ?"},
        {"negative", -5, U' ', true, "CharData: -5 ?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CharData d = CharData::make(c.code, Attribute::empty, 1);
        EXPECT_EQ(d.getCharacter(), c.character);
        EXPECT_EQ(d.isSimpleRune(), c.simple);
        EXPECT_EQ(d.debugDescription(), c.debug);
    }
}

// A store that never gave codes back ran dry after 65534 links in a terminal's
// life, and every later link silently lost its cells' payload.
TEST(PayloadStore, InternsEqualStringsAndReusesReleasedCodes) {
    PayloadStore store;
    auto first = store.lookup(std::string("https://a"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->code, 1);
    EXPECT_EQ(store.lookup(std::string("https://a"))->code, 1);  // equal strings share a code
    EXPECT_EQ(store.lookup(std::string("https://b"))->code, 2);
    EXPECT_EQ(store.lookup(7)->code, 3);  // other values are never shared
    EXPECT_EQ(store.lookup(7)->code, 4);
    // Codes 1 to 4 are taken and each int gets a code of its own, so the loop issues 5 to 65533
    // and leaves 65534, the highest, for the next lookup.
    for (int i = 5; i < PayloadStore::maxCode; ++i) store.lookup(i);
    auto last = store.lookup(std::string("last"));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->code, 65534);
    EXPECT_TRUE(store.isExhausted());
    EXPECT_FALSE(store.lookup(std::string("one too many")));
    EXPECT_EQ(store.lookup(std::string("https://b"))->code, 2);  // still found when full

    store.release(1);
    EXPECT_FALSE(store.target(*first));
    EXPECT_FALSE(store.isExhausted());
    // The released 1 is the only free code, so the new string must get it. That fills the store
    // again, which is why the later lookup of the first string finds neither an entry nor a code
    // to issue.
    auto reused = store.lookup(std::string("https://c"));
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->code, 1);
    EXPECT_EQ(std::any_cast<std::string>(*store.target(*reused)), "https://c");
    // The released string no longer maps to the reused code.
    EXPECT_FALSE(store.lookup(std::string("https://a")));
    // Still the highest code ever issued: releasing 1 and issuing it again leaves this alone.
    EXPECT_EQ(store.lastUsed, 65534);
}

TEST(PayloadStore, CellsReachTheirPayloadThroughTheStore) {
    PayloadStore store;
    CharData cell = CharData::make('L', Attribute::empty, 1);
    EXPECT_FALSE(cell.hasPayload());
    EXPECT_FALSE(cell.getPayload(store));

    auto atom = store.lookup(std::string("https://example.org"));
    cell.w4 = 0xABCD0000;  // the upper half is replaced, not merged
    cell.setPayload(*atom);
    EXPECT_EQ(cell.w4, 1u);
    ASSERT_TRUE(cell.hasPayload());
    auto payload = cell.getPayload(store);
    ASSERT_TRUE(payload);
    EXPECT_EQ(std::any_cast<std::string>(*payload), "https://example.org");

    cell.setPayload(TinyAtom{77});  // never issued
    EXPECT_FALSE(cell.getPayload(store));

    // Without a store argument, lookup, getPayload and release work on one common store, so this
    // entry does not go away with the local store above and lasts until its code is released.
    auto shared = TinyAtom::lookup(std::string("shared"));
    ASSERT_TRUE(shared);
    cell.setPayload(*shared);
    EXPECT_EQ(std::any_cast<std::string>(*cell.getPayload()), "shared");
    TinyAtom::release(shared->code);
    EXPECT_FALSE(shared->target());
}
