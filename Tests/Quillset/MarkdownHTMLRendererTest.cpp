/*
 * Checks the HTML rendered from whole markdown texts, and two static helpers that work on single
 * lines: one reads a fence's language, the other strips quote markers.
 */
#include <gtest/gtest.h>

#include <QString>

#include "Quillset/Render/MarkdownHTMLRenderer.h"

using namespace quillset;

namespace {

// Blocks are joined by one LF, and a paragraph that ends in a line break keeps it before its
// closing tag: "p\n## h\n" gives "<p>p\n</p>\n<h2>h</h2>". Quoted lines lose all their leading
// markers and empty ones vanish, so nested quotes become a single level. Table cells are not
// parsed for inline markup, which is why *b* keeps its stars.
TEST(MarkdownHTMLRendererTest, Fragments) {
    struct Case {
        const char* name;
        QString markdown;
        QString html;
    } cases[] = {
        {"empty", u""_qs, u""_qs},
        {"blank only", u"\n  \n"_qs, u""_qs},
        {"heading", u"# a"_qs, u"<h1>a</h1>"_qs},
        {"paragraph then heading", u"p\n## h\n"_qs, u"<p>p\n</p>\n<h2>h</h2>"_qs},
        {"escaping", u"a & b < c > d \"q\" 'x'"_qs, u"<p>a &amp; b &lt; c &gt; d &quot;q&quot; 'x'</p>"_qs},
        {"combining mark after <", u"<\u0301b"_qs, u"<p>&lt;\u0301b</p>"_qs},
        {"bold italic", u"***x***"_qs, u"<p><strong><em>x</em></strong></p>"_qs},
        {"prices stay text", u"costs $5 and $10"_qs, u"<p>costs $5 and $10</p>"_qs},
        {"inline latex keeps its dollars", u"$x<y$"_qs, u"<p>$x&lt;y$</p>"_qs},
        {"bullet then ordered", u"- a\n1. b"_qs, u"<ul>\n<li>a</li>\n</ul>\n<ol>\n<li>b</li>\n</ol>"_qs},
        {"task items", u"- [x] done\n- [ ] todo"_qs,
         u"<ul>\n<li><input type=\"checkbox\" checked disabled> done</li>\n<li><input type=\"checkbox\" disabled> todo</li>\n</ul>"_qs},
        {"quote flattens", u"> a\n>\n> > b"_qs, u"<blockquote>a\nb</blockquote>"_qs},
        {"fence with language", u"```sh\nls < a\n```"_qs,
         u"<pre><code class=\"language-sh\">ls &lt; a</code></pre>"_qs},
        {"unclosed fence keeps its last line", u"```\na\nb"_qs, u"<pre><code>a\nb</code></pre>"_qs},
        {"bare fence", u"```\n```"_qs, u"<pre><code></code></pre>"_qs},
        {"wiki link shows its name", u"[[Page|42]]"_qs, u"<p>Page</p>"_qs},
        {"image embed", u"![[a \"b\".png]]"_qs,
         u"<p><img src=\"a &quot;b&quot;.png\" alt=\"a &quot;b&quot;.png\"></p>"_qs},
        {"link and image", u"[t](u?a=1&b) ![x](y)"_qs,
         u"<p><a href=\"u?a=1&amp;b\">t</a> <img src=\"y\" alt=\"x\"></p>"_qs},
        {"code, strike, highlight, escape", u"`<a>` ~~s~~ ==h== \\*"_qs,
         u"<p><code>&lt;a&gt;</code> <del>s</del> <mark>h</mark> *</p>"_qs},
        {"table", u"| a | *b* |\n|:-|-:|\n| 1 | 2 |"_qs,
         u"<table><thead><tr><th>a</th><th>*b*</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>"_qs},
        {"block latex", u"$$\nx<1\n$$\n"_qs, u"<pre>$$\nx&lt;1\n$$</pre>"_qs},
        {"thematic break", u"a\n\n***\n"_qs, u"<p>a\n</p>\n<hr>"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(MarkdownHTMLRenderer::html(c.markdown).toStdString(), c.html.toStdString());
    }
}

TEST(MarkdownHTMLRendererTest, FenceLanguage) {
    // The whole rest of the line counts as the language, not just its first word.
    EXPECT_EQ(MarkdownHTMLRenderer::fenceLanguage(u"```js title"_qs), u"js title"_qs);
    EXPECT_EQ(MarkdownHTMLRenderer::fenceLanguage(u"````  "_qs), u""_qs);
    // Stripping ends at the first text, so the later > stays.
    EXPECT_EQ(MarkdownHTMLRenderer::stripQuoteMarkers(u"   > >\tx > y"_qs), u"x > y"_qs);
    // At most three spaces are skipped before a marker. The fourth stops the scan, and it stays in
    // the result together with the >.
    EXPECT_EQ(MarkdownHTMLRenderer::stripQuoteMarkers(u"    > x"_qs), u" > x"_qs);
}

}  // namespace
