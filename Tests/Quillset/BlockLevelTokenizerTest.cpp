/*
 * Runs the block-level scanners one at a time on short texts and compares the tokens they return,
 * written as text, with an expected string. Each token shows its whole range, its content range
 * and then its marker ranges in brackets, as start and length in UTF-16 units. An empty string
 * means that the scanner found nothing. A second test checks where lines end, on which the
 * positions depend.
 */
#include <gtest/gtest.h>

#include <QString>

#include "Quillset/Parse/BlockLevelTokenizer.h"
#include "TokenText.h"

using namespace quillset;

namespace {

// The function pointer lets one table drive all the scanners, since they share a signature.
struct Case {
    const char* name;
    QString text;
    std::vector<MarkdownToken> (*scan)(QStringView);
    std::string expected;  // one token per line, see TokenText.h
};

TEST(BlockLevelTokenizerTest, Scanners) {
    // In the first case the opening line with its newline takes units 0 to 5, the content 10 units
    // from 6, and the closing fence 3 units from 16, which makes 19. A longer closing fence counts
    // for three backticks only, so that token ends at 9 and leaves two behind. The table's 29
    // units are three rows of 9 and two newlines.
    const Case cases[] = {
        {"closed fence", u"```sh\necho 1234\n```"_qs, BlockLevelTokenizer::codeBlock,
         "codeBlock (0,19) (6,10) [(0,6) (16,3)]\n"},
        {"unclosed fence", u"```sh\necho 1234\n"_qs, BlockLevelTokenizer::codeBlock, ""},
        {"longer closing fence keeps three", u"```\nx\n`````"_qs, BlockLevelTokenizer::codeBlock,
         "codeBlock (0,9) (4,2) [(0,4) (6,3)]\n"},
        {"heading", u"## Title"_qs, BlockLevelTokenizer::heading, "heading (0,8) (3,5) [(0,2) (2,1)]\n"},
        {"heading, two spaces: one-unit marker", u"#  T\n"_qs, BlockLevelTokenizer::heading,
         "heading (0,4) (3,1) [(0,1) (1,1)]\n"},
        {"indented heading", u"  ## T"_qs, BlockLevelTokenizer::heading, "heading (2,4) (5,1) [(2,2) (4,1)]\n"},
        {"no space after hashes", u"##Title"_qs, BlockLevelTokenizer::heading, ""},
        {"tab after hash", u"#\tTitle"_qs, BlockLevelTokenizer::heading, ""},
        {"seven hashes", u"####### T"_qs, BlockLevelTokenizer::heading, ""},
        {"hashes to the end", u"###"_qs, BlockLevelTokenizer::heading, ""},
        {"nested quote markers form one marker", u"> > quoted"_qs, BlockLevelTokenizer::blockquote,
         "blockquote (0,10) (4,6) [(0,4)]\n"},
        {"quote lines, one not quoted", u"> a\nplain\n   >b"_qs, BlockLevelTokenizer::blockquote,
         "blockquote (0,3) (2,1) [(0,2)]\nblockquote (10,5) (14,1) [(13,1)]\n"},
        {"four spaces before > is no quote", u"    > a"_qs, BlockLevelTokenizer::blockquote, ""},
        {"table ends before the body row's terminator", u"| a | b |\n|---|:-:|\n| 1 | 2 |\nnext\n"_qs,
         BlockLevelTokenizer::table, "table (0,29) (0,29) []\n"},
        {"separator without dashes", u"| a |\n| |"_qs, BlockLevelTokenizer::table, "table (0,9) (0,9) []\n"},
        {"two rows, no separator", u"| a |\n| b |\n"_qs, BlockLevelTokenizer::table, ""},
        {"latex pairs: only the first", u"$$x$$$$y$$"_qs, BlockLevelTokenizer::blockLatex,
         "blockLatex (0,5) (2,1) [(0,2) (3,2)]\n"},
        {"four dollars", u"$$$$"_qs, BlockLevelTokenizer::blockLatex, ""},
        {"latex across lines", u"$$\na\n$$"_qs, BlockLevelTokenizer::blockLatex,
         "blockLatex (0,7) (2,3) [(0,2) (5,2)]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tokenText(c.scan(c.text)), c.expected);
    }
}

TEST(BlockLevelTokenizerTest, LineEnds) {
    // contentEnd stops before the terminator and nextStart lies after it, so they differ by 2 for
    // CR LF and are equal when no terminator follows. A start past the end comes back unchanged in
    // both. U+0085 is ordinary content here, although BlockParser ends a line at it.
    struct LineCase {
        const char* name;
        QString text;
        int64_t from, contentEnd, nextStart;
    } cases[] = {
        {"LF", u"ab\ncd"_qs, 0, 2, 3},
        {"CR LF is one terminator", u"ab\r\ncd"_qs, 0, 2, 4},
        {"lone CR", u"ab\rcd"_qs, 0, 2, 3},
        {"no terminator", u"ab"_qs, 0, 2, 2},
        {"start past the end", u"ab"_qs, 5, 5, 5},
        {"NEL does not end a block line here", u"a\u0085b"_qs, 0, 3, 3},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto l = BlockLevelTokenizer::line(c.text, c.from);
        EXPECT_EQ(l.contentEnd, c.contentEnd);
        EXPECT_EQ(l.nextStart, c.nextStart);
    }
}

}  // namespace
