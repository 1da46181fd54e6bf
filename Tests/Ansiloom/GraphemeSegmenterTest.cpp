/*
 * Checks grapheme cluster boundaries in two ways: against the Unicode break test data installed on
 * the machine, and against chosen pairs of earlier text and next scalar. The stateful segmenter
 * answers scalar by scalar, while the free functions judge a whole string, and the tests require
 * both to agree. Each case starts with a new segmenter, because its answers depend on what it was
 * given before.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Ansiloom/Unicode/GraphemeSegmenter.h"

using ansiloom::graphemeClusterCount;
using ansiloom::GraphemeSegmenter;
using ansiloom::isSingleGraphemeCluster;

namespace {

constexpr const char* breakTestPath = "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt";

struct BreakCase {
    std::u32string text;
    std::vector<bool> joins;  // per scalar: no boundary before it
    std::size_t clusters = 0;
};

// A line reads "÷ 0020 × 0308 ÷ 000D ÷ # comment": "×" marks no boundary,
// "÷" a boundary, before each hex scalar.
std::optional<BreakCase> parseBreakLine(const std::string& line) {
    // Cuts off the comment, whose words would otherwise reach the hex conversion. Without a '#',
    // find returns npos and the whole line is kept.
    const std::string body = line.substr(0, line.find('#'));
    std::istringstream in(body);
    // The sample line above gives the scalars 0020, 0308 and 000D, joins of false, true, false,
    // and 2 clusters.
    BreakCase c;
    std::string token;
    bool nextJoins = false;
    while (in >> token) {
        if (token == "\u00D7") {
            nextJoins = true;
        } else if (token == "\u00F7") {
            // The mark that ends a line also lands here, but no scalar follows to use it.
            nextJoins = false;
        } else {
            // stoul throws on a token that is not hex, so a malformed line fails the test instead
            // of being skipped.
            c.text.push_back(static_cast<char32_t>(std::stoul(token, nullptr, 16)));
            c.joins.push_back(nextJoins);
            if (!nextJoins) ++c.clusters;
        }
    }
    // Blank lines and lines with only a comment hold no scalars and are no test case.
    if (c.text.empty()) return std::nullopt;
    return c;
}

}  // namespace

// Every line of the conformance file of the Unicode version the tables follow.
TEST(GraphemeSegmenter, MatchesTheUnicodeBreakTest) {
    std::ifstream file(breakTestPath);
    if (!file) GTEST_SKIP() << breakTestPath << " is missing (Debian package unicode-data)";
    std::string line;
    int lineNumber = 0;
    int checked = 0;
    while (std::getline(file, line)) {
        ++lineNumber;
        const std::optional<BreakCase> c = parseBreakLine(line);
        if (!c) continue;
        ++checked;
        SCOPED_TRACE("line " + std::to_string(lineNumber) + ": " + line);
        GraphemeSegmenter segmenter;
        std::vector<bool> got;
        // joins also takes the scalar in as context for the next call, so no separate feed is
        // needed.
        for (char32_t s : c->text) got.push_back(segmenter.joins(s));
        EXPECT_EQ(got, c->joins);
        EXPECT_EQ(graphemeClusterCount(c->text), c->clusters);
        EXPECT_EQ(isSingleGraphemeCluster(c->text), c->clusters == 1);
    }
    // Without this check, a file that yields no cases would pass, since the loop would have
    // compared nothing.
    EXPECT_GT(checked, 0) << "no test lines read";
}

// Printing keeps the text of the cell before the cursor and asks whether the
// next scalar merges into it.
TEST(GraphemeSegmenter, JoinsAfterTextFedEarlier) {
    struct Case {
        std::string_view name;
        std::u32string before;
        char32_t next;
        bool joins;
    };
    // Regional indicators join in pairs, so the answer depends on how many came before: the second
    // and fourth join, the third starts a new cluster.
    const Case cases[] = {
        {"combining mark", U"e", 0x0301, true},
        {"second mark", U"e\u0301", 0x0308, true},
        {"letter after letter", U"e", U'f', false},
        {"line feed after carriage return", U"\r", U'\n', true},
        {"mark after a control", U"\u001B", 0x0301, false},
        {"pictograph after joiner", U"\U0001F468\u200D", 0x1F469, true},
        {"pictograph after joiner and skin tone", U"\U0001F468\U0001F3FB\u200D", 0x1F469, true},
        {"letter after joiner", U"\U0001F468\u200D", U'a', false},
        {"pictograph after a joiner not led by one", U"a\u200D", 0x1F469, false},
        {"second regional indicator", U"\U0001F1E9", 0x1F1EA, true},
        {"third regional indicator", U"\U0001F1E9\U0001F1EA", 0x1F1EB, false},
        {"fourth regional indicator", U"\U0001F1E9\U0001F1EA\U0001F1EB", 0x1F1EC, true},
        {"emoji selector", U"\u263A", 0xFE0F, true},
        {"hangul vowel after leading consonant", U"\u1100", 0x1161, true},
        {"hangul trailing consonant after syllable", U"\uAC00", 0x11A8, true},
        {"spacing mark", U"\u0915", 0x093F, true},
        {"letter after prepend", U"\u0600", U'a', true},
        {"line feed after prepend", U"\u0600", U'\n', false},
        {"nothing before", U"", 0x0301, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphemeSegmenter segmenter;
        segmenter.feed(c.before);
        EXPECT_EQ(segmenter.joins(c.next), c.joins);
        // When the earlier text is one cell's cluster, joining means the two
        // make one cluster.
        if (isSingleGraphemeCluster(c.before)) {
            // The guard matters for rows such as the fourth regional indicator: it joins, but the
            // text before it is already two clusters, so the whole cannot be a single one.
            EXPECT_EQ(isSingleGraphemeCluster(c.before + c.next), c.joins);
        }
    }
}

TEST(GraphemeSegmenter, ResetForgetsEarlierText) {
    GraphemeSegmenter segmenter;
    segmenter.feed(U"\U0001F1E9");
    segmenter.reset();
    // The indicator fed before the reset must not pair with this one. This call also records 1F1EA
    // as the first of a new pair, which is why the next indicator joins; the order of the two
    // checks matters.
    EXPECT_FALSE(segmenter.joins(0x1F1EA));
    EXPECT_TRUE(segmenter.joins(0x1F1EB));
    // Empty text has zero clusters, so it does not count as a single one.
    EXPECT_FALSE(isSingleGraphemeCluster(U""));
    EXPECT_EQ(graphemeClusterCount(U""), 0u);
}
