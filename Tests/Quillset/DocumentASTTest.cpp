/*
 * Checks the block tree that DocumentAST builds from markdown and the flat token list that
 * InlineASTAdapter makes from inline trees. Inline trees and tokens are compared as compact text
 * from inlineText and tokenText, while block and list item fields are compared directly. Ranges
 * are location and length in UTF-16 units, counted from the start of the whole text.
 */
#include <gtest/gtest.h>

#include <QString>

#include "InlineText.h"
#include "Quillset/Parse/DocumentAST.h"
#include "TokenText.h"

using namespace quillset;

namespace {

TEST(DocumentASTTest, Heading) {
    const std::vector<BlockNode> nodes = DocumentAST::parse(u"## Title\n"_qs);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].kind, BlockNode::Kind::heading);
    EXPECT_EQ(nodes[0].level, 2);
    // The marker range takes in the space after the hashes, so the title text starts at 3; its
    // length of 5 leaves the LF out.
    EXPECT_EQ(nodes[0].markers, (std::vector<Range>{Range{0, 3}}));
    EXPECT_EQ(inlineText(nodes[0].inlines), "text(3,5)");
}

// An item's range includes its line ending but contentRange does not: "+ [X]\tz\r\n" has range {0,
// 9}, box {2, 3} and content {6, 1}, the lone z.
TEST(DocumentASTTest, ListItems) {
    struct Case {
        const char* name;
        QString text;
        ListItem expected;  // inlines not compared
    } cases[] = {
        {"task checked",
         u"- [x] done\n"_qs,
         {.range = {0, 11}, .marker = {0, 1}, .checkbox = Range{2, 3}, .checked = true, .contentRange = {6, 4}}},
        {"ordered with parenthesis",
         u"  12) item"_qs,
         {.range = {0, 10}, .marker = {2, 3}, .ordered = true, .number = 12, .indent = 2, .contentRange = {6, 4}}},
        {"box at the end of the text",
         u"- [ ]"_qs,
         {.range = {0, 5}, .marker = {0, 1}, .checkbox = Range{2, 3}, .contentRange = {5, 0}}},
        {"no box for y", u"* [y] x"_qs, {.range = {0, 7}, .marker = {0, 1}, .contentRange = {2, 5}}},
        {"box followed by tab",
         u"+ [X]\tz\r\n"_qs,
         {.range = {0, 9}, .marker = {0, 1}, .checkbox = Range{2, 3}, .checked = true, .contentRange = {6, 1}}},
        {"arabic-indic numeral",
         u"\u0661. x"_qs,
         {.range = {0, 4}, .marker = {0, 1}, .ordered = true, .number = 0, .contentRange = {1, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<BlockNode> nodes = DocumentAST::parse(c.text);
        ASSERT_EQ(nodes.size(), 1u);
        ASSERT_EQ(nodes[0].items.size(), 1u);
        ListItem got = nodes[0].items[0];
        // The expected items leave inlines empty, so they must be cleared for the whole-struct
        // comparison to hold.
        got.inlines.clear();
        EXPECT_EQ(got, c.expected);
    }
}

TEST(DocumentASTTest, ScopedRanges) {
    const QString text = u"# a\n\nbody\n"_qs;  // heading(0,4) blank(4,1) paragraph(5,5)
    EXPECT_TRUE(DocumentAST::parse(text, std::vector<Range>{{0, 0}}).empty());
    // An empty list selects nothing, unlike leaving the argument out, which parses all three
    // blocks.
    EXPECT_TRUE(DocumentAST::parse(text, std::vector<Range>{}).empty());
    // One character inside a block is enough to get the whole block, with ranges still counted
    // from the start of the text.
    const std::vector<BlockNode> one = DocumentAST::parse(text, std::vector<Range>{{5, 1}});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].kind, BlockNode::Kind::paragraph);
    EXPECT_EQ(inlineText(one[0].inlines), "text(5,5)");
    EXPECT_EQ(DocumentAST::parse(text).size(), 3u);
}

TEST(DocumentASTTest, AdapterEmitsPreOrder) {
    std::vector<MarkdownToken> tokens;
    for (const InlineNode& n : InlineParser::parse(u"**a [b](c)** x"_qs)) InlineASTAdapter::append(n, tokens);
    EXPECT_EQ(tokenText(tokens),
              "bold (0,12) (2,8) [(0,2) (10,2)]\n"
              "link (4,6) (5,1) [(4,1) (6,1) (7,1) (9,1)]\n");
    // append adds to the vector without emptying it, so the bold and link tokens would otherwise
    // show up below.
    tokens.clear();
    for (const InlineNode& n : InlineParser::parse(u"`` a `` \\* ~~s~~ ![[e|w]]"_qs))
        InlineASTAdapter::append(n, tokens);
    EXPECT_EQ(tokenText(tokens),
              "inlineCode (0,7) (3,1) [(0,3) (4,3)]\n"
              "backslashEscape (8,2) (9,1) [(8,1)]\n"
              "strikethrough (11,5) (13,1) [(11,2) (14,2)]\n"
              "imageEmbed (17,8) (20,3) [(17,3) (23,2)]\n");
}

}  // namespace
