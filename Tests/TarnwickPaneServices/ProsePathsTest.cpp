// Paths an agent's text interface wrapped by itself, and paths embedded in
// prose, read back from screens fed through the engine.
#include <gtest/gtest.h>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalDelegate.h"
#include "Tarnwick/Core/Links/EmbeddedPaths.h"
#include "Tarnwick/Core/Links/TuiLineJoin.h"

using namespace tarnwick;

namespace {

ansiloom::TerminalOptions sized(int cols, int rows) {
    ansiloom::TerminalOptions o;
    o.cols = cols;
    o.rows = rows;
    // Without scrollback the joins can see only the rows on screen.
    o.scrollback = 0;
    return o;
}

// Rows written with explicit cursor positions, as a TUI draws them: no
// terminal wrap connects them.
std::optional<std::string> tokenAt(int cols, const std::vector<std::string>& rows, int row, int col) {
    // Declared before the terminal that is given its address, so it is destroyed after it.
    ansiloom::NullTerminalDelegate d;
    ansiloom::Terminal t(&d, sized(cols, 12));
    // Cursor addresses in the escape sequence count from 1, the row and column passed to the join
    // from 0, hence r + 1.
    for (std::size_t r = 0; r < rows.size(); ++r) t.feed("\x1b[" + std::to_string(r + 1) + ";1H" + rows[r]);
    TerminalTuiScreen screen(t);
    return tuiJoinedPathToken(screen, row, col, cols);
}

}  // namespace

