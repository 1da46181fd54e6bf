/*
 * Tests how parsed Markdown becomes attribute runs for pictures, formulas and tables. A fixture
 * turns text, an optional caret and an optional width into a styling context: the text is
 * tokenized, the caret picks the active tokens, and the stylers read the result. Fake image and
 * formula services record what they are asked, so tests can check both the runs and the calls
 * behind them. Other tests cover the plain helpers: line queries, embed references, the image
 * cache, the container width and the table layout.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "Quillset/Parse/MarkdownDetection.h"
#include "Quillset/Parse/MarkdownTokenizer.h"
#include "Quillset/Style/ImageEmbeds.h"
#include "Quillset/Style/MarkdownTokenStyler.h"

using namespace quillset;
using namespace quillset::MarkdownStyler;

namespace {

// Answers every name with a picture of the size it was given for it; counts calls.
class CountingImages final : public EmbeddedImageProvider {
public:
    // A name absent from this map gets no answer, yet the request still counts as a call.
    std::map<QString, QSize> sizes;
    int calls = 0;
    int fingerprintValue = 0;
    std::optional<QImage> image(const EmbeddedImageRequest& r) override {
        ++calls;
        const auto it = sizes.find(r.name);
        if (it == sizes.end()) return std::nullopt;
        QImage image(it->second.isEmpty() ? QSize(1, 1) : it->second, QImage::Format_ARGB32);
        if (it->second.width() == 0) image = QImage();  // a picture of no width
        image.fill(Qt::red);
        return image;
    }
    QVariant fingerprint() override { return fingerprintValue; }
};

// Every formula as a fixed box; records what it was asked.
class FixedLatex final : public LatexRenderer {
public:
    // May be changed before rendering; the table layout test uses 20 by 80 to force tall rows.
    QSizeF size{30, 12};
    std::vector<std::pair<QString, double>> calls;
    std::vector<MarkdownEditorTheme> themes;
    std::optional<LatexRenderResult> render(const QString& latex, double fontSize,
                                            const MarkdownEditorTheme& theme) override {
        calls.emplace_back(latex, fontSize);
        themes.push_back(theme);
        QImage image(size.toSize(), QImage::Format_ARGB32);
        image.fill(Qt::blue);
        // The -3 comes back as the y of the picture bounds in the formula test, QRectF(0, -3, 30,
        // 12).
        return LatexRenderResult{image, size, -3};
    }
};

// Keeps its own pointers to the same fakes that the configuration holds, so a test can set sizes
// or read calls after a context has been made.
struct Fixture {
    std::shared_ptr<CountingImages> images = std::make_shared<CountingImages>();
    std::shared_ptr<FixedLatex> latex = std::make_shared<FixedLatex>();
    MarkdownEditorConfiguration config = MarkdownEditorConfiguration::defaults();
    Fixture() {
        config.services.images = images;
        config.services.latex = latex;
        // The embed cache is shared by the whole process and looks at the fingerprint. The mask
        // keeps the low 31 bits of the address, so the value fits a non-negative int.
        images->fingerprintValue = int(reinterpret_cast<uintptr_t>(this) & 0x7fffffff);  // a cache of our own
    }
    // A negative caret leaves every token inactive, and a missing width leaves the context without
    // layout geometry. The base font size is fixed at 16, which the expected formula sizes build
    // on.
    StylingContext context(const QString& text, int64_t caret = -1, std::optional<double> width = std::nullopt) {
        std::vector<MarkdownToken> tokens = MarkdownTokenizer::parseTokensViaAST(text);
        std::set<size_t> active;
        // Must run before the tokens are moved into the context below, because the active set
        // holds indices into this vector.
        if (caret >= 0) active = MarkdownDetection::computeActiveTokenIndices({caret, 0}, tokens, text, false);
        std::optional<LayoutGeometry> layout;
        if (width) layout = LayoutGeometry{.containerWidth = *width};
        return StylingContext::make(text, std::move(tokens), std::move(active), QString(), 16, config, layout);
    }
};

// Pictures, formulas and tables all carry their image in the same attribute, so this one search
// serves the three of them. It returns the first such run.
std::optional<AttributeRun> pictureRun(const std::vector<AttributeRun>& runs) {
    for (const AttributeRun& r : runs)
        if (r.attrs.latexImage) return r;
    return std::nullopt;
}

// The range has to match exactly; a longer muted run that merely covers the marker does not count.
bool mutes(const std::vector<AttributeRun>& runs, Range marker, const QColor& muted) {
    return std::any_of(runs.begin(), runs.end(),
                       [&](const AttributeRun& r) { return r.range == marker && r.attrs.foreground == muted; });
}

// Ranges are start and length. A bullet's range takes in the space after the marker, and offset 2
// in "- item" is already outside it, whereas a task box still answers at its end, offset 5 of a
// range of 5. A rule's range runs through the line break: "___" plus its newline gives length 4.
TEST(MarkdownTokenStylerTest, LineQueries) {
    struct Case {
        QString text;
        int64_t at;
        std::optional<Range> bullet, task, hr;
    };
    const std::vector<Case> cases{
        {"- item", 0, Range{0, 2}, {}, {}},
        {"- item", 2, {}, {}, {}},
        {"  * x", 3, Range{2, 2}, {}, {}},
        {"- [ ] task", 0, {}, Range{0, 5}, {}},
        {"- [ ] task", 5, {}, Range{0, 5}, {}},
        {"- [ ]", 0, {}, {}, {}},  // a box at the line end is no task box, and no bullet
        {"1. [x] done", 0, {}, Range{0, 6}, {}},
        {"***", 1, {}, {}, Range{0, 3}},
        {"___\nnext", 0, {}, {}, Range{0, 4}},
        {"  ---  ", 0, {}, {}, Range{0, 7}},
        {"--", 0, {}, {}, {}},
        {"-*-", 0, {}, {}, {}},
        {"text\n***", 99, {}, {}, Range{5, 3}},  // clamped to the last line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " at " + std::to_string(c.at));
        EXPECT_EQ(bulletSyntaxRange(c.at, c.text), c.bullet);
        EXPECT_EQ(taskSyntaxRange(c.at, c.text), c.task);
        EXPECT_EQ(hrLineRange(c.at, c.text), c.hr);
    }
    // Spaces around a rule are accepted, as in "  ---  ", but not between its marks.
    EXPECT_EQ(hrLineRange(0, u"- - -"), std::nullopt);
}

// After the name, parts are told apart by their form and not by their position, so id and width
// may come in either order. The first valid width wins (10 over 20), a negative or unknown part is
// ignored, and a blank name rejects the whole reference.
TEST(MarkdownTokenStylerTest, EmbedReferences) {
    const QUuid id = QUuid::fromString(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    struct Case {
        QString content;
        std::optional<ImageEmbedReference> expected;
    };
    const std::vector<Case> cases{
        {"photo | 3F2504E0-4F89-11D3-9A0C-0305E82C3301 | 300", ImageEmbedReference{"photo", id, 300}},
        {"photo|300|3F2504E0-4F89-11D3-9A0C-0305E82C3301", ImageEmbedReference{"photo", id, 300}},
        {"photo|-5", ImageEmbedReference{"photo", {}, {}}},
        {" |300", std::nullopt},
        {"photo||x", ImageEmbedReference{"photo", {}, {}}},
        {"photo|10|20", ImageEmbedReference{"photo", {}, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        EXPECT_EQ(ImageEmbedReference::init(c.content), c.expected);
    }
    EXPECT_EQ(ImageEmbedReference::parse(u"![[]]"), std::nullopt);
    EXPECT_EQ(ImageEmbedReference::parse(u"![[a]]")->name, "a");
    EXPECT_EQ(ImageEmbedReference::parse(u"[[a]]"), std::nullopt);

    struct Written {
        std::optional<double> width;
        QString markdown;
    };
    // Widths beyond the integer range and infinity must be written without being forced into an
    // integer, and "inf" must also read back as infinity.
    const double inf = std::numeric_limits<double>::infinity();
    for (const Written& w : std::vector<Written>{{300.0, "![[a|300]]"},
                                                 {300.5, "![[a|300.5]]"},
                                                 {1e30, "![[a|1e+30]]"},
                                                 {inf, "![[a|inf]]"},
                                                 {std::nullopt, "![[a]]"}})
        EXPECT_EQ((ImageEmbedReference{"a", {}, w.width}.markdown()), w.markdown);
    // Writing has a fixed order, id before width, whichever order was read.
    EXPECT_EQ((ImageEmbedReference{"a", id, 2}.markdown()), "![[a|3F2504E0-4F89-11D3-9A0C-0305E82C3301|2]]");
    EXPECT_EQ(ImageEmbedReference::init(u"a|inf")->requestedWidth, inf);

    // An embed whose name is blank does not parse, so it stays in the text as written and the
    // callback never sees it.
    const QString replaced = ImageEmbedReference::replacingEmbeds(
        u"![[x]] and ![[ ]] and ![[y|40]]"_qs, [](const ImageEmbedReference& r) { return "<" + r.name + ">"; });
    EXPECT_EQ(replaced, "<x> and ![[ ]] and <y>");
}

TEST(MarkdownTokenStylerTest, EmbedCacheAsksOncePerNameAndFingerprint) {
    Fixture f;
    f.images->sizes = {{"pic.png", {300, 100}}};
    MarkdownEditorServices services = f.config.services;
    EmbeddedImageCache& cache = EmbeddedImageCache::shared();
    // The requested widths, 120 and 80, differ on purpose: width is not part of what the cache
    // looks up, so the second request is served from the first answer.
    const auto first = cache.image({"pic.png", {}, 120}, services);
    const auto second = cache.image({"pic.png", {}, 80}, services);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(f.images->calls, 1);
    EXPECT_FALSE(cache.image({"missing", {}, {}}, services));
    EXPECT_FALSE(cache.image({"missing", {}, {}}, services));
    // One call for the picture plus two for the missing name. Because failures are asked again, an
    // image that turns up later can be found.
    EXPECT_EQ(f.images->calls, 3);  // no answer is remembered
    // A changed fingerprint makes the stored picture stale, so the same name is asked for a fourth
    // time.
    f.images->fingerprintValue += 1;
    EXPECT_TRUE(cache.image({"pic.png", {}, {}}, services));
    EXPECT_EQ(f.images->calls, 4);
}

// Sizes keep the aspect ratio: 300 by 100 in a width of 200 becomes 200 by 66.7. A requested width
// of 10 is raised to 50, giving 50 by 16.7. The small 20 by 10 picture grows to 50 by 25 as an
// image link but keeps its size as an embed with no width.
TEST(MarkdownTokenStylerTest, PictureSizes) {
    Fixture f;
    f.images->sizes = {{"pic.png", {300, 100}}, {"small.png", {20, 10}}, {"flat.png", {0, 0}}};
    struct Case {
        QString text;
        std::optional<double> width;
        std::optional<QSizeF> shown;  // none: source with muted markers
    };
    const std::vector<Case> cases{
        {"![a](pic.png)\n", 200.0, QSizeF(200, 200.0 / 3)},
        {"![a](pic.png)\n", std::nullopt, QSizeF(300, 100)},
        {"![](small.png)\n", std::nullopt, QSizeF(50, 25)},
        {"![[small.png]]\n", std::nullopt, QSizeF(20, 10)},
        {"![[pic.png|120]]\n", std::nullopt, QSizeF(120, 40)},
        {"![[pic.png|10]]\n", std::nullopt, QSizeF(50, 50.0 / 3)},
        {"![[pic.png]]\n", 100.0, QSizeF(100, 100.0 / 3)},
        {"see ![a](pic.png) here\n", std::nullopt, std::nullopt},
        {"![a](nothing.png)\n", std::nullopt, std::nullopt},
        {"![[flat.png]]\n", std::nullopt, std::nullopt},
        {"`![a](pic.png)`\n", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const StylingContext ctx = f.context(c.text, -1, c.width);
        // Both stylers run on every case, so the table can mix the two syntaxes, and a styler that
        // wrongly picks up the other's syntax shows as well.
        std::vector<AttributeRun> runs = styleImageEmbeds(ctx);
        const std::vector<AttributeRun> links = styleImageLinks(ctx);
        runs.insert(runs.end(), links.begin(), links.end());
        const std::optional<AttributeRun> p = pictureRun(runs);
        ASSERT_EQ(p.has_value(), c.shown.has_value());
        if (!p) continue;
        EXPECT_EQ(p->attrs.latexBounds->size(), *c.shown);
        // The anchor character is widened by kerning so that the text advances about as far as the
        // picture is wide; one unit is left for the glyph itself.
        EXPECT_EQ(p->attrs.kern.value_or(0) > c.shown->width() - 1, true);
        // Everything else of the line is hidden.
        AttributedText applied(c.text.size());
        applied.apply(runs);
        // Stops before the last character, the line break, which need not be hidden.
        for (int64_t i = 0; i + 1 < c.text.size(); ++i)
            EXPECT_EQ(applied.at(i).foreground, QColor(Qt::transparent)) << i;
    }
}

TEST(MarkdownTokenStylerTest, PicturePreviewsBelowWhileEdited) {
    Fixture f;
    f.images->sizes = {{"pic.png", {300, 100}}};
    const QString text = "![a](pic.png)\n";
    // Offset 3 lies inside the link, so its source stays visible and the picture moves below it.
    const StylingContext ctx = f.context(text, 3, 200.0);
    const std::vector<AttributeRun> runs = styleImageLinks(ctx);
    const std::optional<AttributeRun> p = pictureRun(runs);
    ASSERT_TRUE(p);
    const double l = QFontMetricsF(ctx.baseFont).ascent() + QFontMetricsF(ctx.baseFont).descent() +
                     QFontMetricsF(ctx.baseFont).leading();
    // The picture starts one text line plus a gap of 8 down from the line's top.
    EXPECT_DOUBLE_EQ(*p->attrs.latexBlockOffsetY, 8 + l);
    EXPECT_EQ(p->range, (Range{0, 13}));
    EXPECT_TRUE(mutes(runs, {0, 2}, f.config.theme.mutedText));
    // Room for the preview is reserved as paragraph spacing: 8 above, 8 below and the picture's
    // 66.7, about 82.7 in all. The check reads the first run, so the paragraph style has to be
    // emitted first.
    EXPECT_DOUBLE_EQ(runs.front().attrs.paragraph->spacingAfter, 8 + 8 + 200.0 / 3);
}

// Sizes follow from the base of 16: a level 2 heading gives 16 x 1.5 = 24 and level 1 gives 16 x 2
// = 32. The multipliers of 3 set in the loop would give 48. The anchor is the first character of
// the formula's source, such as offset 9 in "## Area $r^2$", just after the dollar sign.
TEST(MarkdownTokenStylerTest, Formulas) {
    struct Case {
        QString text;
        std::vector<std::pair<QString, double>> rendered;
        std::optional<QRectF> picture;  // on the anchor
        std::optional<int64_t> anchor;
    };
    const std::vector<Case> cases{
        {"$$\nE=mc^2\n$$\n", {{"E=mc^2", 16}}, QRectF(0, -3, 30, 12), 3},
        {"$$ $$\n", {}, {}, {}},
        {"$$x$$ and more\n", {}, {}, {}},
        {"## Area $r^2$\n", {{"r^2", 24}}, QRectF(0, -3, 30, 12), 9},
        {"# Big $a$\n", {{"a", 32}}, QRectF(0, -3, 30, 12), 7},
        {"| a | $x$ |\n|---|---|\n| 1 | 2 |\n", {}, {}, {}},
        {"`$x$`\n", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Fixture f;
        f.config.headings.fontMultipliers = {3, 3, 3, 3, 3, 3};  // formulas keep the default scale
        const StylingContext ctx = f.context(c.text);
        std::vector<AttributeRun> runs = styleBlockLatex(ctx);
        const std::vector<AttributeRun> inl = styleInlineLatex(ctx);
        runs.insert(runs.end(), inl.begin(), inl.end());
        // Also proves that blank, inline-code and table formulas never reach the renderer, as
        // their expected lists are empty.
        EXPECT_EQ(f.latex->calls, c.rendered);
        const std::optional<AttributeRun> p = pictureRun(runs);
        ASSERT_EQ(p.has_value(), c.picture.has_value());
        if (!p) continue;
        EXPECT_EQ(*p->attrs.latexBounds, *c.picture);
        EXPECT_EQ(p->range.loc, *c.anchor);
    }
}

TEST(MarkdownTokenStylerTest, FormulaSourceStaysWhereExpected) {
    Fixture f;
    // Blank: muted delimiters, nothing rendered.
    std::vector<AttributeRun> runs = styleBlockLatex(f.context("$$ $$\n"));
    EXPECT_TRUE(mutes(runs, {0, 2}, f.config.theme.mutedText));
    EXPECT_TRUE(mutes(runs, {3, 2}, f.config.theme.mutedText));
    // Inside a table not even the spelling run.
    EXPECT_TRUE(styleInlineLatex(f.context("| a | $x$ |\n|---|---|\n")).empty());
    // Not alone: only the spelling run.
    runs = styleBlockLatex(f.context("$$x$$ and more\n"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].attrs.spellingState, 0);
    // In a quote: muted colour for both appearances.
    styleInlineLatex(f.context("> see $q$\n"));
    ASSERT_EQ(f.latex->themes.size(), 1u);
    // The renderer picks its colour from the theme it is given, so the styler passes a copy with
    // both formula colours replaced instead of tinting the image later.
    EXPECT_EQ(f.latex->themes[0].latexLightModeText, f.config.theme.mutedText);
    EXPECT_EQ(f.latex->themes[0].latexDarkModeText, f.config.theme.mutedText);
    // Being edited: muted, not rendered.
    f.latex->calls.clear();
    // The calls were cleared first because the quote above had rendered the same formula. Offset 3
    // is the "q" between the dollar signs.
    runs = styleInlineLatex(f.context("a $q$ b\n", 3));
    EXPECT_TRUE(f.latex->calls.empty());
    EXPECT_TRUE(mutes(runs, {2, 1}, f.config.theme.mutedText));
}

// The formula is drawn on the line of its first source character, so that line must have room for
// its height of 12, while the delimiter lines shrink to 1. The break at offset 2, after the
// opening delimiter, is made transparent too.
TEST(MarkdownTokenStylerTest, CollapseHidesLeadingBreakAndKeepsAnchorLineTall) {
    Fixture f;
    const QString text = "$$\nE\n$$\n";
    const std::vector<AttributeRun> runs = styleBlockLatex(f.context(text));
    // Lines: "$$\n" collapsed, "E\n" the anchor's, "$$\n" collapsed.
    std::vector<double> maxHeights;
    for (const AttributeRun& r : runs)
        if (r.attrs.paragraph) maxHeights.push_back(r.attrs.paragraph->maxLineHeight);
    ASSERT_EQ(maxHeights.size(), 3u);
    EXPECT_EQ(maxHeights[0], 1);
    EXPECT_GE(maxHeights[1], 12);
    EXPECT_EQ(maxHeights[2], 1);
    EXPECT_TRUE(std::any_of(runs.begin(), runs.end(), [](const AttributeRun& r) {
        return r.range == Range{2, 1} && r.attrs.foreground == QColor(Qt::transparent);
    }));
}

TEST(MarkdownTokenStylerTest, Tables) {
    Fixture f;
    const QString table = "| a | b |\n|---|---|\n| 1 | 2 |\n";
    // Away from the caret: one picture; two identical tables, two ids, stable across calls.
    const QString wide = "| " + QString(80, u'w') + " |\n|---|\n";
    const QString twice = wide + "\n" + wide;
    const std::vector<AttributeRun> a = styleTables(f.context(twice, -1, 300.0));
    const std::vector<AttributeRun> b = styleTables(f.context(twice, -1, 300.0));
    std::vector<int64_t> ids;
    for (const AttributeRun& r : a)
        if (r.attrs.scrollableBlockSourceID) ids.push_back(*r.attrs.scrollableBlockSourceID);
    ASSERT_EQ(ids.size(), 2u);
    // The id can't come from the table's text alone, since both tables read the same, yet it has
    // to be repeatable so that a later styling pass refers to the same block.
    EXPECT_NE(ids[0], ids[1]);
    std::vector<int64_t> again;
    for (const AttributeRun& r : b)
        if (r.attrs.scrollableBlockSourceID) again.push_back(*r.attrs.scrollableBlockSourceID);
    EXPECT_EQ(ids, again);
    const AttributeRun p = *pictureRun(a);
    EXPECT_EQ(*p.attrs.scrollableBlockTotalHeight, p.attrs.latexBounds->height() + 14);
    // The range covers the first table with its final line break, not the blank line between the
    // two.
    EXPECT_EQ(*p.attrs.scrollableBlockFullRange, (Range{0, wide.size()}));
    EXPECT_EQ(*p.attrs.kern + 0.5 > 300, true);  // advances by the container width
    EXPECT_EQ(a.front().attrs.spellingState, 0);

    const std::vector<AttributeRun> small = styleTables(f.context(table));
    ASSERT_TRUE(pictureRun(small));
    // A table that fits gets a plain picture, without the attributes for scrolling.
    EXPECT_FALSE(pictureRun(small)->attrs.scrollableBlockNaturalWidth);
    EXPECT_EQ(pictureRun(small)->range.loc, 0);

    // With the caret in it: body colour over it, a muted run per pipe, no picture.
    const std::vector<AttributeRun> edited = styleTables(f.context(table, 2));
    EXPECT_FALSE(pictureRun(edited));
    // The body colour run spans the same range as the first run, and the pipes' muted runs are
    // counted separately: three rows of three make 9.
    EXPECT_EQ(edited[1].range, edited[0].range);
    EXPECT_EQ(edited[1].attrs.foreground, f.config.theme.bodyText);
    EXPECT_EQ(std::count_if(edited.begin(), edited.end(),
                            [&](const AttributeRun& r) { return r.attrs.foreground == f.config.theme.mutedText; }),
              table.count(u'|'));
}

// A finite, plausible container width is used as it is. Otherwise the view decides: its first
// number if positive, else its second, less twice the third, so 800 - 20 = 780 and 900 - 20 = 880.
// If that leaves nothing, as with 10 - 20, or there is no view, the width is 500.
TEST(MarkdownTokenStylerTest, ContainerWidth) {
    struct Case {
        std::optional<LayoutGeometry> layout;
        double width;
    };
    using V = LayoutGeometry::View;
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases{
        {std::nullopt, 500},
        {LayoutGeometry{}, 500},
        {LayoutGeometry{.containerWidth = 300}, 300},
        {LayoutGeometry{.containerWidth = 100000}, 500},
        {LayoutGeometry{.containerWidth = 100000, .view = V{800, 900, 10}}, 780},
        {LayoutGeometry{.containerWidth = 0, .view = V{0, 900, 10}}, 880},
        {LayoutGeometry{.containerWidth = inf, .view = V{0, 10, 10}}, 500},
    };
    Fixture f;
    for (const Case& c : cases) {
        StylingContext ctx = f.context("x");
        ctx.layoutBridge = c.layout;
        EXPECT_EQ(effectiveContainerWidth(ctx), c.width);
    }
}

TEST(MarkdownTokenStylerTest, TableLayout) {
    const QFont font("Sans Serif", 14);
    const double h0 =
        std::ceil(QFontMetricsF(font).ascent() + QFontMetricsF(font).descent() + QFontMetricsF(font).leading());
    NoOpLatexRenderer none;
    const MarkdownEditorTheme theme = MarkdownEditorTheme::defaults(false);
    // Overwritten by each render that receives it, so the checks must follow the call they belong
    // to.
    TableLayout l;
    const Picture empty = renderTable({{""}, {TableAlignment::left}, {}}, font, theme, Qt::gray, none, false, &l);
    // One empty column takes the minimum of 16, another 25, and 1 for the closing edge, 42 in
    // total. The height is one row plus its two border lines.
    EXPECT_EQ(empty.size(), QSizeF(42, h0 + 12 + 2));
    EXPECT_EQ(l.rowHeight, h0 + 12);

    FixedLatex tall;
    tall.size = {20, 80};
    const ParsedTable withFormula{
        {"a", "$x$"}, {TableAlignment::left, TableAlignment::right}, {{"1", "2"}, {"3", "4"}}};
    renderTable(withFormula, font, theme, Qt::gray, tall, false, &l);
    // The formula stands in the header only, but its height sets a single row height used for all
    // three rows.
    EXPECT_GE(l.contentHeight, 80);
    // Each edge lies one row height plus a line of 1 below the last, starting at 1 under the top
    // border.
    EXPECT_EQ(l.rowEdges, (std::vector<double>{1, 2 + l.rowHeight, 3 + 2 * l.rowHeight, 4 + 3 * l.rowHeight}));
    EXPECT_EQ(l.columnEdges[1] - l.columnEdges[0] - 25, 16);  // "a", "1", "3": narrower than the minimum
    EXPECT_EQ(l.columnEdges[2] - l.columnEdges[1] - 25, 20);  // the formula's width

    // Drawn at scale 2: the grid at the border, the header band tinted.
    const Picture p = renderTable(withFormula, font, theme, Qt::gray, none, false, &l);
    const QImage image = p.toImage(2);
    EXPECT_EQ(image.size(), QSize(int(2 * l.width), int(2 * l.height)));
    // Pixels are twice the layout units. The first probe hits the left border, the second lies 3
    // units down in the header, and the third lies 3 units below the header's lower edge, where a
    // body row must stay transparent.
    EXPECT_GT(qAlpha(image.pixel(0, image.height() / 2)), 0);
    EXPECT_GT(qAlpha(image.pixel(image.width() / 2 + 3, 6)), 0);
    EXPECT_EQ(qAlpha(image.pixel(10, int(2 * (l.rowEdges[1] + 3)))), 0);
}

}  // namespace
