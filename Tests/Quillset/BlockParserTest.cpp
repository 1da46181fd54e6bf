/*
 * Checks how text is split into blocks, first by a full parse and then by an incremental one that
 * must give the same blocks or decline. The full parse, computeBlocks, is the reference
 * throughout. The incremental parse takes the old text, the blocks of that text and the new text,
 * and returns nothing when a full parse is needed. The entry point parse also keeps a cache
 * between calls, so the order of calls matters in the last two tests.
 */
#include <gtest/gtest.h>

#include <QString>

#include <random>

#include "BlockText.h"
#include "Quillset/Parse/BlockParser.h"

using namespace quillset;

namespace {

// The incremental parser is given std::u16string text. Passing the size keeps a zero unit inside
// the text from ending the copy early.
std::u16string units(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size());
}

TEST(BlockParserTest, Classification) {
    struct Case {
        const char* name;
        QString text;
        std::string expected;
    } cases[] = {
        {"empty", u""_qs, ""},
        {"only line ends", u"\n\n"_qs, "blank(0,2)"},
        {"heading, paragraph, list, blank", u"# A\ntext\nmore\n- x\n- y\n\n"_qs,
         "heading(0,4) paragraph(4,10) list(14,8) blank(22,1)"},
        {"unclosed fence runs to the end", u"```\ncode\nmore\n"_qs, "fencedCode(0,14)"},
        {"one-line fence looks for a later fence", u"```x```\na\nb\n"_qs, "fencedCode(0,12)"},
        {"closed fence", u"```\na\n```\nb\n"_qs, "fencedCode(0,10) paragraph(10,2)"},
        {"block latex of three lines", u"$$ a\nb\n$$\n"_qs, "blockLatex(0,10)"},
        {"unclosed latex is a paragraph", u"$$ a\nb\n"_qs, "paragraph(0,7)"},
        {"latex on one line", u"$$x$$\ntext\n"_qs, "blockLatex(0,6) paragraph(6,5)"},
        {"paragraph then table", u"text\n| a |\n|---|\n| 1 |\n"_qs, "paragraph(0,5) table(5,18)"},
        {"pipe rows without separator", u"| a |\n| b |\n"_qs, "paragraph(0,12)"},
        {"thematic break", u"---"_qs, "thematicBreak(0,3)"},
        {"spaced dashes are a list", u"- - -"_qs, "list(0,5)"},
        {"two dashes", u"--"_qs, "paragraph(0,2)"},
        {"hash tag", u"#tag"_qs, "paragraph(0,4)"},
        {"ten digits", u"1234567890. x"_qs, "paragraph(0,13)"},
        {"nine digits", u"123456789. x"_qs, "list(0,12)"},
        {"arabic-indic digits", u"\u0661. x"_qs, "list(0,4)"},
        {"quote indented four", u"    > a"_qs, "paragraph(0,7)"},
        {"quote then paragraph ends at the quote", u"a\n> q\n> r\nb"_qs,
         "paragraph(0,2) blockquote(2,8) paragraph(10,1)"},
        {"CR LF lines", u"# h\r\ntext\r\n\r\n"_qs, "heading(0,5) paragraph(5,6) blank(11,2)"},
        {"U+2028 ends a line", u"# h\u2028text"_qs, "heading(0,4) paragraph(4,4)"},
        {"NEL ends a line", u"a\u0085- b"_qs, "paragraph(0,2) list(2,3)"},
        {"heading needs a space, not a tab", u"#\tx\n## y\n"_qs, "paragraph(0,4) heading(4,5)"},
        {"latex opener ends a paragraph only if closed", u"a\n$$ b\nc\n$$\n"_qs, "paragraph(0,2) blockLatex(2,10)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(blockText(BlockParser::computeBlocks(c.text)), c.expected);
    }
}

TEST(BlockParserTest, DelimiterTest) {
    // The backticks are units 2 to 4 and the dollars 7 and 8, so 5 touches the first run and 10 is
    // three units after the start of the second.
    const std::u16string s = u"ab```cd$$ef";
    EXPECT_TRUE(BlockParser::hasBlockDelimiter(s, 5, 5));    // backticks end within reach
    EXPECT_TRUE(BlockParser::hasBlockDelimiter(s, 10, 10));  // "$$" three before
    EXPECT_FALSE(BlockParser::hasBlockDelimiter(u"abcdef", 0, 6));
    // Two backticks or a single dollar are too short to delimit a block.
    EXPECT_FALSE(BlockParser::hasBlockDelimiter(u"a``b$c", 0, 6));
}

struct Step {
    QString before, after;
};

// Edits whose incremental result must equal a full parse of the new text.
TEST(BlockParserTest, IncrementalMatchesFull) {
    const Step steps[] = {
        // Deleting " x⏎" joins the two paragraphs; the window once stopped at
        // the blank block and kept two.
        {u"a x\n\nb\n"_qs, u"a\nb\n"_qs},
        {u"p\n\nq\n\nr\n"_qs, u"p\n\nq\nr\n"_qs},
        {u"# a\ntext\n\n- x\n"_qs, u"#a\ntext\n\n- x\n"_qs},
        {u"a\n\n| h |\n|---|\n"_qs, u"a\n\n| h |\n|---|\n| 1 |\n"_qs},
        {u"one\n\ntwo\n\nthree\n"_qs, u"one\n\ntwo!\n\nthree\n"_qs},
        {u"a\n> q\n\nb\n"_qs, u"a\n> q\nb\n"_qs},
        {u"x\n\n\n\ny\n"_qs, u"x\n\ny\n"_qs},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.before.toStdString() + " -> " + s.after.toStdString());
        // The old blocks have to belong to the old text, since the incremental parse builds on
        // them.
        const std::vector<Block> old = BlockParser::computeBlocks(s.before);
        const auto inc = BlockParser::incrementalParse(units(s.before), old, units(s.after));
        const std::string full = blockText(BlockParser::computeBlocks(s.after));
        // Declining is allowed in this loop, so only a result that was produced is compared. That
        // is why the joining edit is checked again below with a required result.
        if (inc) EXPECT_EQ(blockText(inc->blocks), full);
    }
    // The joining edit must not fall back to a full parse for it to be mended.
    const auto joined = BlockParser::incrementalParse(
        units(u"a x\n\nb\n"_qs), BlockParser::computeBlocks(u"a x\n\nb\n"_qs), units(u"a\nb\n"_qs));
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(blockText(joined->blocks), "paragraph(0,4)");
}

