#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "Ansiloom/Screen/Attribute.h"

using namespace ansiloom;
using Color = Attribute::Color;

TEST(Attribute, PacksIntoTheDocumentedWords) {
    struct Case {
        const char* name;
        Attribute attr;
        std::uint32_t a0, a1, a2;
    };
    const Case cases[] = {
        {"empty", Attribute::empty, 256, 257, 0},
        {"default constructed is empty", Attribute{}, 256, 257, 0},
        {"true colour fg", Attribute(Color::trueColor(0x12, 0x34, 0x56), Color::defaultColor()), 0x1123456,
         256, 0},
        {"palette fg, inverted bg", Attribute(Color::ansi256(9), Color::defaultInvertedColor()), 9, 257, 0},
        {"bold and italic live in a0",
         Attribute(Color::ansi256(1), Color::ansi256(2), CharacterStyle::bold | CharacterStyle::italic),
         1 | (1u << 25) | (64u << 25), 2, 0},
        {"crossedOut lives in a1",
         Attribute(Color::defaultColor(), Color::defaultColor(), CharacterStyle::crossedOut), 256,
         256 | (1u << 25), 0},
        {"underline style in a1 bits 26-28",
         Attribute(Color::defaultColor(), Color::defaultColor(), CharacterStyle::none,
                   UnderlineStyle::dashed),
         256, 256 | (5u << 26), 0},
        {"underline palette 0 is stored as 1",
         Attribute(Color::defaultColor(), Color::defaultColor(), CharacterStyle::none, UnderlineStyle::none,
                   Color::ansi256(0)),
         256, 256, 1},
        {"underline palette 255 is stored as 256",
         Attribute(Color::defaultColor(), Color::defaultColor(), CharacterStyle::none, UnderlineStyle::none,
                   Color::ansi256(255)),
         256, 256, 256},
        {"underline default colour",
         Attribute(Color::defaultColor(), Color::defaultColor(), CharacterStyle::none, UnderlineStyle::none,
                   Color::defaultColor()),
         256, 256, 257},
        {"underline inverted colour",
         Attribute(Color::defaultColor(), Color::defaultColor(), CharacterStyle::none, UnderlineStyle::none,
                   Color::defaultInvertedColor()),
         256, 256, 258},
        {"underline true colour",
         Attribute(Color::defaultColor(), Color::defaultColor(), CharacterStyle::none, UnderlineStyle::none,
                   Color::trueColor(1, 2, 3)),
         256, 256, 0x1010203},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.attr.a0, c.a0);
        EXPECT_EQ(c.attr.a1, c.a1);
        EXPECT_EQ(c.attr.a2, c.a2);
    }
}

TEST(Attribute, UnpacksWhatItPacked) {
    const Color colors[] = {
        Color::ansi256(0),         Color::ansi256(255),   Color::trueColor(0x12, 0x34, 0x56),
        Color::trueColor(0, 0, 0), Color::defaultColor(), Color::defaultInvertedColor()};
    for (auto fg : colors) {
        for (auto ul : colors) {
            Attribute a(fg, Color::ansi256(4), CharacterStyle::crossedOut | CharacterStyle::dim,
                        UnderlineStyle::curly, ul);
            EXPECT_EQ(a.fg(), fg);
            EXPECT_EQ(a.bg(), Color::ansi256(4));
            EXPECT_EQ(a.underlineColor(), ul);
            EXPECT_EQ(a.style(), CharacterStyle::crossedOut | CharacterStyle::dim);
            EXPECT_EQ(a.underlineStyle(), UnderlineStyle::curly);
        }
    }
    EXPECT_EQ(Attribute::empty.underlineColor(), std::nullopt);
}

