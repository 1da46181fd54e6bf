// Search over logical lines: wraps, wide characters, options, stepping,
// the bounds on regular expressions and the line cache's life.

#include <gtest/gtest.h>

#include <chrono>

#include "Ansiloom/Selection/SearchService.h"
#include "Support/SizedTerminal.h"

namespace ansiloom {
namespace {

struct Fixture {
    NullTerminalDelegate delegate;
    std::unique_ptr<Terminal> terminal;
    SearchService search;
    explicit Fixture(std::string_view text, int cols = 20, int rows = 5, int scrollback = 100,
                     SearchLimits limits = {})
        : terminal(testing::makeTerminal(delegate, cols, rows, scrollback)), search(*terminal, limits) {
        terminal->feed(text);
    }
    std::vector<SearchResult> all(const std::string& term, SearchOptions o = {}) {
        return search.findAll(term, o, 100);
    }
};

}  // namespace

// In the result's own namespace, where the test framework's lookup finds it.
static void PrintTo(const SearchResult& r, std::ostream* os) {
    *os << r.term << " col=" << r.col << " row=" << r.row << " size=" << r.size;
}

namespace {

std::string xs(int n) { return std::string(static_cast<std::size_t>(n), 'x'); }

TEST(SearchService, FindAllTable) {
    struct Case {
        std::string_view name;
        std::string text;
        std::string term;
        SearchOptions options;
        std::vector<SearchResult> expected;
    };
    const Case cases[] = {
        {"across a soft wrap, reported on its first row", xs(17) + "needle", "needle", {}, {{"needle", 17, 0, 6}}},
        {"after CJK characters", "中文needle", "needle", {}, {{"needle", 4, 0, 6}}},
        {"wide character counts one character", "a中b", "中b", {}, {{"中b", 1, 0, 3}}},
        {"caseless by default", "NeEdLe", "needle", {}, {{"needle", 0, 0, 6}}},
        {"case sensitive", "Needle needle", "Needle", {.caseSensitive = true}, {{"Needle", 0, 0, 6}}},
        {"caseless folds beyond ASCII", "STRASSE Ärger", "ärger", {}, {{"ärger", 8, 0, 5}}},
        {"whole word: underscore joins", "a_b", "a", {.wholeWord = true}, {}},
        {"whole word: full stop separates", "a.b", "b", {.wholeWord = true}, {{"b", 2, 0, 1}}},
        {"whole word: only the first occurrence of a line counts", "xa a", "a", {.wholeWord = true}, {}},
        {"regex reports the matched text", "id=42 x", "[0-9]+", {.regex = true}, {{"42", 3, 0, 2}}},
        {"regex caseless", "ABC", "b", {.regex = true}, {{"B", 1, 0, 1}}},
        {"empty regex matches never count", "abc", "x*", {.regex = true}, {}},
        {"trailing empty cells are not searchable", "ab\x1b[3C", "b ", {}, {}},
        {"NUL cells inside a line read as spaces", "a\x1b[3Cb", "a   b", {}, {{"a   b", 0, 0, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.text);
        EXPECT_EQ(f.all(c.term, c.options), c.expected);
    }
}

TEST(SearchService, WrappedWideCharacterLeavesNoBlank) {
    // 19 columns of x, then a wide character that does not fit: it moves to the
    // next row and leaves a blank cell that is not part of the text.
    Fixture f(xs(19) + "中z");
    EXPECT_EQ(f.all("x中z"), (std::vector<SearchResult>{{"x中z", 18, 0, 5}}));
}

TEST(SearchService, StepsForwardAndBackwardWithWrapAround) {
    Fixture f("one\r\ntwo one\r\nthree one");
    const SearchOptions o;
    const std::pair<int, int> forward[] = {{0, 0}, {4, 1}, {6, 2}, {0, 0}};
    for (auto [col, row] : forward) {
        auto r = f.search.findNext("one", o);
        ASSERT_TRUE(r);
        EXPECT_EQ((std::pair{r->col, r->row}), (std::pair{col, row}));
    }
    f.search.reset();
    const std::pair<int, int> backward[] = {{6, 2}, {4, 1}, {0, 0}, {6, 2}};
    for (auto [col, row] : backward) {
        auto r = f.search.findPrevious("one", o);
        ASSERT_TRUE(r);
        EXPECT_EQ((std::pair{r->col, r->row}), (std::pair{col, row}));
    }
}

TEST(SearchService, SingleMatchIsFoundAgainBothWays) {
    Fixture f("only here");
    auto first = f.search.findNext("here", {});
    ASSERT_TRUE(first);
    EXPECT_EQ(f.search.findNext("here", {}), first);
    EXPECT_EQ(f.search.findPrevious("here", {}), first);
}

TEST(SearchService, EditingTheTermStartsAtTheOldMatch) {
    Fixture f("abc abd");
    auto r = f.search.findNext("ab", {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->col, 0);
    r = f.search.findNext("abc", {});  // the term changed: same place again
    ASSERT_TRUE(r);
    EXPECT_EQ(r->col, 0);
}

TEST(SearchService, EmptyTermAndBadPatternFindNothing) {
    Fixture f("abc");
    EXPECT_FALSE(f.search.findNext("", {}));
    EXPECT_FALSE(f.search.lastSelection);
    EXPECT_FALSE(f.search.findNext("(", {.regex = true}));
    EXPECT_TRUE(f.search.badPattern());
}

TEST(SearchService, SelectionRangeCoversWrappedMatch) {
    Fixture f("");
    EXPECT_EQ(f.search.selectionRange({"n", 17, 0, 6}), (SearchSelection{{17, 0}, {3, 1}}));
    EXPECT_EQ(f.search.selectionRange({"n", 4, 2, 0}), (SearchSelection{{4, 2}, {4, 2}}));
}

TEST(SearchService, CatastrophicPatternIsBoundedInTime) {
    // Nested quantifiers over lines that almost match backtrack exponentially;
    // the match limits and the budget keep the host lock from being held long.
    std::string text;
    for (int i = 0; i < 2000; ++i) text += std::string(30, 'a') + "b\r\n";
    Fixture f(text, 40, 10, 5000, {.budget = std::chrono::milliseconds(200)});
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(f.all("(a+)+$", {.regex = true}).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
}

TEST(SearchService, LineCacheFollowsRewrittenRowsAtAConstantLineCount) {
    // A full scrollback keeps the line count fixed; a row rewritten since the
    // last search must still be read afresh.
    std::string text;
    for (int i = 0; i < 30; ++i) text += "line\r\n";
    Fixture f(text, 20, 5, 10);
    const int count = f.terminal->buffer().lines().count();
    EXPECT_TRUE(f.all("needle").empty());
    f.terminal->feed("\x1b[Hneedle");
    EXPECT_EQ(f.terminal->buffer().lines().count(), count);
    const auto found = f.all("needle");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].row, f.terminal->buffer().yDisp());
    const int builds = f.search.lineCache().builds();
    f.all("needle");
    EXPECT_EQ(f.search.lineCache().builds(), builds);  // nothing changed: all reused
}

}  // namespace
}  // namespace ansiloom