TEST(BlockParserTest, TypingReparsesOnlyAWindow) {
    QString doc;
    // Each paragraph is followed by an empty line, so the document has 400 blocks, by turns
    // paragraph and blank.
    for (int i = 0; i < 200; ++i) doc += u"Paragraph number %1 with some words.\n\n"_qs.arg(i);
    const std::vector<Block> old = BlockParser::computeBlocks(doc);
    QString typed = doc;
    // The offset lands inside the word "number", so the edit changes neither the line structure
    // nor a block's kind.
    typed.insert(doc.indexOf(u"number 100") + 3, u'x');
    const auto inc = BlockParser::incrementalParse(units(doc), old, units(typed));
    ASSERT_TRUE(inc.has_value());
    EXPECT_EQ(inc->window, 3);
    EXPECT_EQ(blockText(inc->blocks), blockText(BlockParser::computeBlocks(typed)));

    // A backtick beside two others, or a "$" beside another, parses fully.
    for (const QString& insert : {u"`"_qs, u"$"_qs}) {
        QString t = doc;
        // The text already starts with two backticks or one dollar, which is still a paragraph.
        // One more character completes the delimiter and could change how everything after it is
        // read.
        t.insert(0, insert == u"`"_qs ? u"``"_qs : u"$"_qs);
        const std::vector<Block> before = BlockParser::computeBlocks(t);
        QString after = t;
        after.insert(0, insert);
        EXPECT_FALSE(BlockParser::incrementalParse(units(t), before, units(after)).has_value());
    }
}

// Where a window could be wrong, the incremental path declines (a full parse).
TEST(BlockParserTest, IncrementalDeclines) {
    // In the first two steps only one letter of a paragraph changes and the kinds of block stay
    // the same. The neighbouring fence or latex block alone is reason to decline.
    const Step steps[] = {
        // A fence beside the edited block: an unclosed fence could swallow the rest.
        {u"para\n```\ncode\n```\nend\n"_qs, u"parx\n```\ncode\n```\nend\n"_qs},
        // Block LaTeX beside it.
        {u"$$\nx\n$$\npara\n"_qs, u"$$\nx\n$$\npaxa\n"_qs},
        // An empty new text.
        {u"a\n"_qs, u""_qs},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.before.toStdString() + " -> " + s.after.toStdString());
        EXPECT_FALSE(
            BlockParser::incrementalParse(units(s.before), BlockParser::computeBlocks(s.before), units(s.after)));
    }
}

TEST(BlockParserTest, CacheAnswersTheSameText) {
    const QString text = u"# cache\nbody\n"_qs;
    const std::vector<Block> first = BlockParser::parse(text);
    // The second call gets the same text, so it must return equal blocks, and a last window of 0
    // shows that nothing was parsed again. lastWindow describes the latest parse, so it is read
    // directly after it.
    EXPECT_EQ(BlockParser::parse(text), first);
    EXPECT_EQ(BlockParser::lastWindow(), 0);
}

// Seeded random edits over a small alphabet of block syntax: the cached entry
// point always agrees with a full parse, and its blocks tile the text.
TEST(BlockParserTest, RandomEditsAgreeWithFullParse) {
    std::mt19937 rng(7);
    const QString pieces[] = {u"a"_qs,     u" "_qs,   u"\n"_qs,  u"# "_qs,   u"- "_qs,  u"> "_qs, u"| a |"_qs,
                              u"|---|"_qs, u"1. "_qs, u"---"_qs, u"\n\n"_qs, u"b c"_qs, u"*"_qs,  u"\r\n"_qs};
    QString text = u"start\n\npara one\n- item\n\n> quote\n"_qs;
    // Primes the cache, so that the first edit below already has an earlier text to start from.
    BlockParser::parse(text);
    for (int i = 0; i < 3000; ++i) {
        // The position may equal the text's size, which appends. The length is cut to what remains
        // after it, and a length of 0 makes the step a pure insertion.
        const int64_t loc = std::uniform_int_distribution<int64_t>(0, text.size())(rng);
        const int64_t len = std::min<int64_t>(std::uniform_int_distribution<int>(0, 4)(rng), text.size() - loc);
        text.replace(loc, len, pieces[std::uniform_int_distribution<int>(0, std::size(pieces) - 1)(rng)]);
        // Keeps the texts short over 3000 steps. The cut is itself a large deletion at the end,
        // possibly in the middle of a block.
        if (text.size() > 400) text.truncate(200);
        // One call per step makes each text a small change from the one last parsed, so errors
        // left by earlier steps can show up too.
        const std::vector<Block> got = BlockParser::parse(text);
        const std::vector<Block> want = BlockParser::computeBlocks(text);
        // Stops at the first difference and prints the step and the text, because later steps
        // build on the same cache.
        ASSERT_EQ(blockText(got), blockText(want)) << "step " << i << " text " << text.toStdString();
    }
}

}  // namespace