TEST(Attribute, WordsOutsideTheEncodingsReadAsDefaults) {
    struct Case {
        const char* name;
        Attribute raw;
        Color fg, bg;
        std::optional<Color> underline;
        UnderlineStyle underlineStyle;
    };
    const Case cases[] = {
        {"colour words 300 and 0xFFFFF",
         {300, 0x0FFFFF, 0},
         Color::defaultColor(),
         Color::defaultColor(),
         std::nullopt,
         UnderlineStyle::none},
        {"underline colour 259",
         {256, 256, 259},
         Color::defaultColor(),
         Color::defaultColor(),
         std::nullopt,
         UnderlineStyle::none},
        {"underline style 6",
         {256, 256 | (6u << 26), 0},
         Color::defaultColor(),
         Color::defaultColor(),
         std::nullopt,
         UnderlineStyle::none},
        {"underline style 7",
         {256, 256 | (7u << 26), 0},
         Color::defaultColor(),
         Color::defaultColor(),
         std::nullopt,
         UnderlineStyle::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.raw.fg(), c.fg);
        EXPECT_EQ(c.raw.bg(), c.bg);
        EXPECT_EQ(c.raw.underlineColor(), c.underline);
        EXPECT_EQ(c.raw.underlineStyle(), c.underlineStyle);
    }
    EXPECT_EQ(underlineStyleFromRaw(5), UnderlineStyle::dashed);
    EXPECT_EQ(underlineStyleFromRaw(6), std::nullopt);
}

TEST(Attribute, NormalizedAndJustColorFoldBadWords) {
    Attribute raw{300 | (1u << 25), 259 | (1u << 25) | (7u << 26) | (1u << 30), 259 | (1u << 28)};
    Attribute n = raw.normalized();
    EXPECT_EQ(n.a0, 256 | (1u << 25));  // style kept, colour folded
    EXPECT_EQ(n.a1, 256 | (1u << 25));  // crossedOut kept, style 7 and bit 30 dropped
    EXPECT_EQ(n.a2, 0u);
    Attribute j = Attribute(Color::ansi256(1), Color::trueColor(1, 2, 3),
                            CharacterStyle::bold | CharacterStyle::crossedOut, UnderlineStyle::single,
                            Color::ansi256(5))
                      .justColor();
    EXPECT_EQ(j, Attribute(Color::ansi256(1), Color::trueColor(1, 2, 3), CharacterStyle::none,
                           UnderlineStyle::none, Color::ansi256(5)));
}

// SGR skips normalising an attribute that isNormalized() passes: it must say
// so exactly when normalising would change no word, at each edge of the
// encodings.
TEST(Attribute, IsNormalizedExactlyWhenNormalizingChangesNothing) {
    const std::uint32_t top = 0xFFFFFFFFu;
    struct Case {
        const char* name;
        Attribute attribute;
    };
    const Case cases[] = {
        {"empty", Attribute::empty},
        {"every style, true colours", Attribute(Color::trueColor(1, 2, 3), Color::trueColor(4, 5, 6),
                                                CharacterStyle::bold | CharacterStyle::italic | CharacterStyle::crossedOut,
                                                UnderlineStyle::dashed, Color::trueColor(7, 8, 9))},
        {"colour 257", {257, 257, 258}},
        {"foreground 258", {258, 256, 0}},
        {"background 258", {256, 258, 0}},
        {"underline colour 259", {256, 256, 259}},
        {"largest index words", {0xFFFFFF, 256, 0}},
        {"background largest index word", {256, 0xFFFFFF, 0}},
        {"underline colour largest index word", {256, 256, 0xFFFFFF}},
        {"true-colour bit alone", {0x1000000, 0x1000000, 0x1000000}},
        {"underline style 5", {256, 256 | (5u << 26), 0}},
        {"underline style 6", {256, 256 | (6u << 26), 0}},
        {"background bit 29", {256, 256 | (1u << 29), 0}},
        {"background bit 31", {256, 256 | (1u << 31), 0}},
        {"underline colour bit 25", {256, 256, 1u << 25}},
        {"foreground high bits are style", {top, 256, 0}},
        {"every bit", {top, top, top}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.attribute.isNormalized(), c.attribute.normalized() == c.attribute);
    }
}

