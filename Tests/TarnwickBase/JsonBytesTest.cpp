/*
 * Checks that byte strings which are not valid UTF-8 survive a trip through JSON: the visible
 * field holds repaired text, while an extra entry under exactBytesKey holds a percent-escaped copy
 * from which the exact bytes are read back. One table of byte strings drives both the escape
 * functions and the pair that writes and reads a field, so a new row is tested against both. The
 * later tests cover lists and maps, entries that no longer fit their field, fields written twice,
 * and lone surrogate escapes in JSON text before it is parsed.
 */
#include "TarnwickBase/JsonBytes.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tarnwick::base {
namespace {

using nlohmann::json;

struct BytesCase {
    std::string_view name;
    std::string bytes;
    std::string escaped;
};

// The percent sign is escaped even in valid text: left alone, a literal %FF would unescape to the
// byte 0xFF, while %25FF gives the three characters back. The last row passes a length because a
// string built from a bare literal would end at the NUL.
const BytesCase bytesCases[] = {
    {"empty", "", ""},
    {"ascii", "/home/u/src", "/home/u/src"},
    {"percent", "100%", "100%25"},
    {"percent that looks escaped", "%FF", "%25FF"},
    {"valid UTF-8 of every length", "/\xC3\xA9/\xE4\xB8\xAD/\xF0\x9F\x98\x80",
     "/\xC3\xA9/\xE4\xB8\xAD/\xF0\x9F\x98\x80"},
    {"Latin-1 byte", "bad\xFF", "bad%FF"},
    {"overlong slash", "x\xC0\xAFy", "x%C0%AFy"},
    {"lone continuation first",
     "\x80"
     "abc",
     "%80abc"},
    {"cut sequence at the end", "a\xE2\x82", "a%E2%82"},
    {"encoded surrogate", "\xED\xA0\x80", "%ED%A0%80"},
    {"NUL and controls stay", std::string("a\0b\n", 4), std::string("a\0b\n", 4)},
};

TEST(JsonBytes, EscapesOnlyWhatIsNotUtf8AndPercentAndComesBackExact) {
    for (const auto& c : bytesCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escapeBytes(c.bytes), c.escaped);
        EXPECT_TRUE(isUtf8(c.escaped));
        EXPECT_EQ(unescapeBytes(c.escaped), c.bytes);
    }
    // A percent sign needs two hex digits after it. Anything else fails the whole string instead
    // of being kept as plain text.
    for (std::string_view bad : {"%", "%4", "a%G0", "%zz", "50%"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(unescapeBytes(bad), std::nullopt);
    }
    // Every byte value round-trips, alone and after a lead byte.
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(unescapeBytes(escapeBytes(one)), one);
        // 0xE2 opens a three-byte sequence, so with one byte after it the string is invalid
        // whatever that byte is.
        const std::string two = "\xE2" + one;
        EXPECT_EQ(unescapeBytes(escapeBytes(two)), two);
    }
}

TEST(JsonBytes, ValidTextIsWrittenAsBeforeAndOtherBytesReadBackExact) {
    for (const auto& c : bytesCases) {
        SCOPED_TRACE(c.name);
        json o = json::object();
        putText(o, "cwd", c.bytes);
        // Any reader parses it: the text itself is UTF-8.
        const std::string text = o.dump();
        const json back = json::parse(text);
        if (isUtf8(c.bytes)) {
            // Valid text adds nothing beside the field, and "100%" is no exception: percent
            // escapes belong to the entry, never to the field itself.
            EXPECT_EQ(text, (json{{"cwd", c.bytes}}).dump());
            EXPECT_EQ(exactText(back, "cwd"), std::nullopt);
            EXPECT_EQ(back["cwd"], c.bytes);
        } else {
            EXPECT_EQ(back["cwd"], repairUtf8(c.bytes));
            EXPECT_EQ(exactText(back, "cwd"), c.bytes);
        }
    }
}

TEST(JsonBytes, ListsAndMapsKeepEveryEntryExact) {
    const std::vector<std::string> open{"/a.txt", "/b\xFF.txt", "/c%.txt"};
    // Two names that repair to the same key.
    const std::map<std::string, std::string> drafts{{"/x\xFE", "d1"}, {"/x\xFF", "d\x80"}, {"/ok", "d3"}};
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    putTexts(o, "codeOpen", open);
    putTextMap(o, "codeDrafts", drafts);
    const json back = json::parse(o.dump());
    EXPECT_EQ(back["codeOpen"][1], "/b\xEF\xBF\xBD.txt");
    // Both bad keys repair to /x and U+FFFD, so the visible map has two members for three drafts.
    // The third can come back only from the exact entry.
    EXPECT_EQ(back["codeDrafts"].size(), 2u);
    EXPECT_EQ(exactTexts(back, "codeOpen"), open);
    EXPECT_EQ(exactTextMap(back, "codeDrafts"), drafts);

    json valid = json::object();
    putTexts(valid, "codeOpen", std::vector<std::string>{"/a"});
    putTextMap(valid, "codeDrafts", std::map<std::string, std::string>{{"/a", "d"}});
    EXPECT_FALSE(valid.contains(exactBytesKey));
}

