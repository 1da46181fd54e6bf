/*
 * Checks the inline parser's trees, written as text by inlineText, against literal results and
 * against a second implementation. InlineParser::parse is the fast path and parsePlain the direct
 * one; both must give the same nodes for the same input. Further tests cover shifting a finished
 * tree, the limit on emphasis depth and the test that decides whether text between dollars is
 * math.
 */
#include <gtest/gtest.h>

#include <QString>

#include <random>

#include "InlineText.h"
#include "Quillset/Parse/InlineParser.h"

using namespace quillset;

namespace {

// Siblings may overlap: in "*a _b* c_" the first italic covers units 0 to 5 and the second 3 to 8,
// and neither becomes a child of the other. Code that walks the nodes must not assume disjoint
// ranges. When delimiter runs differ in length, the characters nearest the text pair up and the
// surplus stays text, so "**a*" gives text(0,1) and italic(1,3).
TEST(InlineParserTest, Constructs) {
    struct Case {
        const char* name;
        // Offsets count UTF-16 units, so the emoji in the last case takes two and, with the space
        // after it, puts the bold at 3.
        QString text;
        std::string expected;
    } cases[] = {
        {"bold and italic", u"**bold** and *it*"_qs, "bold(0,8){text(2,4)} text(8,5) italic(13,4){text(14,2)}"},
        {"three on each side", u"***x***"_qs, "boldItalic(0,7){text(3,1)}"},
        {"no emphasis across lines", u"**a\nb**"_qs, "text(0,7)"},
        {"star inside a word", u"a*b*c"_qs, "text(0,1) italic(1,3){text(2,1)} text(4,1)"},
        {"underscore inside a word", u"a_b_c"_qs, "text(0,5)"},
        {"closer longer", u"*a**"_qs, "italic(0,3){text(1,1)} text(3,1)"},
        {"opener longer", u"**a*"_qs, "text(0,1) italic(1,3){text(2,1)}"},
        {"code span hides emphasis", u"`a*b*`"_qs, "code(0,6):(1,4)"},
        {"code strips one space each side", u"`` a ``"_qs, "code(0,7):(3,1)"},
        {"code of only spaces", u"`  `"_qs, "code(0,4):(1,2)"},
        {"unclosed backticks", u"`a"_qs, "text(0,2)"},
        {"escaped backtick opens nothing", u"\\`a`"_qs, "escape(0,2):(1,1) text(2,2)"},
        {"escapes", u"\\*x\\*"_qs, "escape(0,2):(1,1) text(2,1) escape(3,2):(4,1)"},
        {"backslash before a letter", u"\\a"_qs, "text(0,2)"},
        {"link", u"[a](b)"_qs, "link(0,6)url(4,1){text(1,1)}"},
        {"empty link text", u"[](b)"_qs, "text(0,5)"},
        {"space before the parenthesis", u"[a] (b)"_qs, "text(0,7)"},
        {"image with empty alt", u"![](b)"_qs, "image(0,6):(2,0)url(4,1)"},
        {"balanced url", u"[a](b(c)d)"_qs, "link(0,10)url(4,5){text(1,1)}"},
        {"code in link text: no link", u"[`x`](u)"_qs, "text(0,1) code(1,3):(2,1) text(4,4)"},
        {"wiki link with id", u"[[Page|42]]"_qs, "wikiLink(0,11):(2,4)id(7,2)"},
        {"wiki link broken", u"[[a]b]]"_qs, "text(0,7)"},
        {"image embed", u"![[pic.png]]"_qs, "imageEmbed(0,12):(3,7)"},
        {"latex letter", u"$x$"_qs, "inlineLatex(0,3):(1,1)"},
        {"latex power", u"$x^2$"_qs, "inlineLatex(0,5):(1,3)"},
        {"latex sum", u"$a+b = c$"_qs, "inlineLatex(0,9):(1,7)"},
        {"four letters", u"$abcd$"_qs, "text(0,6)"},
        {"number", u"$5$"_qs, "text(0,3)"},
        {"currency", u"$1,000.50$"_qs, "text(0,10)"},
        {"double dollars", u"$$x$$"_qs, "text(0,5)"},
        {"prices", u"costs $5 and $10"_qs, "text(0,16)"},
        {"strike with inner tilde", u"~~a~b~~"_qs, "text(0,7)"},
        {"strike closed by three", u"~~a~~~"_qs, "text(0,6)"},
        {"strike", u"~~a *b*~~"_qs, "strikethrough(0,9){text(2,2) italic(4,3){text(5,1)}}"},
        {"highlight then equals", u"==a==="_qs, "highlight(0,5){text(2,1)} text(5,1)"},
        {"star in link text stays apart", u"*[a*](u)"_qs, "text(0,1) link(1,7)url(6,1){text(2,2)}"},
        {"overlapping emphasis of two characters", u"*a _b* c_"_qs, "italic(0,6){text(1,4)} italic(3,6){text(4,4)}"},
        {"rule of three", u"*a**b*"_qs, "italic(0,6){text(1,4)}"},
        {"surrogate pair before bold", u"\U0001F600 **b**"_qs, "text(0,3) bold(3,5){text(5,1)}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both parsers are held to the literal, which catches a mistake they share; comparing them
        // with each other would not.
        EXPECT_EQ(inlineText(InlineParser::parse(c.text)), c.expected);
        EXPECT_EQ(inlineText(InlineParser::parsePlain(c.text)), c.expected);
    }
}

TEST(InlineParserTest, OffsetMovesEveryRange) {
    std::vector<InlineNode> nodes = InlineParser::parse(u"[[a|b]] [*x*](u)"_qs);
    // The nodes are changed in place, and the shift has to reach content, id, url and nested
    // children: the url at 14 moves to 24, and the text inside the link's italic from 10 to 20.
    InlineParser::offsetNodes(nodes, 10);
    EXPECT_EQ(inlineText(nodes),
              "wikiLink(10,7):(12,1)id(14,1) text(17,1) link(18,8)url(24,1){italic(19,3){text(20,1)}}");
}

// Deep nesting stays below a fixed depth: the pairs beyond it are text.
TEST(InlineParserTest, NestingIsCapped) {
    QString line;
    const int pairs = 2000;
    // Each star here stands before a letter and after a space, so it can open but not close; the
    // stars of the next loop are the reverse. That makes the pairs nest instead of closing one
    // after another.
    for (int i = 0; i < pairs; ++i) line += u"*a "_qs;
    for (int i = 0; i < pairs; ++i) line += u" a*"_qs;
    const std::vector<InlineNode> nodes = InlineParser::parse(line);
    int depth = 0;
    // at throws on an empty result, where operator[] would be undefined.
    const InlineNode* n = &nodes.at(0);
    while (true) {
        ASSERT_EQ(n->kind, InlineNode::Kind::emphasis);
        ++depth;
        // An emphasis also holds the text around the next one, so the walk has to search the
        // children for the level below.
        auto it = std::find_if(n->children.begin(), n->children.end(),
                               [](const InlineNode& c) { return c.kind == InlineNode::Kind::emphasis; });
        if (it == n->children.end()) break;
        // The pointer goes into nodes, which is const and outlives the loop, so it stays valid.
        n = &*it;
    }
    EXPECT_EQ(depth, InlineParser::maxEmphasisDepth);
    // The innermost emphasis holds its whole inside as one text node.
    ASSERT_EQ(n->children.size(), 1u);
    EXPECT_EQ(n->children[0].kind, InlineNode::Kind::text);
    // This compares the nodes themselves, not their text form, and so includes whatever inlineText
    // leaves out.
    EXPECT_EQ(InlineParser::parsePlain(line), nodes);
}

// The fast passes (next-character tables, per-character delimiter stacks with
// floors, one sort for the nesting test) give what the direct passes give.
TEST(InlineParserTest, FastEqualsPlain) {
    const QString shapes[] = {
        u"[[[[[[a](b)"_qs,
        u"*a *a *a b_ b_ b_ a* a*"_qs,
        u"*a* *a* *a* **b** _c_"_qs,
        u"**a*b**c*d***e*"_qs,
        u"[a](b(c(d)e)f) [x](y(z)"_qs,
        u"`` ` ``` `` ` ```"_qs,
        u"$a+b$ $$ $c$ ==x== ~~y~~"_qs,
        u"_a *b_ c* __d__ ***e** f*"_qs,
    };
    for (const QString& s : shapes) {
        SCOPED_TRACE(s.toStdString());
        EXPECT_EQ(inlineText(InlineParser::parse(s)), inlineText(InlineParser::parsePlain(s)));
    }
    // The seed is fixed, so a failure comes back on the next run with the same standard library;
    // the distributions may draw differently in another one.
    std::mt19937 rng(11);
    // Star, underscore and space appear twice, which makes them twice as likely as the other
    // characters.
    const char16_t alphabet[] = u"*_*_`[]()!$=~|\\ a b\n";
    for (int i = 0; i < 20000; ++i) {
        QString s;
        const int len = std::uniform_int_distribution<int>(1, 40)(rng);
        // The upper bound is inclusive and the array ends in a NUL, hence size minus 2: the last
        // index drawn is that of the LF.
        for (int k = 0; k < len; ++k)
            s += QChar(alphabet[std::uniform_int_distribution<int>(0, std::size(alphabet) - 2)(rng)]);
        // The fatal check stops at the first difference and prints the input that caused it.
        ASSERT_EQ(inlineText(InlineParser::parse(s)), inlineText(InlineParser::parsePlain(s))) << s.toStdString();
    }
}

// The content comes without its dollars. Three letters pass and four do not, plain numbers fail
// with or without sign and separators, and a lone operator passes. Around an equals sign, six
// pieces separated by spaces still pass and seven fail.
TEST(InlineParserTest, MathContent) {
    struct Case {
        QString content;
        bool math;
    } cases[] = {
        {u"x"_qs, true},  {u"abc"_qs, true},         {u"abcd"_qs, false},
        {u"5"_qs, false}, {u"-1,000"_qs, false},     {u"1,0000"_qs, false},
        {u"+"_qs, true},  {u"a = b c d e"_qs, true}, {u"a = b c d e f"_qs, false},
        {u" "_qs, false}, {u"1."_qs, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        EXPECT_EQ(InlineParser::isInlineMathContent(c.content), c.math);
    }
}

}  // namespace
