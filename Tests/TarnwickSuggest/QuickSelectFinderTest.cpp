// Quick select's token rules: which tokens each pattern offers, which
// pattern claims a character first, the label alphabet, the hit limit and
// what typed letters do.
#include <string>
#include <vector>

#include "Ansiloom/Screen/CharData.h"
#include "Ansiloom/Unicode/Utf8.h"
#include "Tarnwick/Core/QuickSelect/QuickSelectFinder.h"

#include <gtest/gtest.h>

namespace tarnwick::quickselect {
namespace {

// One cell per code point; a row starting with '\t' continues the row above.
std::vector<Row> rowsOf(const std::vector<std::string>& lines) {
    std::vector<Row> rows;
    // Taken by value because the leading tab is erased from it below.
    for (std::string line : lines) {
        Row row;
        if (!line.empty() && line[0] == '\t') {
            row.wrapped = true;
            line.erase(0, 1);
        }
        // The column of a character is therefore its index in code points, not in bytes: "日" takes
        // three bytes but one cell.
        for (char32_t c : ansiloom::utf8ToScalars(line)) {
            std::string cell;
            ansiloom::appendUtf8(cell, c);
            row.cells.push_back(cell);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> texts(const std::vector<Hit>& hits) {
    std::vector<std::string> out;
    for (const Hit& h : hits) out.push_back(h.text);
    return out;
}

TEST(QuickSelectFinderTest, PatternsTrimAndClaim) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> expected;
    };
    // Some cases depend on which pattern claims first. The first group of the lower-case uuid,
    // 0f1e2d3c, would pass as a hash by itself, so a single hit shows that the uuid was claimed
    // whole. The run of 41 characters gives no hit at all, rather than its first 40.
    const std::vector<Case> cases = {
        {"mixed line in screen order",
         {"see (https://example.com/a). and ./docs/x.md, 10.0.0.1:8080 deadbeef1 0123456 abcdefab"},
         {"https://example.com/a", "./docs/x.md", "10.0.0.1:8080", "deadbeef1"}},
        {"url keeps its path, loses closing punctuation", {"go https://a.io/x/y.md)."}, {"https://a.io/x/y.md"}},
        {"three-character path is too short", {"cd /ab and ~/ok"}, {"~/ok"}},
        {"home and parent paths", {"~/src/a.c ../up/b.h"}, {"~/src/a.c", "../up/b.h"}},
        {"ip inside a path belongs to the path", {"/srv/10.0.0.1/x"}, {"/srv/10.0.0.1/x"}},
        {"hash needs a digit and a letter", {"abcdefab 1234567 abc1234 ABC1234"}, {"abc1234"}},
        {"hash of forty, not forty-one",
         {std::string(39, 'a') + "1 " + std::string(40, 'b') + "2"},
         {std::string(39, 'a') + "1"}},
        {"lower-case uuid is one hit",
         {"id 0f1e2d3c-4b5a-6978-8a9b-0c1d2e3f4a5b."},
         {"0f1e2d3c-4b5a-6978-8a9b-0c1d2e3f4a5b"}},
        {"upper-case uuid by the uuid pattern only",
         {"ID 0F1E2D3C-4B5A-6978-8A9B-0C1D2E3F4A5B"},
         {"0F1E2D3C-4B5A-6978-8A9B-0C1D2E3F4A5B"}},
        {"ip with port, quoted", {"'192.168.1.20:22'"}, {"192.168.1.20:22"}},
        {"wide characters keep columns", {"日本 ./a/b.txt"}, {"./a/b.txt"}},
        {"nothing", {"plain words only", ""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = rowsOf(c.lines);
        EXPECT_EQ(texts(findHits(rows, 100)), c.expected);
    }
}

TEST(QuickSelectFinderTest, PositionsAndWrappedTokens) {
    // The wide characters take a cell each here (the filler cell is the
    // view's to add); the path starts at column 3.
    const auto rows = rowsOf({"日本 ./a/b.txt", "0123456789https://exa", "\tmple.com/q", "abc1234"});
    const auto hits = findHits(rows, 21);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0], (Hit{"a", "./a/b.txt", 0, 3, 12}));
    // Wrapped: complete text, highlighted on its first row to the edge.
    EXPECT_EQ(hits[1], (Hit{"s", "https://example.com/q", 1, 10, 21}));
    // Row 3 because the continuation row keeps its own number, 2, although it yields no hit of its
    // own.
    EXPECT_EQ(hits[2], (Hit{"d", "abc1234", 3, 0, 7}));
}

TEST(QuickSelectFinderTest, LabelsAndLimit) {
    struct Case {
        std::size_t tokens;
        std::size_t hits;
        std::string first, second, last;
    };
    // Up to 26 tokens get one letter each. With 27 every label has two, so no label is the
    // beginning of another: 26 start with "a" and the 27th is "sa". The limit is 52, two first
    // letters with 26 labels each, which ends at "sm".
    for (const Case& c : std::vector<Case>{
             {1, 1, "a", "", "a"}, {26, 26, "a", "s", "m"}, {27, 27, "aa", "as", "sa"}, {60, 52, "aa", "as", "sm"}}) {
        SCOPED_TRACE(c.tokens);
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < c.tokens; ++i) lines.push_back("x /tmp/f" + std::to_string(i));
        const auto hits = findHits(rowsOf(lines), 40);
        ASSERT_EQ(hits.size(), c.hits);
        EXPECT_EQ(hits.front().label, c.first);
        if (c.hits > 1) EXPECT_EQ(hits[1].label, c.second);
        EXPECT_EQ(hits.back().label, c.last);
        // Past the limit the first tokens on the screen are kept: of 60, the last one labelled is
        // /tmp/f51.
        EXPECT_EQ(hits.back().text, "/tmp/f" + std::to_string(c.hits - 1));
    }
}

TEST(QuickSelectFinderTest, TypedLetters) {
    std::vector<Hit> hits;
    // The labels matter here, while the positions are only filler and are the same for all hits.
    for (const std::string& label : labelsFor(30)) hits.push_back({label, "t" + label, 0, 0, 1});
    using K = LetterStep::Kind;
    // Several labels start with "s", so the letter is kept as the prefix for the next step.
    EXPECT_EQ(typeLetter(hits, "", 's'), (LetterStep{K::narrowed, "s", std::nullopt}));
    // A commit empties the prefix and returns the index of the hit. The 26 labels under "a" take 0
    // to 25, then "sa" is 26, "ss" 27 and "sd" 28.
    EXPECT_EQ(typeLetter(hits, "s", 'd'), (LetterStep{K::commit, "", 28}));
    // Only aa..am and sa..sd exist: "sx" matches nothing.
    EXPECT_EQ(typeLetter(hits, "s", 'x'), LetterStep{});
    // No label begins with "q", so the result is the default step, the same as for a wrong second
    // letter.
    EXPECT_EQ(typeLetter(hits, "", 'q'), LetterStep{});
    // With labels of one letter the first key already names a hit, so it commits without
    // narrowing.
    const std::vector<Hit> single{{"a", "x", 0, 0, 1}, {"s", "y", 0, 2, 3}};
    EXPECT_EQ(typeLetter(single, "", 's'), (LetterStep{K::commit, "", 1}));
}

}  // namespace
}  // namespace tarnwick::quickselect
