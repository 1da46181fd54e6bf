/*
 * Compares the Markdown tokenizer's token lists, caret queries and cache behaviour with results
 * worked out by hand. Token lists are rendered by tokenText, so a failure shows ranges as
 * (loc,len) in UTF-16 units. The tokenizer keeps state between calls, a cache of block tokens and
 * counters of its latest work, so the tests that look at these first bring about that state with
 * calls of their own.
 */
#include <gtest/gtest.h>

#include <QString>

#include "Quillset/Parse/BlockParser.h"
#include "Quillset/Parse/MarkdownDetection.h"
#include "Quillset/Parse/MarkdownTokenizer.h"
#include "TokenText.h"

using namespace quillset;

namespace {

TEST(MarkdownTokenizerTest, DocumentTokens) {
    struct Case {
        const char* name;
        QString text;
        std::string expected;
    } cases[] = {
        {"heading then its italic", u"# Hi *there*\n"_qs,
         "heading (0,12) (2,10) [(0,1) (1,1)]\nitalic (5,7) (6,5) [(5,1) (11,1)]\n"},
        {"closed fence hides emphasis", u"```\n*a*\n```\n"_qs, "codeBlock (0,11) (4,4) [(0,4) (8,3)]\n"},
        {"unclosed fence has no tokens", u"```\n*a*\n"_qs, ""},
        {"quote line then its inline", u"> **b**\n"_qs,
         "blockquote (0,7) (2,5) [(0,2)]\nbold (2,5) (4,1) [(2,2) (5,2)]\n"},
        {"table then its cell code", u"| `a` |\n|---|\n"_qs,
         "table (0,13) (0,13) []\ninlineCode (2,3) (3,1) [(2,1) (4,1)]\n"},
        {"blocks in order, moved", u"a\n\n*b*\n"_qs, "italic (3,3) (4,1) [(3,1) (5,1)]\n"},
        {"UTF-16 positions", u"\U0001F600 **b**"_qs, "bold (3,5) (5,1) [(3,2) (6,2)]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the last case the emoji takes two UTF-16 units and the space one, so bold starts at
        // 3.
        EXPECT_EQ(tokenText(MarkdownTokenizer::parseTokensViaAST(c.text)), c.expected);
    }
}

TEST(MarkdownTokenizerTest, BlockCacheDropsTheOldestText) {
    const QString first = u"first distinct block text for eviction"_qs;
    MarkdownTokenizer::cachedBlockTokens(BlockKind::paragraph, first);
    EXPECT_TRUE(MarkdownTokenizer::isBlockCached(first));
    // One text plus blockCacheLimit fillers is one more than the cache may hold, so the oldest has
    // to go. The number in each filler keeps them distinct; equal texts would not fill the cache.
    for (size_t i = 0; i < MarkdownTokenizer::blockCacheLimit; ++i)
        MarkdownTokenizer::cachedBlockTokens(BlockKind::paragraph, u"eviction filler %1"_qs.arg(i));
    EXPECT_FALSE(MarkdownTokenizer::isBlockCached(first));
}

TEST(MarkdownTokenizerTest, Language) {
    struct Case {
        QString text;
        std::optional<QString> language;
    } cases[] = {
        {u"```js\nx\n```"_qs, u"js"_qs},
        {u"```\nx\n```"_qs, std::nullopt},
        {u"``` js \nx\n```"_qs, u"js"_qs},
        {u"```js title\nx\n```"_qs, u"js title"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto tokens = MarkdownTokenizer::parseTokensViaAST(c.text);
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(MarkdownTokenizer::extractLanguage(tokens[0], c.text), c.language);
    }
}

TEST(MarkdownTokenizerTest, StandaloneParagraph) {
    struct Case {
        const char* name;
        QString text;
        // The range is the whole paragraph with its blanks and line feed: ten characters of embed
        // plus the feed give 11, and two spaces before and one after make it 14.
        std::optional<Range> expected;
    } cases[] = {
        {"embed alone", u"![[a.png]]\nnext"_qs, Range{0, 11}},
        {"spaces around", u"  ![[a.png]] \nnext"_qs, Range{0, 14}},
        {"other text", u"see ![[a.png]]\n"_qs, std::nullopt},
        {"a line separator does not end the paragraph", u"x\u2028![[a.png]]"_qs, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tokens = MarkdownTokenizer::parseTokensViaAST(c.text);
        auto it = std::find_if(tokens.begin(), tokens.end(),
                               [](const MarkdownToken& t) { return t.kind == MarkdownTokenKind::imageEmbed; });
        ASSERT_NE(it, tokens.end());
        EXPECT_EQ(it->standaloneParagraphRange(c.text), c.expected);
    }
}

TEST(MarkdownTokenizerTest, CaretQueries) {
    const QString text = u"a `code` b $x^2$ c"_qs;                          // inlineCode (2,6), inlineLatex (11,5)
    EXPECT_TRUE(MarkdownDetection::isInsideCodeBlock(Range{8, 0}, text));   // right after the span
    EXPECT_FALSE(MarkdownDetection::isInsideCodeBlock(Range{0, 2}, text));  // ends where it starts
    EXPECT_TRUE(MarkdownDetection::isInsideCodeBlock(Range{0, 3}, text));
    EXPECT_FALSE(MarkdownDetection::isInsideCodeBlock(Range{9, 0}, text));
    // The latex span covers 11 to 15, so 16 is the caret position right behind it and still
    // counts, as 8 does for the code.
    EXPECT_TRUE(MarkdownDetection::isInsideLatex(16, text));
    EXPECT_FALSE(MarkdownDetection::isInsideLatex(17, text));
}

TEST(MarkdownTokenizerTest, ActiveTokens) {
    const QString text = u"x **b** $a+b$\n\n| *a* |\n|---|\n"_qs;
    const auto tokens = MarkdownTokenizer::parseTokensViaAST(text);
    // bold 0 (2,5), inlineLatex 1 (8,5), table 2 (15,13), italic 3 (17,3)
    ASSERT_EQ(tokenText(tokens),
              "bold (2,5) (4,1) [(2,2) (5,2)]\ninlineLatex (8,5) (9,3) [(8,1) (12,1)]\n"
              "table (15,13) (15,13) []\nitalic (17,3) (18,1) [(17,1) (19,1)]\n");
    struct Case {
        const char* name;
        // Bold goes by where the selection starts: {1,7} starts before it, so it stays inactive
        // though covered, while {7,7} starts at its end. Latex goes by overlap: {7,7} reaches it,
        // but {1,7} stops at 8, where it begins.
        Range sel;
        bool suppressed;
        // A caret in the table activates the token in its cell too: 16 lies before the italic at
        // 17, yet index 3 is expected.
        std::set<size_t> expected;
    } cases[] = {
        {"caret inside bold", {3, 0}, false, {0}},
        {"caret right after bold", {7, 0}, false, {0}},
        {"selection covering bold counts only its start", {1, 7}, false, {}},
        {"selection from the end of bold over latex", {7, 7}, false, {0, 1}},
        {"caret in the table", {16, 0}, false, {2, 3}},
        {"suppressed", {3, 0}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarkdownDetection::computeActiveTokenIndices(c.sel, tokens, text, c.suppressed), c.expected);
    }
}

TEST(MarkdownTokenizerTest, TypingRetokenizesOneBlock) {
    QString doc;
    for (int i = 0; i < 100; ++i) doc += u"Paragraph %1 has *some* words.\n\n"_qs.arg(i);
    // Parses the unedited text first; without this call the parse after the edit would have no
    // earlier result to reuse.
    MarkdownTokenizer::parseTokensViaAST(doc);
    doc.insert(doc.indexOf(u"Paragraph 50") + 4, u'x');
    const auto tokens = MarkdownTokenizer::parseTokensViaAST(doc);
    // Both counters are read right after the parse they describe, before the full run below. One
    // letter typed into one of 100 paragraphs costs one block tokenized again.
    EXPECT_EQ(MarkdownTokenizer::lastRetok(), 1);
    EXPECT_EQ(BlockParser::lastWindow(), 3);
    EXPECT_EQ(tokenText(tokens), tokenText(MarkdownTokenizer::fullTokens(BlockParser::computeBlocks(doc), doc)));
}

}  // namespace