// Two things let rows join here. "see src/components/B" fills all 20 columns, so the next row
// continues it with its indent dropped. "look in packages/" ends far from the edge of 40 but on a
// slash. A path that lies whole on one row gives nullopt, not the path. In the boxed case only the
// border touches column 10, so "foo" stays alone.
TEST(TuiLineJoin, JoinsWhatTheAgentWrapped) {
    struct Case {
        std::string_view name;
        int cols;
        std::vector<std::string> rows;
        int row, col;
        std::optional<std::string> expected;
    } cases[] = {
        {"flush edge and indented continuation", 20, {"see src/components/B", "  utton.tsx"}, 0, 10,
         "src/components/Button.tsx"},
        {"path seam", 40, {"look in packages/", "    core/index.ts"}, 1, 6, "packages/core/index.ts"},
        {"no join needed", 40, {"plain src/a.ts here"}, 0, 8, std::nullopt},
        {"pointer on a space", 20, {"see src/components/B", "  utton.tsx"}, 0, 3, std::nullopt},
        {"boxed row keeps its border", 11, {"\xE2\x94\x82 foo     \xE2\x94\x82", "\xE2\x94\x82 bar"}, 0, 3, "foo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tokenAt(c.cols, c.rows, c.row, c.col), c.expected);
    }
}

TEST(TuiLineJoin, SpaceSeamNeedsTheWordToHaveWrapped) {
    // Upper row ends at column E = 15 without "/"; the next word has k = 4.
    ansiloom::NullTerminalDelegate d;
    ansiloom::Terminal t(&d, sized(20, 4));
    // The text covers columns 0 to 15 of 20. The four cells left could not hold the eight of
    // "path.txt", so the word must have moved down whole, and the join puts back the space.
    t.feed("\x1b[1;1Hthe file is at x\x1b[2;1Hpath.txt");
    TerminalTuiScreen screen(t);
    auto line = tuiJoinedLine(screen, 1, 2, 20);  // 15 + 8 + 1 >= 19: joined with one space
    ASSERT_TRUE(line);
    std::string text;
    for (const auto& e : line->entries) text += e.ch;
    // Blank cells at the end of the row come along as entries; they are cut before comparing.
    EXPECT_EQ(text.substr(0, text.find_last_not_of(' ') + 1), "the file is at x path.txt");
    // The row is erased first, or "ab" would leave the rest of "path.txt" behind it. The same
    // screen object then reads the new content.
    t.feed("\x1b[2;1H\x1b[2Kab");  // 15 + 2 + 1 < 19: not joined
    // "ab" would have fitted on the upper row, so its break was meant, and the block is the
    // pointer's row alone.
    EXPECT_EQ(tuiJoinedLine(screen, 1, 0, 20)->blockCount, 1);
}

TEST(TuiLineJoin, JoiningStopsAfterEightSeams) {
    ansiloom::NullTerminalDelegate d;
    ansiloom::Terminal t(&d, sized(10, 12));
    // Full rows of one unbroken word, so that any two neighbours could join and only the limit
    // stops it.
    for (int r = 0; r < 12; ++r) t.feed("\x1b[" + std::to_string(r + 1) + ";1Haaaaaaaaaa");
    TerminalTuiScreen screen(t);
    auto line = tuiJoinedLine(screen, 10, 0, 10);
    ASSERT_TRUE(line);
    // Eight seams tie nine rows, here 2 to 10. Row 11 could join as well, but the upward joins
    // have used up the limit.
    EXPECT_EQ(line->blockCount, 9);
    EXPECT_EQ(line->entries.back().row, 10);  // all joins went upward
}

TEST(SpaceBridged, CandidatesAroundThePointer) {
    const std::string line = "open ~/My Documents/report.pdf now";
    // The text is plain ASCII, so the byte offset is also the character index.
    const auto at = static_cast<int>(line.find("report"));
    const auto out = spaceBridgedCandidates(line, at, 4);
    ASSERT_GE(out.size(), 2u);
    // The order matters: the reading that reaches back to the "~/" comes before the one that takes
    // in the word after it.
    EXPECT_EQ(out[0], "~/My Documents/report.pdf");
    EXPECT_EQ(out[1], "Documents/report.pdf now");
    // No slash anywhere in the line, so there is nothing to bridge to.
    EXPECT_TRUE(spaceBridgedCandidates("open My Notes.txt", 6, 4).empty());
    EXPECT_TRUE(spaceBridgedCandidates(line, 4, 4).empty());  // a space
}

TEST(EmbeddedPaths, CandidatesInProse) {
    struct Case {
        std::string_view name, text, at;
        std::vector<std::string> firstExpected;
    } cases[] = {
        {"wide-script edges", "設定はconfig/app.yamlにあります", "app",
         {"config/app.yaml", "config/app.yamlにあります", "設定はconfig/app.yaml"}},
        {"brackets", "「docs/readme.md」を参照", "readme", {"docs/readme.md」を参照", "「docs/readme.md", "docs/readme.md"}},
        {"slashless needs extension", "see:notes.md", "notes", {"notes.md"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clusters = graphemeClusters(c.text);
        // The pointer is an index in grapheme clusters, not bytes. In the first case "app" starts
        // at byte 16 but at cluster 10, as the three wide characters take nine bytes.
        const auto prefix = graphemeClusters(std::string(c.text).substr(0, std::string(c.text).find(c.at)));
        const auto out = embeddedPathCandidates(c.text, static_cast<int>(prefix.size()), 48);
        ASSERT_GE(out.size(), c.firstExpected.size());
        // Only the head of the list is fixed; further candidates may follow.
        EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + static_cast<long>(c.firstExpected.size())),
                  c.firstExpected);
    }
    // Neither a slash nor an extension: the dot that opens ".profile" does not count as one.
    for (std::string_view none : {"README", ".profile", "ab"})
        EXPECT_TRUE(embeddedPathCandidates(none, 1, 48).empty()) << none;
    EXPECT_TRUE(embeddedPathCandidates("notes.md", 0, 48).empty());  // the whole token never
    // The text has 15 characters; an index past its end gives no candidates.
    EXPECT_TRUE(embeddedPathCandidates("config/app.yaml", 40, 48).empty());
}

TEST(EmbeddedPaths, LongTokensAreSearchedInAWindow) {
    std::string text(20000, 'x');
    // Eleven characters replace eleven, so the length stays 20000, and the pointer at 10005 falls
    // on the "a" of "app".
    text.replace(10000, 11, "/src/app.ts");
    const auto out = embeddedPathCandidates(text, 10005, 48);
    EXPECT_FALSE(out.empty());
    // The window reaches equally far to both sides of the pointer's own cluster, which is the
    // extra 1.
    EXPECT_LE(graphemeClusters(out.front()).size(), static_cast<std::size_t>(2 * embeddedPathWindow + 1));
}
