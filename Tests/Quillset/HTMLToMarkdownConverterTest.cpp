/*
 * Checks the conversion of HTML fragments to markdown, from single tags up to inputs with hundreds
 * of thousands of tags. Most tests go through convert, which turns a missing result into a fixed
 * string so that one comparison covers both outcomes. The remaining tests look at the optional
 * result itself, for cases where just its ends matter.
 */
#include <gtest/gtest.h>

#include <QString>

#include "Quillset/Render/HTMLToMarkdownConverter.h"

using namespace quillset;

namespace {

std::string convert(const QString& html) {
    const std::optional<QString> md = HTMLToMarkdownConverter::markdown(html);
    return md ? md->toStdString() : "<none>";
}

// Text that markdown would read as syntax gets a backslash, but just where it would count: "# no
// heading" is escaped, while "#tag" and seven hashes stay as they are. Continuation lines are
// indented by the width of the item's marker, so under "10. " the second line gets four spaces. A
// short table row is filled up to the column count: with two header cells, a row holding just c
// becomes "| c |  |".
TEST(HTMLToMarkdownConverterTest, Fragments) {
    struct Case {
        const char* name;
        // Malformed input has fixed results as well. An li does not end the li before it, so
        // "<li>a<li>b" gives the single line "- ab". A closing tag also closes the open elements
        // inside its match: in "<div><p>a<b>x</div>c" the b and p end with the div, and c becomes
        // a block of its own.
        QString html;
        const char* markdown;
    } cases[] = {
        {"no tag", u"plain text"_qs, "<none>"},
        {"empty after trimming", u"<span> </span>"_qs, "<none>"},
        {"empty bold", u"<b></b>"_qs, "****"},
        {"paragraph", u"<p>a</p>"_qs, "a"},
        {"two paragraphs, white space between", u"<p>a</p>\n  <p>b</p>"_qs, "a\n\nb"},
        {"heading", u"<h2>Title</h2>"_qs, "## Title"},
        {"empty heading", u"<h3> </h3>"_qs, "###"},
        {"rule", u"<hr>"_qs, "----"},
        {"emphasis", u"<b>x</b> and <i>y</i>"_qs, "**x** and *y*"},
        {"strike and mark", u"<del>a</del><s>b</s><mark>c</mark>"_qs, "~~a~~~~b~~==c=="},
        {"code keeps its text", u"<code>a*b</code> a*b"_qs, "`a*b` a\\*b"},
        {"br", u"<p>a<br>b</p>"_qs, "a  \nb"},
        {"ordered-looking text", u"<p>1. not a list</p>"_qs, "1\\. not a list"},
        {"heading-looking text", u"<p># no heading</p>"_qs, "\\# no heading"},
        {"hashtag stays", u"<p>#tag</p>"_qs, "#tag"},
        {"seven hashes stay", u"<p>####### x</p>"_qs, "####### x"},
        {"quote-looking text", u"<p>> q</p>"_qs, "\\> q"},
        {"bullet-looking text", u"<p>- x</p>"_qs, "\\- x"},
        {"brackets and underscores", u"<p>[link] a_b</p>"_qs, "\\[link\\] a\\_b"},
        {"link with space", u"<a href=\"a b.md\">t</a>"_qs, "[t](<a b.md>)"},
        {"link with unbalanced paren", u"<a href=\"x)&lt;y&gt;\">t</a>"_qs, "[t](<x)%3Cy%3E>)"},
        {"link", u"<a href='x.md' title=\"T\">t</a>"_qs, "[t](x.md)"},
        {"link without href", u"<a>t</a>"_qs, "t"},
        {"entities", u"<p>A &amp; B&nbsp;&lt;&#65;&#x42;&bogus; &amp</p>"_qs, "A & B <AB&bogus; &amp"},
        {"entity names are matched lower-cased too", u"<p>&AMP;&#X43;&#;&#x;&#xD800;</p>"_qs, "&C&#;&#x;&#xD800;"},
        {"entity search stops at &", u"<p>&a&amp;</p>"_qs, "&a&"},
        {"nested list", u"<ul><li>a</li><li>b<ul><li>c</li></ul></li></ul>"_qs, "- a\n- b\n\t- c"},
        {"ordered start", u"<ol start=\"3\"><li>x</li><li>y</li></ol>"_qs, "3. x\n4. y"},
        {"bad start counts from 1", u"<ol start=\"x\"><li>x</li></ol>"_qs, "1. x"},
        {"checked task", u"<ul><li><input type=\"checkbox\" checked> done</li></ul>"_qs, "- [x] done"},
        {"ordered task", u"<ol><li><input type=CHECKBOX checked=\"false\">t</li></ol>"_qs, "- [ ] t"},
        {"task written as text", u"<ul><li>[x] done</li><li>[ ] todo</li></ul>"_qs, "- [x] done\n- [ ] todo"},
        {"no implied end tags", u"<ul><li>a<li>b</ul>"_qs, "- ab"},
        {"paragraphs in an item", u"<ul><li><p>A</p><p>B</p></li></ul>"_qs, "- A\n\n  B"},
        {"inline text takes the first line", u"<ul><li><p>P</p>t</li></ul>"_qs, "- t\n\n  P"},
        {"ordered continuation", u"<ol start=10><li>a<br>b</li></ol>"_qs, "10. a  \n    b"},
        {"fence", u"<pre><code class=\"hl language-js\">\nx &lt; 1\n</code></pre>"_qs, "```js\nx < 1\n```"},
        {"pre without code", u"<pre>a  b</pre>"_qs, "```\na  b\n```"},
        {"quote", u"<blockquote><p>a</p><p>b</p></blockquote>"_qs, "> a\n>\n> b"},
        {"table pads rows", u"<table><tr><th>a</th><th>b</th></tr><tr><td>c</td></tr></table>"_qs,
         "| a | b |\n|---|---|\n| c |  |"},
        {"table cell pipes", u"<table><tr><td>a|b<br>c</td></tr></table>"_qs, "| a\\|b   c |\n|---|"},
        {"table without cells vanishes", u"<table><tr></tr></table><p>x</p>"_qs, "x"},
        {"unterminated comment", u"<p>a</p><p>b</p><!-- x <p>c</p>"_qs, "a\n\nb"},
        {"comment and doctype skipped", u"<!DOCTYPE html><?xml x?><p>a<!-- b -->c</p>"_qs, "ac"},
        {"script dropped", u"<script>alert(1)</script><p>x</p>"_qs, "x"},
        {"head dropped", u"<html><head><title>T</title><style>p{}</style></head><body><p>x</p></body></html>"_qs, "x"},
        {"li outside a list", u"<li>x</li>"_qs, "- x"},
        {"divs", u"<div>a</div><div>b</div>"_qs, "a\n\nb"},
        {"stray < stays text", u"<p>a</p>1 < 2"_qs, "a\n\n1 < 2"},
        {"unmatched closing tags ignored", u"<p>a</span></div>b</p>"_qs, "ab"},
        {"closing tag closes what it passes", u"<div><p>a<b>x</div>c"_qs, "a**x**\n\nc"},
        {"self-closing", u"<p>a<br/>b<span/>c</p>"_qs, "a  \nbc"},
        {"image dropped", u"<p>a<img src=\"x.png\">b</p>"_qs, "ab"},
        // A nameless tag used to open an element read as an empty text run,
        // losing everything after it.
        {"nameless tag keeps the text after it", u"<p>a <> b < c > d</p>"_qs, "a  b  d"},
    };
    for (const Case& c : cases) {
        // The name is added to a failure message, which would otherwise point at the same line for
        // every row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convert(c.html), c.markdown);
    }
}

// Pages of unclosed tags used to build a tree as deep as the input, and every
// walk over it recursed until the stack overflowed; unmatched closing tags
// each searched the whole open stack.
TEST(HTMLToMarkdownConverterTest, DeepAndUnmatchedTagsStayBounded) {
    const int n = 100000;
    // A block, an inline element and a list item, so that nesting is tried with three different
    // kinds of element.
    for (const char* tag : {"div", "span", "li"}) {
        SCOPED_TRACE(tag);
        const QString open = u"<"_qs + QString::fromLatin1(tag) + u">"_qs;
        const QString close = u"</"_qs + QString::fromLatin1(tag) + u">"_qs;
        const std::optional<QString> md =
            HTMLToMarkdownConverter::markdown(open.repeated(n) + u"x"_qs + close.repeated(n));
        // A fatal check, because the next line dereferences the optional.
        ASSERT_TRUE(md);
        // Just the end is compared, since what comes before the x depends on the tag; an li
        // outside a list, for one, writes a bullet.
        EXPECT_TRUE(md->endsWith(u"x"_qs));
    }
    // Nested divs add no text or blank lines of their own, so a hundred thousand of them leave the
    // bare x.
    EXPECT_EQ(convert(u"<div>"_qs.repeated(n) + u"x"_qs + u"</div>"_qs.repeated(n)), "x");
    // Closing tags past the cap close the elements opened past it first; the
    // sixth closes the deepest real one, so the bold lands beside it.
    const int cap = HTMLToMarkdownConverter::maxTreeDepth;
    // The tags balance: cap + 5 divs are opened, and 6 plus cap - 1 are closed. After the first
    // six, cap - 1 real divs are still open and hold the bold; the rest close before c, which
    // therefore stands at the top level. That gives three separate blocks.
    EXPECT_EQ(convert(u"<div>"_qs.repeated(cap + 5) + u"a"_qs + u"</div>"_qs.repeated(6) + u"<b>b</b>"_qs +
                      u"</div>"_qs.repeated(cap - 1) + u"c"_qs),
              "a\n\n**b**\n\nc");
    // None of the 200,000 closing tags matches an open element, so the paragraph stays open and
    // still receives the x.
    EXPECT_EQ(convert(u"<p>"_qs + u"</i></b>"_qs.repeated(n) + u"x</p>"_qs), "x");
}

// The white space comes from three sources here: spaces in and after a paragraph, line breaks at
// both ends, and blank lines inside a pre.
TEST(HTMLToMarkdownConverterTest, ResultNeverHasOuterWhiteSpace) {
    for (const QString& html : {u"<p> a </p>  "_qs, u"<br>a<br>"_qs, u"<pre>\n\n x \n\n</pre>"_qs}) {
        const std::optional<QString> md = HTMLToMarkdownConverter::markdown(html);
        ASSERT_TRUE(md);
        // front and back need a non-empty string. The check above covers that as long as the
        // converter keeps returning no value, rather than an empty string, when trimming leaves
        // nothing.
        EXPECT_FALSE(md->front().isSpace() || md->back().isSpace()) << md->toStdString();
    }
}

}  // namespace
