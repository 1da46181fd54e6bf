// What a paste asks and shows, and what a drop types.
#include "Tarnwick/Core/Suggest/PasteRules.h"

#include <gtest/gtest.h>

namespace tarnwick::paste {
namespace {

TEST(PasteRulesTest, LineBreaksAndCounts) {
    struct Case {
        std::string_view name, text;
        bool breaks;
        int lines;
    };
    const Case cases[] = {
        {"one line", "echo a", false, 1},
        {"two lines", "echo a\necho b", true, 2},
        {"final line feed counts a line", "echo a\necho b\n", true, 3},
        // A shell runs the line at a lone carriage return just the same.
        {"carriage returns alone", "echo a\recho b", true, 2},
        {"carriage return and line feed is one break", "echo a\r\necho b\r\n", true, 3},
        {"empty", "", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hasLineBreak(c.text), c.breaks);
        EXPECT_EQ(lineCount(c.text), c.lines);
    }
}

TEST(PasteRulesTest, TruncatedCountsUserPerceivedCharacters) {
    const QString ellipsis(QChar(0x2026));
    EXPECT_EQ(truncated(QString(200, 'x'), previewCharacters), QString(200, 'x'));
    EXPECT_EQ(truncated(QString(201, 'x'), previewCharacters), QString(200, 'x') + ellipsis);
    // A flag is two code points and four UTF-16 units, one character.
    const QString flag = QString::fromUtf8("\U0001F1EF\U0001F1F5");
    EXPECT_EQ(truncated(flag.repeated(3), 3), flag.repeated(3));
    EXPECT_EQ(truncated(flag.repeated(4), 3), flag.repeated(3) + ellipsis);
    EXPECT_EQ(truncated(QString(25, 'w'), 24), QString(24, 'w') + ellipsis);
}

TEST(PasteRulesTest, DroppedPaths) {
    struct Case {
        std::string_view name;
        std::vector<std::string> paths;
        std::optional<std::string> typed;
    };
    const Case cases[] = {
        {"two files, no trailing space", {"A/a.txt", "A/b c.txt"}, "'A/a.txt' 'A/b c.txt'"},
        {"a quote in the name", {"/tmp/it's"}, "'/tmp/it'\\''s'"},
        {"nothing dropped", {}, std::nullopt},
        // Inside quotes a line feed still ends the line for a line reader.
        {"line feed in a name", {"/tmp/ok", "/tmp/a\nrm -rf x"}, std::nullopt},
        {"escape in a name", {"/tmp/\x1b[31m"}, std::nullopt},
        {"delete in a name", {"/tmp/a\x7f"}, std::nullopt},
        {"non-ASCII is fine", {"/tmp/caf\xc3\xa9"}, "'/tmp/caf\xc3\xa9'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(droppedPathsText(c.paths), c.typed);
    }
}

}  // namespace
}  // namespace tarnwick::paste