TEST(Attribute, ToSgr) {
    struct Case {
        const char* name;
        Attribute attr;
        std::string sgr;
    };
    const auto style = [](CharacterStyle s, Color fg = Color::defaultColor(),
                          Color bg = Color::defaultColor()) { return Attribute(fg, bg, s); };
    const Case cases[] = {
        {"empty", Attribute::empty, "0m"},
        {"bold red", style(CharacterStyle::bold, Color::ansi256(1)), "0;1;31m"},
        {"inverse bright red", style(CharacterStyle::inverse, Color::ansi256(9)), "0;7;91m"},
        {"palette 16", style(CharacterStyle::none, Color::ansi256(16)), "0;38;5;16m"},
        {"196 on 4", style(CharacterStyle::none, Color::ansi256(196), Color::ansi256(4)), "0;38;5;196;44m"},
        {"bright bg", style(CharacterStyle::none, Color::defaultColor(), Color::ansi256(15)), "0;107m"},
        {"true colour bg", style(CharacterStyle::none, Color::defaultColor(), Color::trueColor(1, 2, 3)),
         "0;48;2;1;2;3m"},
        {"true colour fg", style(CharacterStyle::none, Color::trueColor(255, 0, 7)), "0;38;2;255;0;7m"},
        {"inverted default is silent",
         style(CharacterStyle::none, Color::defaultInvertedColor(), Color::defaultInvertedColor()), "0m"},
        {"every reported style in order",
         style(CharacterStyle::invisible | CharacterStyle::inverse | CharacterStyle::blink |
               CharacterStyle::underline | CharacterStyle::bold),
         "0;1;4;5;7;8m"},
        {"unreported styles",
         Attribute(Color::defaultColor(), Color::defaultColor(),
                   CharacterStyle::dim | CharacterStyle::italic | CharacterStyle::crossedOut,
                   UnderlineStyle::curly, Color::ansi256(3)),
         "0m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.attr.toSgr(), c.sgr);
    }
}

TEST(AttributeColor, KeyedFormRoundTripsEveryCase) {
    struct Case {
        Color color;
        KeyedForm form;
    };
    const Case cases[] = {
        {Color::ansi256(7), {{"ansi256", {{"code", 7}}}}},
        {Color::trueColor(1, 2, 3), {{"trueColor", {{"red", 1}, {"green", 2}, {"blue", 3}}}}},
        {Color::defaultColor(), {{"defaultColor", {}}}},
        {Color::defaultInvertedColor(), {{"defaultInvertedColor", {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form.begin()->first);
        EXPECT_EQ(c.color.encode(), c.form);
        auto back = Color::decode(c.form);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.color);
    }
}

TEST(AttributeColor, DecodeFailures) {
    struct Case {
        const char* name;
        KeyedForm form;
        KeyedDecodeError code;
        std::string detail;  // empty: not checked
    };
    const Case cases[] = {
        {"no key", {}, KeyedDecodeError::typeMismatch, "Invalid number of keys found, expected one."},
        {"two keys",
         {{"ansi256", {{"code", 1}}}, {"defaultColor", {}}},
         KeyedDecodeError::typeMismatch,
         "Invalid number of keys found, expected one."},
        {"unknown case",
         {{"purple", {}}},
         KeyedDecodeError::typeMismatch,
         "Invalid number of keys found, expected one."},
        {"missing code", {{"ansi256", {}}}, KeyedDecodeError::keyNotFound, ""},
        {"missing blue", {{"trueColor", {{"red", 1}, {"green", 2}}}}, KeyedDecodeError::keyNotFound, ""},
        {"code out of UInt8", {{"ansi256", {{"code", 256}}}}, KeyedDecodeError::typeMismatch, ""},
        {"negative channel",
         {{"trueColor", {{"red", -1}, {"green", 2}, {"blue", 3}}}},
         KeyedDecodeError::typeMismatch,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Color::decode(c.form);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, static_cast<int>(c.code));
        if (!c.detail.empty()) {
            EXPECT_EQ(r.error().detail, c.detail);
        }
    }
}

TEST(AttributeColor, EqualityAndHashFollowCaseAndPayload) {
    const Color distinct[] = {Color::ansi256(1),         Color::ansi256(2),
                              Color::trueColor(0, 0, 1), Color::trueColor(0, 1, 0),
                              Color::defaultColor(),     Color::defaultInvertedColor()};
    std::unordered_set<Color> set(std::begin(distinct), std::end(distinct));
    EXPECT_EQ(set.size(), std::size(distinct));
    EXPECT_NE(Color::ansi256(1), Color::trueColor(0, 0, 1));
    EXPECT_EQ(std::hash<Color>{}(Color::trueColor(4, 5, 6)), std::hash<Color>{}(Color::trueColor(4, 5, 6)));
}