TEST(JsonBytes, AnEntryThatDoesNotMatchItsFieldIsIgnored) {
    struct Case {
        std::string_view name;
        std::string text;
        std::optional<std::string> exact;
    };
    const Case cases[] = {
        {"matching entry", R"({"cwd":"/a\ufffd","exactBytes":{"cwd":"/a%FF"}})", "/a\xFF"},
        {"field edited since", R"({"cwd":"/b","exactBytes":{"cwd":"/a%FF"}})", std::nullopt},
        {"entry that is no escape", R"({"cwd":"/a\ufffd","exactBytes":{"cwd":"/a%F"}})", std::nullopt},
        {"entry of another type", R"({"cwd":"/a\ufffd","exactBytes":{"cwd":7}})", std::nullopt},
        {"entries not an object", R"({"cwd":"/a\ufffd","exactBytes":["/a%FF"]})", std::nullopt},
        {"field not a string", R"({"cwd":1,"exactBytes":{"cwd":"/a%FF"}})", std::nullopt},
        {"no field", R"({"exactBytes":{"cwd":"/a%FF"}})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exactText(json::parse(c.text), "cwd"), c.exact);
    }
}

TEST(JsonBytes, RewritingAFieldWithValidTextDropsItsEntry) {
    json o = json::object();
    putText(o, "cwd", "/a\xFF");
    putText(o, "name", "t\xFF");
    // Both fields keep their entries in the one object under exactBytesKey. Dropping this one must
    // leave the entry of name alone, and the object goes with its last entry.
    putText(o, "cwd", "/b");
    EXPECT_EQ(exactText(o, "cwd"), std::nullopt);
    EXPECT_EQ(exactText(o, "name"), "t\xFF");
    putText(o, "name", "t");
    EXPECT_FALSE(o.contains(exactBytesKey));
}

TEST(JsonBytes, HalfASurrogatePairBecomesTheReplacementCharacter) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view repaired;
    };
    const Case cases[] = {
        {"high half at the end of a string", R"({"m":"cut \ud83d"})", R"({"m":"cut \ufffd"})"},
        {"low half alone", R"({"m":"\ude00x"})", R"({"m":"\ufffdx"})"},
        {"two high halves", R"(["\uD83D\uD83D\ude00"])", R"(["\ufffd\uD83D\ude00"])"},
        {"high half before another escape", R"(["\ud83d\n"])", R"(["\ufffd\n"])"},
        {"whole pair kept", R"({"m":"\ud83d\ude00"})", R"({"m":"\ud83d\ude00"})"},
        {"other escapes kept", R"({"m":"\u00e9\"\\ud83d\/"})", R"({"m":"\u00e9\"\\ud83d\/"})"},
        {"escaped backslash before u", R"(["\\\ud83d"])", R"(["\\\ufffd"])"},
        {"in a key", R"({"\ud83d":1})", R"({"\ufffd":1})"},
        {"outside strings untouched", R"(\ud83d)", R"(\ud83d)"},
        {"cut escape at the end", R"(["\ud8)", R"(["\ud8)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withLoneSurrogatesReplaced(c.text), c.repaired);
    }
    // With exceptions off, a failed parse shows as a discarded value.
    const json parsed =
        json::parse(withLoneSurrogatesReplaced(R"({"m":"a\ud83d","n":"\ud83d\ude00"})"), nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
    EXPECT_EQ(parsed["m"], "a\xEF\xBF\xBD");
    EXPECT_EQ(parsed["n"], "\xF0\x9F\x98\x80");
}

TEST(JsonBytes, DumpRepairedNeverThrows) {
    // A plain dump() of this object would throw, as nlohmann's default handler rejects invalid
    // UTF-8.
    const json o = {{"t", "a\xFF"}, {"list", {"\xC0"}}};
    EXPECT_EQ(dumpRepaired(o), "{\"list\":[\"\xEF\xBF\xBD\"],\"t\":\"a\xEF\xBF\xBD\"}");
    EXPECT_EQ(dumpRepaired(o, 1).find('\n') != std::string::npos, true);
}

}  // namespace
}  // namespace tarnwick::base
