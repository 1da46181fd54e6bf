// The styler's runs applied as a text view applies them (in order, later wins
// per key), then read back per character as a set of traits named after what
// the reader sees: "hidden" (the 0.1 pt marker font), "clear", "muted", ...
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <cmath>
#include <set>
#include <sstream>

#include "Quillset/Style/MarkdownASTStyler.h"

using namespace quillset;

namespace {

// The nine colours differ in RGB, so a colour read back tells which theme entry or highlighter it
// came from.
const QColor muted("#101010"), headingMarker("#202020"), linkColour("#303030"), incomplete("#404040"),
    disabled("#505050"), strike("#606060"), highlight("#707070"), codeBackground("#808080"), keyword("#909090");

// Colours "sh" code in `keyword`; other code stays plain.
class ShellHighlighter final : public SyntaxHighlighter {
public:
    QFont codeFont(double size) override { return plain.codeFont(size); }
    QColor backgroundColor() override { return codeBackground; }
    std::optional<std::vector<AttributeRun>> highlight(const QString& code,
                                                       const std::optional<QString>& language) override {
        // An absent language also differs from "sh", so a fence without one gets nullopt and no
        // keyword colour.
        if (language != QString("sh")) return std::nullopt;
        // The second run sets an underline that the styler is expected to drop: the sh fence in
        // Blocks wants the keyword colour but "!underline".
        return std::vector<AttributeRun>{{{0, code.size()}, {.foreground = keyword}},
                                         {{0, code.size()}, {.underline = true}}};
    }
    std::optional<QString> appearanceDidChangeNotification() override { return std::nullopt; }
    PlainTextSyntaxHighlighter plain;
};

// Resolves two names and records each name it is asked for, in order. WikiLinkIDs reads that
// record to see whether the styler passed on the id or the link's text.
class KnownPages final : public WikiLinkResolver {
public:
    std::optional<WikiLinkResolution> resolve(const QString& name, Range) override {
        asked.push_back(name);
        if (name == "Known" || name == "id-7") return WikiLinkResolution{name, true};
        return std::nullopt;
    }
    std::vector<QString> asked;
};

// Starts from the defaults and puts in colours and services that the checks can recognise. New
// service objects are made for each call, so cases share no recorded names. Heading multipliers
// stay at their defaults, which give a level 1 heading 28 points here.
MarkdownEditorConfiguration testConfig() {
    MarkdownEditorConfiguration c = MarkdownEditorConfiguration::defaults();
    c.theme.mutedText = muted;
    c.theme.headingMarker = headingMarker;
    c.theme.link = linkColour;
    c.theme.incompleteLink = incomplete;
    c.theme.disabledText = disabled;
    c.theme.strikethroughColor = strike;
    c.theme.highlightColor = highlight;
    c.services.syntaxHighlighter = std::make_shared<ShellHighlighter>();
    c.services.wikiLinks = std::make_shared<KnownPages>();
    return c;
}

constexpr double fontSize = 14;

// QColor::rgb() leaves the alpha out, so a faded colour still matches its theme entry; traits()
// reports the alpha separately.
bool sameRgb(const QColor& a, const QColor& b) { return a.rgb() == b.rgb(); }

// Turns the attributes of one character into words that a Check can name. An attribute that is not
// set adds no word, so "!underline" holds for false and for unset alike.
std::set<std::string> traits(const Attributes& a) {
    std::set<std::string> t;
    if (a.font) {
        const double size = a.font->pointSizeF();
        // A hidden character also gets size=0, as 0.1 rounds to 0.
        if (std::abs(size - 0.1) < 1e-9) t.insert("hidden");
        if (a.font->bold()) t.insert("bold");
        if (a.font->italic()) t.insert("italic");
        // Code is recognised by family and by exactly 12 points, so a backtick shrunk to 0.1
        // points is hidden but not code.
        if (a.font->family() == PlainTextSyntaxHighlighter().codeFont(12).family() && size == 12) t.insert("code");
        t.insert("size=" + std::to_string(int(std::lround(size))));
    }
    if (a.kern && *a.kern < 0) t.insert("kern");
    if (const auto& f = a.foreground) {
        // Fully transparent text is clear whatever its colour, and the loop below skips it. Partly
        // transparent text carries its alpha as a suffix: muted at alpha 128 is "muted@128", at
        // 255 plain "muted".
        if (f->alpha() == 0) t.insert("clear");
        const struct {
            const QColor& c;
            const char* name;
        } named[] = {{muted, "muted"},           {headingMarker, "headingMarker"}, {linkColour, "linkColour"},
                     {incomplete, "incomplete"}, {disabled, "disabled"},           {keyword, "keyword"}};
        for (const auto& n : named)
            if (sameRgb(*f, n.c) && f->alpha() != 0)
                t.insert(std::string(n.name) + (f->alpha() == 255 ? "" : "@" + std::to_string(f->alpha())));
    }
    if (a.background && sameRgb(*a.background, codeBackground)) t.insert("codeBackground");
    if (a.background && sameRgb(*a.background, highlight)) t.insert("highlighted");
    // A web link holds a QUrl and a wiki link a QString, so the prefix also tells which kind the
    // styler stored.
    if (a.link) {
        if (const QUrl* u = std::get_if<QUrl>(&*a.link))
            t.insert("link=" + u->toString().toStdString());
        else
            t.insert("page=" + std::get<QString>(*a.link).toStdString());
    }
    if (a.underline == true) t.insert("underline");
    if (a.strikethrough == true && a.strikethroughColor && sameRgb(*a.strikethroughColor, strike)) t.insert("strike");
    if (a.spellingState == 0) t.insert("noSpelling");
    if (a.taskCheckbox) t.insert(*a.taskCheckbox ? "box=checked" : "box=open");
    if (a.bulletMarker == true) t.insert("bullet");
    if (a.thematicBreak == true) t.insert("rule");
    if (a.blockquoteLevel) t.insert("level=" + std::to_string(*a.blockquoteLevel));
    if (a.wikiLinkID) t.insert("wikiID=" + a.wikiLinkID->toStdString());
    if (a.paragraph) {
        t.insert("paragraph");
        t.insert("head=" + std::to_string(int(std::lround(a.paragraph->headIndent))));
        t.insert(a.paragraph->spacingAfter > 0 ? "after" : "after=0");
    }
    return t;
}

// The characters of `piece` (its nth occurrence) must all carry every trait of
// `want` and none of those written "!trait".
struct Check {
    QString piece;
    std::string want;
    // Counted from 0, one start position at a time: in "**a *b* c**" the piece "*" is found at 0,
    // 1, 4, 6, 9 and 10, so nth 2 is the marker before b.
    int nth = 0;
};

struct Case {
    const char* name;
    QString text;
    int64_t caret;
    std::vector<Check> checks;
    std::function<void(MarkdownEditorConfiguration&)> configure = nullptr;
    // Unset styles the whole text, an empty list nothing; the two must not be mixed up.
    std::optional<std::vector<Range>> scope = std::nullopt;
};

// Styles the text of one case, applies the runs and looks at the characters each check names. A
// missing piece ends this case alone, because ASSERT returns from this function and the caller's
// loop goes on.
void runCase(const Case& c) {
    SCOPED_TRACE(c.name);
    MarkdownEditorConfiguration config = testConfig();
    if (c.configure) c.configure(config);
    // No link has a stored id here, so the resolver is asked with the link's own text.
    const auto ids = [](Range) -> std::optional<QString> { return std::nullopt; };
    const std::vector<AttributeRun> runs =
        MarkdownASTStyler::styleAttributes(c.text, QString(), fontSize, c.caret, ids, c.scope, config);
    AttributedText applied(c.text.size());
    applied.apply(runs);
    for (const Check& k : c.checks) {
        qsizetype at = -1;
        for (int i = 0; i <= k.nth; ++i) at = c.text.indexOf(k.piece, at + 1);
        ASSERT_GE(at, 0) << "no " << k.piece.toStdString();
        std::istringstream words(k.want);
        for (std::string w; words >> w;) {
            const bool absent = w.starts_with('!');
            const std::string trait = absent ? w.substr(1) : w;
            for (qsizetype i = at; i < at + k.piece.size(); ++i) {
                const std::set<std::string> t = traits(applied.at(i));
                std::string seen;
                for (const std::string& x : t) seen += x + " ";
                EXPECT_EQ(t.contains(trait), !absent) << "'" << k.piece.toStdString() << "'#" << k.nth << " at " << i
                                                      << " wants " << w << "; has " << seen;
            }
        }
    }
}

TEST(MarkdownASTStylerTest, MarkersHiddenWithoutCaret) {
    const Case cases[] = {
        {"bold", "**b**", -1, {{"**", "hidden kern"}, {"**", "hidden kern", 1}, {"b", "bold !hidden size=14"}}},
        {"inline code", "`c`", -1, {{"`", "hidden muted@128 !kern"}, {"c", "code codeBackground noSpelling"}}},
        {"link",
         "[t](u)",
         -1,
         {{"[", "hidden kern muted"},
          {"t", "link=https://u underline linkColour !hidden"},
          {"](", "hidden"},
          {"u", "hidden clear"},
          {")", "hidden clear"}}},
        {"link with a scheme", "[t](ftp://x.org/a)", -1, {{"t", "link=ftp://x.org/a"}}},
        {"strike", "~~s~~", -1, {{"~~", "hidden kern"}, {"s", "strike !hidden"}, {"~~", "hidden", 1}}},
        {"highlight", "==h==", -1, {{"==", "hidden kern"}, {"h", "highlighted !hidden"}, {"==", "hidden", 1}}},
        {"heading", "# H\n", -1, {{"# ", "hidden kern headingMarker"}, {"H", "bold size=28 !hidden"}}},
        {"escape", "\\*", -1, {{"\\", "hidden kern"}, {"*", "!hidden"}}},
        {"image", "![a](p.png)", -1, {{"![", "hidden"}, {"a", "!hidden"}}},
        {"wiki link", "[[Known]]", -1, {{"[[", "hidden muted"}, {"Known", "page=Known noSpelling"}}},
    };
    for (const Case& c : cases) runCase(c);
}

// A caret right behind the last character still counts as touching: 3 for "`x`" and 7 for "#
// Title", while 8 is already the next line. With the caret in the outer bold, the inner italic's
// markers show as well, but are not muted.
TEST(MarkdownASTStylerTest, CaretRevealsItsConstruct) {
    const Case cases[] = {
        {"behind inline code", "`x` y", 3, {{"`", "muted code !hidden"}, {"`", "muted code", 1}}},
        {"inline code, next line", "`x`\ny", 4, {{"`", "hidden"}}},
        {"outer bold active",
         "**a *b* c**",
         2,
         {{"**", "muted !hidden"},
          {"**", "muted !hidden", 1},
          {"*", "!hidden !muted", 2},
          {" c", "!hidden"},
          {"*", "!hidden !muted", 3},
          {"b", "bold italic"}}},
        {"caret elsewhere in the paragraph",
         "**a *b* c** z",
         13,
         {{"**", "hidden"}, {"**", "hidden", 1}, {"*", "hidden", 2}, {"*", "hidden", 3}}},
        {"inside a link",
         "[t *e*](u)",
         1,
         {{"t", "linkColour@140 !link !underline"}, {"[", "muted !hidden"}, {"u", "!hidden !clear"}, {"*", "!hidden"}}},
        {"heading, caret behind its last character", "# Title\nx", 7, {{"# ", "headingMarker size=28 !hidden"}}},
        {"heading, caret on the next line", "# Title\nx", 8, {{"# ", "hidden"}}},
        {"wiki link being edited", "[[Known]]", 3, {{"Known", "!page !disabled"}, {"[[", "muted !hidden"}}},
        {"escape", "\\*", 2, {{"\\", "!hidden"}}},
    };
    for (const Case& c : cases) runCase(c);
}

// In the quote spacing case b is the last quoted line, as the lazy line after it gets no quote
// style, so the space follows b. In the task cases a caret at 5, right behind the box, brings the
// prefix back and removes the strike; at 11 it is on the next line and does neither.
TEST(MarkdownASTStylerTest, Blocks) {
    const Case cases[] = {
        {"headings by the configured multipliers",
         "# A\n## B\n###### C\n",
         -1,
         {{"A", "size=42 bold"}, {"B", "size=28"}, {"C", "size=28"}},
         [](MarkdownEditorConfiguration& c) {
             // Two multipliers serve six levels: level 1 gets 14 * 3 = 42, level 2 gets 14 * 2 =
             // 28, and level 6, past the end of the list, takes the last one and gets 28 too.
             c.headings.fontMultipliers = {3, 2};
         }},
        {"nested quote", "> > x\n", -1, {{"x", "level=2 head=45 muted"}, {"> > ", "hidden clear level=2"}}},
        {"quote being edited", "> x\n", 1, {{"> ", "muted !hidden"}}},
        {"quote: spacing after its last line only",
         "> a\n> b\nlazy\n\n> c",
         -1,
         {{"a", "after=0"}, {"b", "after"}, {"c", "after"}}},
        {"lazy line unstyled", "> a\nlazy\n", -1, {{"lazy", "!level=1 !muted !paragraph"}}},
        {"checked task away from the caret",
         "- [x] done\nz",
         11,
         {{"- ", "clear !hidden"}, {"[x]", "box=checked hidden clear"}, {"done", "strike !clear"}}},
        {"checked task, caret on the prefix",
         "- [x] done\nz",
         5,
         {{"- [x] ", "!clear !hidden !box=checked"}, {"done", "!strike"}}},
        {"open task", "- [ ] todo", -1, {{"[ ]", "box=open"}, {"todo", "!strike"}}},
        {"bullet", "- x\n- y", -1, {{"-", "bullet clear"}, {"x", "paragraph"}}},
        {"bullet with the caret on it", "- x\n- y", 0, {{"-", "!bullet !clear"}, {"-", "bullet", 1}}},
        {"ordered item", "1. x", -1, {{"1.", "!bullet !clear"}}},
        {"helpers off",
         "- x **b**\n- [x] y",
         -1,
         {{"-", "!bullet !clear !paragraph"}, {"[x]", "!box=checked"}, {"b", "bold"}},
         [](MarkdownEditorConfiguration& c) { c.lists.helpersEnabled = false; }},
        {"sh fence away from the caret",
         "```sh\nls -l\n```\n\nz",
         -1,
         {{"```sh\n", "clear code noSpelling codeBackground"},
          {"ls -l", "keyword code noSpelling !underline"},
          {"```", "clear code", 1}}},
        {"fence being edited", "```\nls\n```", 5, {{"```", "muted code"}, {"ls", "!keyword code"}}},
        {"unterminated one-line fence", "```", -1, {{"```", "clear code"}}},
        {"rule", "a\n\n---\n", -1, {{"---", "rule clear"}}},
        {"rule with the caret at its end", "a\n\n---\n", 6, {{"---", "!rule !clear"}}},
    };
    for (const Case& c : cases) runCase(c);
}

// A bracket never closed, an unclosed destination and an empty one count as unfinished links;
// code, a task box and a complete wiki link must not be taken for one. A bare address becomes a
// link, except in code or as the text of a link, whose own target wins.
TEST(MarkdownASTStylerTest, LinksAndBrackets) {
    const Case cases[] = {
        {"incomplete link at a paragraph end", "x [link", -1, {{"[", "muted"}, {"link", "incomplete@179"}}},
        {"unclosed destination", "a [t](u", -1, {{"[", "muted"}, {"t", "incomplete@179"}, {"(", "muted"}}},
        {"empty destination", "[t]()", -1, {{"t", "incomplete@179"}}},
        {"complete link", "[a](b)", -1, {{"a", "!incomplete@179"}}},
        // "[[w]]" holds "[w]" without "(" after it: a complete wiki link is no unfinished link.
        {"wiki link", "[[w]] [[]]", -1, {{"w", "!incomplete@179"}, {"[[]]", "muted"}}},
        {"task box and code", "- [x] a `[y]`", -1, {{"x", "!incomplete@179"}, {"y", "!incomplete@179"}}},
        {"bare address",
         "see https://example.com/a?b=1.",
         -1,
         {{"https://example.com/a?b=1", "link=https://example.com/a?b=1 !underline"},
          {".", "!link=https://example.com/a?b=1."}}},
        {"address in code", "`https://a.org`", -1, {{"https://a.org", "!link=https://a.org"}}},
        {"address as link text",
         "[https://a.org](https://b.org)",
         -1,
         {{"https://a.org", "link=https://b.org !link=https://a.org"}}},
        {"wiki links known and unknown",
         "[[Known]] [[Other]]",
         -1,
         {{"Known", "page=Known"}, {"Other", "disabled !page=Other"}}},
    };
    for (const Case& c : cases) runCase(c);
}

// The scope {0,5} is the first paragraph without its line feed; the third "**" starts at 7,
// outside it. The second text holds a bold, an address and an unfinished link, so it fails if the
// styling of one of them ignores an empty scope.
TEST(MarkdownASTStylerTest, Scope) {
    const Case cases[] = {
        {"one paragraph",
         "**a**\n\n**b**\n",
         -1,
         {{"a", "bold"}, {"b", "!bold"}, {"**", "!hidden", 2}},
         nullptr,
         std::vector<Range>{{0, 5}}},
        {"empty scope",
         "**a** http://x.org [y",
         -1,
         {{"a", "!bold"}, {"http://x.org", "!link=http://x.org"}, {"y", "!incomplete@179"}},
         nullptr,
         std::vector<Range>{}},
    };
    for (const Case& c : cases) runCase(c);
}

TEST(MarkdownASTStylerTest, WikiLinkIDs) {
    MarkdownEditorConfiguration config = testConfig();
    auto pages = std::make_shared<KnownPages>();
    // Replaces the resolver from testConfig() so that the test keeps a pointer to the one the
    // styler asks.
    config.services.wikiLinks = pages;
    const QString text = "[[Known]] [[Gone]]";
    std::vector<Range> asked;
    const auto ids = [&](Range r) -> std::optional<QString> {
        asked.push_back(r);
        return r.loc == 0 ? std::optional<QString>("id-7") : std::nullopt;
    };
    AttributedText applied(text.size());
    applied.apply(MarkdownASTStyler::styleAttributes(text, {}, fontSize, -1, ids, std::nullopt, config));
    // The callback gets the whole link with its brackets: nine characters from 0 and eight from
    // 10. A returned id goes to the resolver in place of the text, so "id-7" is asked for instead
    // of "Known".
    EXPECT_EQ(asked, (std::vector<Range>{{0, 9}, {10, 8}}));
    EXPECT_EQ(pages->asked, (std::vector<QString>{"id-7", "Gone"}));
    EXPECT_EQ(applied.at(2).wikiLinkID, QString("id-7"));
    EXPECT_EQ(applied.at(2).link, std::optional<LinkTarget>(QString("id-7")));
    EXPECT_FALSE(applied.at(12).wikiLinkID);
}

// Reads one character of each paragraph: 0 is in the heading, 6 is the i of item, 16 the line feed
// behind the code line. Expected heights and widths come from font metrics, not fixed numbers, so
// they follow the fonts installed.
TEST(MarkdownASTStylerTest, ParagraphMetrics) {
    const MarkdownEditorConfiguration config = testConfig();
    const QString text = "# H\n- item\n```\nc\n```\n";
    const std::vector<AttributeRun> runs =
        MarkdownASTStyler::styleAttributes(text, {}, fontSize, -1, nullptr, std::nullopt, config);
    const QFont base = MarkdownASTStyler::namedFont({}, fontSize);
    const double line = MarkdownASTStyler::lineHeight(base);
    AttributedText applied(text.size());
    applied.apply(runs);
    const ParagraphStyle heading = *applied.at(0).paragraph;
    QFont h = MarkdownASTStyler::adding(MarkdownASTStyler::bold, MarkdownASTStyler::namedFont({}, 28));
    // The height comes from the bold 28 point font plus 1, and equal minimum and maximum fix it.
    // The space before scales with the heading, 28 * 0.35 = 9.8, the space after with the body's
    // line height.
    EXPECT_EQ(heading.minLineHeight, MarkdownASTStyler::lineHeight(h) + 1);
    EXPECT_EQ(heading.maxLineHeight, heading.minLineHeight);
    EXPECT_DOUBLE_EQ(heading.spacingBefore, 28 * 0.35);
    EXPECT_EQ(heading.spacingAfter, std::ceil(0.3 * line));

    const ParagraphStyle item = *applied.at(6).paragraph;
    EXPECT_EQ(item.minLineHeight, line + 2);
    EXPECT_DOUBLE_EQ(item.defaultTabInterval, 27.5);
    EXPECT_DOUBLE_EQ(item.firstLineHeadIndent, 27.5);
    // Wrapped lines are indented by 27.5 plus the width of the marker, so they line up with the
    // text behind "- ".
    EXPECT_DOUBLE_EQ(item.headIndent, QFontMetricsF(base).horizontalAdvance("- ") + 27.5);
    EXPECT_TRUE(item.tabStops.empty());

    const ParagraphStyle code = *applied.at(16).paragraph;
    EXPECT_EQ(code.lineBreakMode, LineBreakMode::byCharWrapping);
    EXPECT_EQ(code.headIndent, 12);
    EXPECT_EQ(code.tailIndent, -12);
    EXPECT_EQ(code.spacingBefore, 2);
    // A code line has the plain height of the 12 point code font, without the 2 that a list line
    // adds.
    EXPECT_EQ(code.minLineHeight, MarkdownASTStyler::lineHeight(PlainTextSyntaxHighlighter().codeFont(12)));
}

TEST(MarkdownASTStylerTest, RunOrderIsTheContract) {
    // The heading's marker colour comes before the run that hides it, so the
    // hidden font wins while the colour stays.
    const std::vector<AttributeRun> runs =
        MarkdownASTStyler::styleAttributes(u"# H"_qs, {}, fontSize, -1, nullptr, std::nullopt, testConfig());
    std::vector<std::string> order;
    // Lists the runs over exactly the marker "# ", in the styler's order. A run with a foreground
    // counts as colour even if it sets a kern too, and a third run on this range would also fail
    // the comparison.
    for (const AttributeRun& r : runs)
        if (r.range == Range{0, 2}) order.push_back(r.attrs.foreground ? "colour" : r.attrs.kern ? "hide" : "other");
    EXPECT_EQ(order, (std::vector<std::string>{"colour", "hide"}));
}

}  // namespace
