// The message without its subject, the texts as shown, the diff's line
// colours and cap, the short relative dates and titles, in English, and names
// drawn in chips.
#include "Tarnwick/UI/GitTree/GitTreeTexts.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/GitTree/GitTreeItems.h"

namespace tarnwick::gitcanvas {
namespace {

using namespace std::chrono_literals;

// The expected texts are English, so the language is set before each test and does not depend on
// the machine or on an earlier test.
class GitTreeTexts : public testing::Test {
protected:
    void SetUp() override { L10n::shared().apply("en", false); }
};

// The first line is compared without the spaces and tabs around it. If it equals the subject, it
// goes together with the blank lines after it. If it differs, even by one "!", the whole body
// stays as it was.
TEST_F(GitTreeTexts, BodyWithoutSubject) {
    struct Case {
        const char* name;
        std::string body, subject, expected;
    } cases[] = {
        {"only the subject", "Fix it", "Fix it", ""},
        {"subject and blank lines", "Fix it\n\n\n", "Fix it", ""},
        {"subject, then a body", "Fix it\n\nBecause of x.\nAnd y.", "Fix it", "Because of x.\nAnd y."},
        {"spaces and tabs around the subject", " \tFix it\t \n\nbody", "Fix it", "body"},
        {"a different first line stays", "Fix it!\n\nbody", "Fix it", "Fix it!\n\nbody"},
        {"empty body", "", "Fix it", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bodyWithoutSubject(c.body, c.subject), c.expected);
    }
}

// Single characters are dropped, not whole escape sequences: the escape in "\x1b[31m" goes and
// "[31m" stays as readable text. C1 controls take two bytes in UTF-8 and are removed as one
// character. Line feeds and tabs are the controls that stay. In the DEL case the literals are
// split because "b" and "c" are hex digits and would join the escape before them.
TEST_F(GitTreeTexts, ShownTextLeavesOutControlsThatHideOrReorder) {
    struct Case {
        const char* name;
        std::string text, expected;
    } cases[] = {
        {"a right-to-left override in a branch name", "feature/\u202Ertl", "feature/rtl"},
        {"isolates and marks", "\u2066a\u2069\u2067b\u2069\u2068c\u2069\u200E\u200F\u061Cd", "abcd"},
        {"escape sequences and bell", "red \x1b[31mtext\x1b]0;title\x07!", "red [31mtext]0;title!"},
        {"DEL and C1 controls",
         "a\x7f"
         "b\xc2\x85"
         "c\xc2\x9b",
         "abc"},
        {"line feeds and tabs stay", "one\n\ttwo", "one\n\ttwo"},
        {"other scripts and emoji stay", "\u05E9\u05DC\u05D5\u05DD \U0001F600 \u00E9",
         "\u05E9\u05DC\u05D5\u05DD \U0001F600 \u00E9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(c.text).toStdString(), c.expected);
    }
}

// The start of a line alone decides its colour. Lines that begin with "---" or "+++" are plain, as
// in the file header, and are told apart before a single "-" or "+" is looked at. This holds after
// a hunk header too, so "---x" and "+++y" are plain.
TEST_F(GitTreeTexts, DiffLinesColourByTheirStart) {
    const std::string diff =
        "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n context\n-old\n+new\n\n---x\n+++y";
    const auto lines = diffLines(diff);
    const std::vector<DiffInk> expected = {DiffInk::plain, DiffInk::plain,    DiffInk::plain,    DiffInk::hunk,
                                           DiffInk::plain, DiffInk::deletion, DiffInk::addition, DiffInk::plain,
                                           DiffInk::plain, DiffInk::plain};
    // Stops the test on a different count, since the loop uses the same index for both lists.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].text);
        EXPECT_EQ(lines[i].ink, expected[i]);
        // Every line ends in a line feed, also the last one, which has none in the input. The
        // empty line is therefore "\n", and back() has a character to read.
        EXPECT_EQ(lines[i].text.back(), '\n');
    }
    EXPECT_EQ(diffColor(DiffInk::addition), QColor(52, 199, 89));
    EXPECT_EQ(diffColor(DiffInk::deletion), QColor(255, 105, 97));
    EXPECT_EQ(diffColor(DiffInk::hunk), QColor(87, 200, 220));
}

TEST_F(GitTreeTexts, DiffStopsAtFourHundredLines) {
    std::string diff;
    for (int i = 0; i < 1000; ++i) diff += "+line " + std::to_string(i) + "\n";
    const auto lines = diffLines(diff);
    ASSERT_EQ(lines.size(), 400u);
    // The first 400 lines are kept, numbered 0 to 399, and no line is added to say that the rest
    // was cut.
    EXPECT_EQ(lines.back().text, "+line 399\n");
}

// Units are cut down, not rounded up: 15 days are two weeks and a day and read "2 wk". A date 30
// seconds ahead counts as "0 sec ago". A unit starts at its full length, so 24 hours are already
// "1 day", and days have a plural form.
TEST_F(GitTreeTexts, RelativeDatesInShortUnits) {
    const gittree::Time now = gittree::Time{} + 1'700'000'000s;
    struct Case {
        std::chrono::seconds ago;
        const char* expected;
    } cases[] = {
        {0s, "0 sec ago"},      {-30s, "0 sec ago"},     {59s, "59 sec ago"}, {5min, "5 min ago"},
        {2h, "2 hr ago"},       {24h, "1 day ago"},      {72h, "3 days ago"}, {15 * 24h, "2 wk ago"},
        {65 * 24h, "2 mo ago"}, {800 * 24h, "2 yr ago"},
    };
    for (const auto& c : cases) EXPECT_EQ(relativeDate(now - c.ago, now), c.expected);
}

TEST_F(GitTreeTexts, TitlesAndCounts) {
    gittree::Commit c;
    c.shortSha = "abc1234";
    EXPECT_EQ(commitTitle(c), "Commit / abc1234");
    c.isMerge = true;
    c.tags = {"a", "b"};
    // The tags follow the sha after a middle dot, joined by commas; without tags that part is left
    // out, as above.
    EXPECT_EQ(commitTitle(c), "Merge commit / abc1234 \xC2\xB7 tag: a, b");
    // Deletions carry the minus sign U+2212, not a hyphen.
    EXPECT_EQ(wipCounts(3, 12, 4),
              "3 files \xC2\xB7 +12 \xE2\x88\x92"
              "4");
    const gittree::Time now = gittree::Time{} + 1'700'000'000s;
    // The id is cut to its first eight characters; one of three, as below, is shown whole.
    EXPECT_EQ(checkpointMeta({.id = "1a2b3c4d5e6f", .repoRoot = "", .date = now - 5min, .label = ""}, now),
              "5 min ago \xC2\xB7 1a2b3c4d");
    EXPECT_EQ(checkpointMeta({.id = "abc", .repoRoot = "", .date = now, .label = ""}, now), "0 sec ago \xC2\xB7 abc");
}

// A branch or tag is named by whoever pushed it: a right-to-left override
// drew "b\u202Erev" as "bver" and an escape as a box. The chip draws what
// the name reads as, at the same size.
TEST_F(GitTreeTexts, ChipsDrawOutsideNamesAsTheyRead) {
    // Draws one chip on its own image and returns it with the size the chip asked for, so that two
    // names can be compared both in layout and pixel by pixel.
    const auto picture = [](const std::string& text) {
        const Chip chip{.text = text, .color = Qt::white, .bg = Qt::black};
        const QSizeF size = chipSize(chip);
        // Two pixels more than the chip, for a margin of one around it, as it is painted at (1,
        // 1).
        QImage image(size.toSize() + QSize(2, 2), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels. Without the fill, two equal chips could compare as
        // different.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintChip(painter, QPointF(1, 1), chip);
        // Painting has to be finished before the image is copied into the result.
        painter.end();
        return std::pair(size, image);
    };
    struct Case {
        const char* name;
        std::string text;
        std::string reads;
    };
    const Case cases[] = {
        {"right-to-left override", "b\u202Erev", "brev"},
        {"escape and bell", "x\x1b[31m\x07y", "x[31my"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [size, image] = picture(c.text);
        const auto [cleanSize, clean] = picture(c.reads);
        EXPECT_EQ(size, cleanSize);
        // The sizes alone could agree by chance; equal pixels show that the same text was drawn.
        EXPECT_TRUE(image == clean);
    }
}

}  // namespace
}  // namespace tarnwick::gitcanvas
