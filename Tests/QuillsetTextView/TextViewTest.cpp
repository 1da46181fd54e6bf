// The text view stack offscreen: sizing and overscroll, the clamped scroll
// view, the restyle service, the layout bridge and the drawn decorations
// (read back from the view's pixels).

#include <gtest/gtest.h>
#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <cmath>

#include "Quillset/TextView/CodeBlockButton.h"
#include "Quillset/TextView/MarkdownTextLayoutFragment.h"
#include "Quillset/TextView/TextFormats.h"
#include "TextViewFixture.h"

namespace quillset::test {
namespace {

using Config = MarkdownEditorConfiguration;

// Each line ends in a line feed, so the document has n + 1 paragraphs, the last of them empty.
QString lines(int n) {
    QString s;
    for (int i = 0; i < n; ++i) s += QStringLiteral("line %1 of the page\n").arg(i);
    return s;
}

// The sizes are passed in directly, so the one-letter text and the real window play no part; the
// policy takes just the header height and the configuration from the stack. A content of 100 gives
// 0 alone but 115 under a header of 100, the same as a content of 200.
TEST(TextView, OverscrollFollowsThePolicy) {
    struct Case {
        const char* name;
        double visible, content, line, header;
        bool fits;
        double expected;
    } cases[] = {
        {"a full page", 800, 1000, 18, 0, false, 382},
        {"a fifth of a page", 800, 200, 18, 0, false, 115},
        {"below the activation start", 800, 100, 18, 0, false, 0},
        {"the minimum wins over the share", 60, 300, 18, 0, false, 22},
        {"a header counts as content", 800, 100, 18, 100, false, 115},
        {"growing with the content", 800, 1000, 18, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config config = Config::defaults();
        if (c.fits) config.heightBehavior = Config::HeightBehavior::fitsContent;
        ViewStack stack(QStringLiteral("x"), {600, 400}, config);
        stack.container->headerHeight = c.header;
        EXPECT_EQ(stack.view->resolvedOverscroll(c.content, c.visible, c.line), c.expected);
    }
}

TEST(TextView, MeasuresItselfAndFillsTheClip) {
    ViewStack longPage(lines(400), {600, 800});
    NativeTextView& v = *longPage.view;
    const double overscroll = v.resolvedOverscroll(v.baseContentHeight, 800, v.lineHeight());
    EXPECT_EQ(v.activeBottomOverscroll, overscroll);
    // More than 400 lines' worth, since the empty paragraph after the last line feed has a height
    // too.
    EXPECT_GT(v.baseContentHeight, 400 * v.lineHeight());
    // A widget's height is a whole number, so the sum is rounded up; rounding down would cut off
    // the last fraction of a point.
    EXPECT_EQ(v.height(), int(std::ceil(v.baseContentHeight + overscroll)));
    EXPECT_EQ(longPage.container->scrollableContentHeight(), v.height());

    // A short page still fills the clip; empty, it is at least a line high.
    ViewStack empty(QString(), {600, 800});
    EXPECT_GE(empty.view->baseContentHeight, std::ceil(empty.view->lineHeight()));
    Config inset = Config::defaults();
    inset.textInsets.vertical = 30;
    ViewStack emptyInset(QString(), {600, 800}, inset);
    // The vertical inset counts at the top and at the bottom: 2 * 30 = 60 on top of the one line.
    EXPECT_GE(emptyInset.view->baseContentHeight, std::ceil(emptyInset.view->lineHeight() + 60));

    // A final line feed's empty line is measured too, not only the last text line.
    ViewStack open(QStringLiteral("one\ntwo\n"), {600, 800});
    ViewStack closed(QStringLiteral("one\ntwo"), {600, 800});
    EXPECT_GE(open.view->baseContentHeight, closed.view->baseContentHeight + closed.view->lineHeight());
    EXPECT_EQ(empty.view->height(), 800);
    EXPECT_EQ(empty.container->height(), 800);

    // Growing with the content: no overscroll, the measured height only.
    Config fits = Config::defaults();
    fits.heightBehavior = Config::HeightBehavior::fitsContent;
    ViewStack grows(QStringLiteral("one\ntwo"), {600, 800}, fits);
    EXPECT_EQ(grows.view->activeBottomOverscroll, 0);
    EXPECT_EQ(grows.view->height(), int(std::ceil(grows.view->baseContentHeight)));
    EXPECT_EQ(grows.scroll.sizeHint().height(), grows.view->height());
}

TEST(TextView, KeepsItsHeightWhenOnlyAHeightIsAsked) {
    ViewStack stack(lines(40), {600, 400});
    const QSize before = stack.view->size();
    // Inside the scroll view the height comes from the measured text, so a request for 5 at an
    // unchanged width must leave the size alone.
    stack.view->setFrameSize(QSizeF(before.width(), 5));
    EXPECT_EQ(stack.view->size(), before);
    // Outside a scroll view the asked height is taken as the content height.
    NativeTextView loose;
    loose.setFrameSize(QSizeF(300, 120));
    EXPECT_EQ(loose.baseContentHeight, 120);
    EXPECT_EQ(loose.size(), QSize(300, 120));
}

// The view is the reading width plus both insets, 600 + 2 * 20 = 640. In a clip of 1000 it starts
// at (1000 - 640) / 2 = 180. A clip of 500 is narrower than the view, which then starts at 0 and
// keeps its width instead of moving to a negative x.
TEST(TextView, CentresTheReadingColumn) {
    struct Case {
        int clip, x;
    } cases[] = {{1000, 180}, {500, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        Config config = Config::defaults();
        config.readingWidth = 600;
        config.textInsets.horizontal = 20;
        ViewStack stack(QStringLiteral("text"), {c.clip, 400}, config);
        EXPECT_EQ(stack.view->geometry().x(), c.x);
        EXPECT_EQ(stack.view->width(), 640);
    }
}

// Top and bottom of the caret at `pos`, in the container's coordinates.
std::pair<double, double> caretSpan(ViewStack& s, int pos) {
    QTextCursor c(s.view->document());
    c.setPosition(pos);
    // cursorRect answers in the viewport's coordinates. Mapped to the container, the result no
    // longer depends on the scroll position and can be set against clipY.
    const QRectF r = s.view->cursorRect(c).translated(s.view->viewport()->mapTo(s.container, QPoint(0, 0)));
    return {r.top(), r.bottom()};
}

TEST(TextView, ScrollsTheCaretIntoViewVertically) {
    const QString text = lines(200);
    const int lineLength = int(text.indexOf(u'\n')) + 1;
    struct Case {
        const char* name;
        bool column;
        int line;
        double from;
        bool below, scrolls;
    } cases[] = {
        {"below, 24 points clear", true, 120, 0, true, true},
        {"above, 24 points clear", true, 10, 1500, false, true},
        {"already visible", true, 5, 0, false, false},
        {"below, just into view without a column", false, 120, 0, true, true},
        {"above, just into view without a column", false, 10, 1500, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config config = Config::defaults();
        if (c.column) {
            config.readingWidth = 600;
            config.textInsets.horizontal = 20;
        }
        ViewStack stack(text, {1000, 400}, config);
        stack.scroll.scrollClipTo(c.from);
        const int pos = c.line * lineLength + 3;
        // Measured before the scroll under test, so the expectation does not come from its result.
        const auto [top, bottom] = caretSpan(stack, pos);
        const double margin = c.column ? 24 : 0;
        stack.view->scrollRangeToVisible({pos, 0});
        const double clip = stack.scroll.clipHeight();
        // The nearest scroll that shows the caret: coming from above, its bottom meets the clip's
        // lower edge; coming from below, its top meets the upper edge. The column adds 24 points
        // of room on that side. A caret already in view moves nothing.
        const double want = !c.scrolls ? c.from : c.below ? bottom - clip + margin : top - margin;
        // The scroll position is a whole number, so the expected value is rounded in the same way.
        EXPECT_EQ(stack.scroll.clipY(), std::lround(want));
        EXPECT_EQ(stack.scroll.horizontalScrollBar()->value(), 0);
        // A vertical reveal must not shift the centred column, which stands at (1000 - 640) / 2 =
        // 180.
        EXPECT_EQ(stack.view->x(), c.column ? 180 : 0);
    }
}

// While an input method composes, the caret stands where the input method
// puts it inside the uncommitted text, not at the text cursor before it.
TEST(TextView, TheCaretFollowsTheInputMethodInsideAComposition) {
    ViewStack stack(QStringLiteral("abc def"));
    NativeTextView& view = *stack.view;
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(3);
    view.setTextCursor(cursor);
    // Brings the drawn caret up to date with the cursor just set, so that the x read next belongs
    // to offset 3.
    view.updateInsertionPointState();
    const double before = view.caretIndicator.frame.x();
    std::vector<double> xs;
    // Start, after the first character and end of the three-character composition. The text cursor
    // itself stays at 3 meanwhile, so a caret drawn from it would give the same x three times.
    for (int at : {0, 1, 3}) {
        QInputMethodEvent compose(QStringLiteral("かなも"), {{QInputMethodEvent::Cursor, at, 1, QVariant()}});
        QApplication::sendEvent(&view, &compose);
        ASSERT_TRUE(view.hasMarkedText());
        xs.push_back(view.caretIndicator.frame.x());
    }
    EXPECT_DOUBLE_EQ(xs[0], before) << "at the composition's start";
    EXPECT_GT(xs[1], xs[0]);
    EXPECT_GT(xs[2], xs[1]) << "at its end";
    // An event with neither preedit nor commit text cancels the composition. Nothing was inserted,
    // so the caret returns to exactly where it was.
    QInputMethodEvent end;
    QApplication::sendEvent(&view, &end);
    EXPECT_FALSE(view.hasMarkedText());
    EXPECT_DOUBLE_EQ(view.caretIndicator.frame.x(), before);
}

TEST(TextView, RevealsTheCaretAfterKeysUnlessToldOnce) {
    ViewStack stack(lines(200), {600, 400}, Config::defaults(), 0);
    // characterCount includes the final paragraph separator, so the last place a caret can stand
    // is one less.
    const int end = stack.view->document()->characterCount() - 1;
    // A reveal right after the flag is set is dropped; the next one scrolls.
    stack.view->suppressAutoRevealOnce = true;
    stack.view->scrollRangeToVisible({end, 0});
    EXPECT_EQ(stack.scroll.clipY(), 0);
    EXPECT_FALSE(stack.view->suppressAutoRevealOnce);
    stack.view->scrollRangeToVisible({end + 50, 0});  // past the end: the last place
    EXPECT_EQ(stack.scroll.clipY(), std::lround(caretSpan(stack, end).second - stack.scroll.clipHeight()));

    // The keyboard moves the caret, and the page follows it.
    stack.scroll.scrollClipTo(0);
    // The events are processed after the key and before the check, as the reveal need not have run
    // by the time keyClick returns.
    QTest::keyClick(stack.view, Qt::Key_End, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(stack.view->textCursor().position(), end);
    EXPECT_EQ(stack.scroll.clipY(), std::lround(caretSpan(stack, end).second - stack.scroll.clipHeight()));
    // Setting the caret from code scrolls nothing.
    stack.view->setSelectedRange({0, 0});
    QApplication::processEvents();
    EXPECT_GT(stack.scroll.clipY(), 0);
}

TEST(ClampedScrollView, StaysWithinTheContentAndKeepsItsPlaceAcrossResizes) {
    ViewStack shortPage(QStringLiteral("short"), {600, 800});
    // A page shorter than the clip has no room to scroll, so an offset of 200 falls back to the
    // top.
    shortPage.scroll.scrollClipTo(200);
    shortPage.scroll.clampToInsets();
    EXPECT_EQ(shortPage.scroll.clipY(), 0);
    // Under a top inset (a bar over the text) a short page rests at minus the inset.
    ViewStack underBar(QStringLiteral("short"), {600, 800});
    underBar.scroll.topContentInset = 30;
    underBar.scroll.scrollClipTo(200);
    underBar.scroll.clampToInsets();
    EXPECT_EQ(underBar.scroll.clipY(), -30);

    ViewStack longPage(lines(400), {800, 800});
    longPage.scroll.scrollClipTo(3000);
    // Shrinks and then restores the window. Each burst is waited out, so the place is kept through
    // two finished resizes and not merely through one that cancels itself.
    longPage.scroll.resize(800, 600);
    longPage.settle();
    longPage.scroll.resize(800, 800);
    longPage.settle();
    EXPECT_EQ(longPage.scroll.clipY(), 3000);

    // At the very end, a shorter text brings the view up to the new end.
    longPage.scroll.scrollClipTo(1e6);
    longPage.scroll.clampToInsets();
    QTextCursor c(longPage.view->document());
    c.setPosition(0);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    c.insertText(lines(10));
    // The new height has to be measured before the clamp below, because the limit comes from the
    // content height; with the old height the view would stay far past the new end.
    longPage.view->recalcOverscroll(&longPage.scroll, std::nullopt, QStringLiteral("textDidChange"));
    longPage.scroll.clampToInsets();
    // The lower bound of 0 matters when the new text is shorter than the clip, where the
    // difference would be negative.
    EXPECT_EQ(longPage.scroll.clipY(), std::max(longPage.container->scrollableContentHeight() - 800, 0.0));
    EXPECT_EQ(longPage.container->height(), 800);
}

// A family that is not installed must still give a usable font of the asked size. The expected
// values come from that font's own metrics, so the test holds whatever font stands in. With a
// lambda of 19.2, the line is at least 20 + 2 = 22 high and the spacing after it is 6.
TEST(TextStylingService, BaseStyleFromTheFont) {
    const Config config = Config::defaults();
    const auto base =
        TextStylingService::makeBaseFontAndStyle(QStringLiteral("NoSuchFamilyAnywhere"), 16, nullptr, config);
    EXPECT_EQ(base.font.pointSizeF(), 16);
    const QFontMetricsF m(base.font);
    const double lambda = m.ascent() + m.descent() + m.leading();
    EXPECT_EQ(base.style.minLineHeight, std::ceil(lambda) + 2);
    EXPECT_EQ(base.style.spacingAfter, std::ceil(lambda * 0.3));
    ASSERT_EQ(base.style.tabStops.size(), 24u);
    EXPECT_EQ(base.style.tabStops.front(), 27.5);
    // The stops are 27.5 apart, so the 24th is at 660.
    EXPECT_EQ(base.style.tabStops.back(), 24 * 27.5);
}

// The ranges keep the order of their first appearance, and a location of -1 stands for not found.
// Overlaps are not merged, so whatever styles the result has to bear the same text coming twice.
TEST(TextStylingService, NormalizesCandidates) {
    struct Case {
        const char* name;
        std::vector<Range> in, out;
    } cases[] = {
        {"duplicates kept once", {{0, 3}, {5, 2}, {0, 3}}, {{0, 3}, {5, 2}}},
        {"empty and not-found dropped", {{4, 0}, {-1, 3}, {2, 2}}, {{2, 2}}},
        {"overlapping kept", {{0, 4}, {2, 4}}, {{0, 4}, {2, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextStylingService::normalize(c.in), c.out);
    }
}

// The paragraphs start at 0, 6 and 12. A hidden marker has a size below 1, which is how the checks
// tell shown from hidden.
TEST(TextStylingService, RestylesOnlyTheCandidates) {
    ViewStack stack(QStringLiteral("**a**\n**b**\n[l](http://x.y) end"), {600, 400}, Config::defaults(), 0);
    QTextDocument* doc = stack.view->document();
    auto sizeAt = [&](int pos) {
        // A cursor reports the format of the character before it, so the one at pos is read from
        // pos + 1.
        QTextCursor c(doc);
        c.setPosition(pos + 1);
        return c.charFormat().font().pointSizeF();
    };
    // Caret in the first paragraph: its markers show, the others are hidden.
    EXPECT_GT(sizeAt(0), 1);
    EXPECT_LT(sizeAt(6), 1);
    // Moving the caret and restyling only the second paragraph leaves the first as it was.
    stack.restyle({{6, 6}, {6, 6}, {3, 0}}, 6);
    EXPECT_GT(sizeAt(0), 1);
    EXPECT_GT(sizeAt(6), 1);

    // An empty list touches no text.
    stack.restyle({}, -1);
    // The caret was given as none, yet the markers still show: without candidates the caret alone
    // changes nothing.
    EXPECT_GT(sizeAt(6), 1);

    // A link typed over is gone once its paragraph is reset.
    QTextCursor c(doc);
    c.setPosition(12);
    c.setPosition(int(doc->characterCount() - 1), QTextCursor::KeepAnchor);
    c.insertText(QStringLiteral("plain words"));
    // The new text is 11 characters, so the range covers the last paragraph exactly.
    stack.restyle({{12, 11}}, -1);
    for (QTextBlock::iterator it = doc->lastBlock().begin(); !it.atEnd(); ++it)
        EXPECT_FALSE(it.fragment().charFormat().isAnchor());
}

QString formatText(const QTextFormat& format) {
    QStringList keys;
    // The properties come sorted by key, so equal formats give equal text in whatever order they
    // were set.
    const auto props = format.properties();
    for (auto p = props.begin(); p != props.end(); ++p) {
        const QVariant& v = p.value();
        // A value that has no string form is written as its type's name, so two different values
        // of such a type look the same in the dump.
        keys << QStringLiteral("%1=%2").arg(p.key()).arg(v.canConvert<QString>() ? v.toString() : v.typeName());
    }
    return keys.join(u' ');
}

// Every paragraph's and character's format, as text, for comparing documents.
QStringList formatDump(const QTextDocument* doc) {
    QStringList out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        // The two strings are filled in together, so a percent sign inside the first cannot be
        // taken for the second's place.
        out << QStringLiteral("block %1 {%2} {%3}")
                   .arg(b.position())
                   .arg(formatText(b.blockFormat()), formatText(b.charFormat()));
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            // Position and length are part of the text, so a format that begins or ends one
            // character off shows up even if its properties are right.
            out << QStringLiteral("  %1+%2 {%3}").arg(f.position()).arg(f.length()).arg(formatText(f.charFormat()));
        }
    }
    return out;
}

// The restyle writes only what differs from what the document has; the
// outcome must be what styling the whole text afresh gives, for every caret
// and every candidate set, edits in between included.
TEST(TextStylingService, RestylingInPlaceEndsWhereAFreshStyleDoes) {
    const QString text = QStringLiteral(
        "# Title **bold**\n\nSome *it* and `code` with [l](http://x.y) here\n- [ ] task\n- item ==mark==\n\n"
        "> quote *q*\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```\ncode\n```\n\n[[[[ brackets [x\nlast");
    struct Step {
        const char* name;
        std::vector<Range> candidates;
        int64_t caret;
        std::optional<std::pair<int64_t, QString>> insert;
    };
    // The steps run on one document, each starting from the formats the last one left. The text is
    // 172 characters, 174 after the insertion, so {0, 200} and {0, 400} reach past its end and
    // must be borne. {5, 3} starts inside the heading, whose whole paragraph must still come out
    // right.
    const Step steps[] = {
        {"caret in the heading", {{0, 17}}, 10, {}},
        {"caret into the emphasis", {{0, 17}, {18, 48}}, 26, {}},
        {"overlapping candidates", {{18, 48}, {20, 10}, {0, 30}}, 40, {}},
        {"typed into the paragraph", {{18, 49}}, 30, std::pair<int64_t, QString>{30, QStringLiteral("**")}},
        {"no caret", {{0, 200}}, -1, {}},
        {"a paragraph started mid-line", {{5, 3}, {60, 40}}, 62, {}},
        {"caret on the brackets", {{0, 400}}, int64_t(text.size()) - 8, {}},
    };
    ViewStack incremental(text, {600, 400}, Config::defaults(), 0);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.insert) {
            QTextCursor c(incremental.view->document());
            c.setPosition(int(step.insert->first));
            c.insertText(step.insert->second);
        }
        incremental.restyle(step.candidates, step.caret);
        const QString now = incremental.view->document()->toPlainText();
        // Built from the text as it now stands and with the same caret, since both decide the
        // formats. It takes no insertion, so nothing in it can be left over from an earlier step.
        ViewStack fresh(now, {600, 400}, Config::defaults(), step.caret);
        EXPECT_EQ(formatDump(incremental.view->document()), formatDump(fresh.view->document()));
    }
}

// Setting a format, even an equal one, throws the paragraph's layout away:
// on a line of 200,000 characters that cost seconds a keystroke.
TEST(TextStylingService, ARestyleThatChangesNothingWritesNothing) {
    ViewStack stack(QStringLiteral("**a** and [l](http://x.y)\n") + QString(2000, u'[') + QStringLiteral("\nend"),
                    {600, 400}, Config::defaults(), 3);
    int changes = 0;
    // The signal comes for format changes as well as for text edits, so a write that sets an equal
    // format would be counted.
    QObject::connect(stack.view->document(), &QTextDocument::contentsChange, [&](int, int, int) { ++changes; });
    stack.restyle({{0, stack.view->document()->characterCount() - 1}}, 3);
    EXPECT_EQ(changes, 0) << "the same caret: every format already in place";
    // The first paragraph and its line feed are 26 characters, so the caret at 27 is in the line
    // of brackets and the range reaches its first character.
    stack.restyle({{0, 27}}, 27);
    EXPECT_GT(changes, 0) << "the caret left the bold: its markers hide";
    changes = 0;
    // Hands the view its own configuration back. Setting the insets again would otherwise go
    // through the document and lay it all out anew.
    stack.view->setConfiguration(stack.view->configuration());
    EXPECT_EQ(changes, 0) << "the same insets again lay nothing out";
}

// A range past the end gives a null rectangle. The others start at 8, after the hidden markers:
// one stops where the first wrapped line ends, both goes 3 characters into the second, so it keeps
// its top and grows by about a line.
TEST(LayoutBridge, RectanglesOfRanges) {
    ViewStack stack(QStringLiteral("**bold** and a line that wraps because the view is narrow enough"), {200, 400});
    const LayoutBridge& bridge = *stack.bridge;
    EXPECT_EQ(bridge.boundingRect({500, 2}), QRectF());
    EXPECT_LT(bridge.boundingRect({0, 2}).width(), 1.0);  // hidden markers take next to nothing
    const QTextLine first = stack.view->document()->firstBlock().layout()->lineAt(0);
    const int end = first.textLength();
    const QRectF both = bridge.boundingRect({8, end + 3 - 8});
    const QRectF one = bridge.boundingRect({8, end - 8});
    EXPECT_EQ(both.top(), one.top());
    EXPECT_GT(both.height(), 1.5 * one.height());
    EXPECT_GE(both.width(), one.width());
}

// With the same font box the side is 15 when there is width for it and 6 when the width is 5. Zero
// or negative metrics still give 1, so there is no empty or inverted box to draw.
TEST(TaskCheckboxGeometry, SideFromTheFontBox) {
    struct Case {
        double ascent, descent, width, side;
    } cases[] = {{10, 3, 20, 15}, {10, 3, 5, 6}, {0, 0, 100, 1}, {-4, -2, 0, 1}};
    for (const Case& c : cases) EXPECT_EQ(TaskCheckboxGeometry::size(c.ascent, c.descent, c.width), c.side);
}

// A difference of 0.02 in a channel passes and 0.035 does not. The first colour has an alpha of
// 0.1 and still matches, so opacity is not compared. An invalid colour matches nothing here.
TEST(MarkdownTextLayoutFragment, CodeBackgroundToleratesSmallDifferences) {
    const QColor code = QColor::fromRgbF(0.5, 0.5, 0.5);
    EXPECT_TRUE(MarkdownTextLayoutFragment::isCodeBlockBackgroundColor(QColor::fromRgbF(0.52, 0.48, 0.52, 0.1), code));
    EXPECT_FALSE(MarkdownTextLayoutFragment::isCodeBlockBackgroundColor(QColor::fromRgbF(0.5, 0.535, 0.5), code));
    EXPECT_FALSE(MarkdownTextLayoutFragment::isCodeBlockBackgroundColor(QColor(), code));
}

// Pixels of the drawn decorations; light page, dark decorations.
struct Pixels {
    QImage image;
    bool inked(int x, int y) const { return qGray(image.pixel(x, y)) < 235; }
    // The inked columns of row y between x0 and x1.
    std::vector<int> inkedColumns(int y, int x0, int x1) const {
        // Filled from left to right, so front and back are the outer edges of what is drawn.
        std::vector<int> xs;
        for (int x = x0; x < x1; ++x)
            if (inked(x, y)) xs.push_back(x);
        return xs;
    }
};

double lineMiddle(ViewStack& s, int pos) {
    const QRectF r = s.bridge->boundingRect({pos, 1});
    // The callers use this as a row of the grabbed image, which works because they leave the page
    // unscrolled.
    return r.center().y();
}

TEST(MarkdownTextLayoutFragment, QuoteBarsByDepth) {
    ViewStack stack(QStringLiteral("> > > deep"), {600, 300});
    const Pixels px{stack.image()};
    const int y = int(lineMiddle(stack, 8));
    // 3-point bars at 4.5, 22.5 and 40.5: columns 5-6, 23-24 and 41-42 full, nothing between.
    for (int x : {5, 6, 23, 24, 41, 42}) EXPECT_TRUE(px.inked(x, y)) << x;
    // A bar from 4.5 to 7.5 covers columns 4 and 7 by half, so neither list names them; the same
    // goes for the edges of the other two, each 18 points further on.
    for (int x : {0, 2, 9, 14, 20, 27, 33, 38, 45}) EXPECT_FALSE(px.inked(x, y)) << x;
}

TEST(MarkdownTextLayoutFragment, CodeBandsAndRulesSpanTheContainer) {
    Config config = Config::defaults();
    config.services.syntaxHighlighter = std::make_shared<CodeBackground>(QColor(0x20, 0x40, 0x80));
    // Offset 4 is the start of the code line and 19 the start of the rule, the two places measured
    // below.
    ViewStack stack(QStringLiteral("```\nlet x = 1\n```\n\n---\n"), {600, 400}, config);
    const QImage image = stack.image();
    const int codeY = int(lineMiddle(stack, 4));
    for (int x : {0, 300, 599}) EXPECT_EQ(image.pixel(x, codeY), qRgb(0x20, 0x40, 0x80)) << x;
    // One rule line across the page, centred on its line.
    const int ruleY = int(std::floor(lineMiddle(stack, 19)));
    int rows = 0;
    for (int y = ruleY - 6; y <= ruleY + 6; ++y) rows += qGray(image.pixel(300, y)) < 250 ? 1 : 0;
    EXPECT_EQ(rows, 1);
    // Two rows of white page add up to 510, so a sum below 500 means ink in one of them. This
    // allows for the rule falling on either row at the edges.
    for (int x : {0, 599}) EXPECT_LT(qGray(image.pixel(x, ruleY)) + qGray(image.pixel(x, ruleY + 1)), 500) << x;

    // A selection leaves its stretch of the band unpainted.
    QTextCursor sel(stack.view->document());
    sel.setPosition(4);
    sel.setPosition(7, QTextCursor::KeepAnchor);
    stack.view->setTextCursor(sel);
    // The middle one of the three selected characters, so the sampled point is clear of the
    // selection's edges. The point at 400 lies to the right of the code text and still belongs to
    // the band.
    const QRectF hole = stack.bridge->boundingRect({5, 1});
    const QImage selected = stack.image();
    EXPECT_NE(selected.pixel(int(hole.center().x()), codeY), qRgb(0x20, 0x40, 0x80));
    EXPECT_EQ(selected.pixel(400, codeY), qRgb(0x20, 0x40, 0x80));
}

TEST(MarkdownTextLayoutFragment, CodeBandStopsAboveTheEmptyLastLine) {
    Config config = Config::defaults();
    config.services.syntaxHighlighter = std::make_shared<CodeBackground>(QColor(0x20, 0x40, 0x80));
    ViewStack stack(QStringLiteral("```\ncode\n```\n"), {600, 400}, config);
    // The final line feed makes one more paragraph that is outside the fences. It is empty, so its
    // middle shows either the page or a band drawn too far.
    const QTextBlock last = stack.view->document()->lastBlock();
    const QRectF r = stack.view->document()->documentLayout()->blockBoundingRect(last);
    EXPECT_NE(stack.image().pixel(300, int(r.center().y())), qRgb(0x20, 0x40, 0x80));
}

TEST(MarkdownTextLayoutFragment, TaskBoxLeftOfItsTextUnlessSelected) {
    ViewStack stack(QStringLiteral("- [ ] a"), {600, 300});
    const QRectF brackets = stack.bridge->boundingRect({2, 3});
    const int y = int(brackets.center().y());
    const Pixels px{stack.image()};
    // The brackets are at offsets 2 to 4. The search ends at their left edge, so the task's own
    // letter cannot be taken for part of the box.
    const std::vector<int> ink = px.inkedColumns(y, 0, int(brackets.left()));
    ASSERT_FALSE(ink.empty());
    EXPECT_LE(ink.back(), int(brackets.left()) - 2);
    const double side = TaskCheckboxGeometry::size(stack.view->baseFont);
    // Soft edges can add or lose a column on each side, hence the allowance of 2.
    EXPECT_NEAR(ink.back() - ink.front() + 1, side, 2);

    QTextCursor sel(stack.view->document());
    sel.setPosition(0);
    // All 7 characters are selected, brackets included; the columns inked before are then read
    // again in the new image.
    sel.setPosition(7, QTextCursor::KeepAnchor);
    stack.view->setTextCursor(sel);
    const QImage selected = stack.image();
    const QColor highlight = stack.view->palette().color(QPalette::Highlight);
    // Only the selection's soft edge may be neither page nor highlight.
    int boxPixels = 0;
    for (int x : ink) {
        const QRgb p = selected.pixel(x, y);
        boxPixels += qGray(p) >= 235 || QColor(p) == highlight ? 0 : 1;
    }
    EXPECT_LE(boxPixels, 1);
}

TEST(MarkdownTextLayoutFragment, DecoratedParagraphsClaimTheContainerWidth) {
    Config config = Config::defaults();
    config.textInsets.horizontal = 10;
    // The empty lines are paragraphs too, so the rule, the quote and the task are blocks 2, 4 and
    // 6.
    ViewStack stack(QStringLiteral("plain words\n\n---\n\n> quote\n\n- [ ] task"), {600, 400}, config);
    const FragmentDrawContext ctx = stack.view->drawContext();
    struct Case {
        const char* name;
        int block;
        bool full;
    } cases[] = {{"plain", 0, false}, {"rule", 2, true}, {"quote", 4, true}, {"task", 6, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QTextBlock b = stack.view->document()->findBlockByNumber(c.block);
        const QRectF own = stack.view->document()->documentLayout()->blockBoundingRect(b);
        const QRectF surface = MarkdownTextLayoutFragment(b).renderingSurfaceBounds(ctx);
        EXPECT_EQ(surface.top(), own.top());
        EXPECT_EQ(surface.height(), own.height());
        if (c.full) {
            EXPECT_EQ(surface.left(), 10);
            // The container's 600 less an inset of 10 on each side. Top and height stay the
            // paragraph's own: only the width is claimed.
            EXPECT_EQ(surface.width(), 580);
        } else {
            EXPECT_EQ(surface, own);
        }
    }
}

TEST(MarkdownTextLayoutFragment, BlockPicturesBelowTheLastLinesCountPastEightPoints) {
    struct Case {
        const char* name;
        double below;
        bool sideways, grows;
    } cases[] = {
        {"8 points below", 8, false, false},
        {"9 points below", 9, false, true},
        {"in a sideways-scrolling block", 40, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewStack stack(QStringLiteral("words\n\nx"), {600, 400});
        NativeTextView& v = *stack.view;
        const double before = v.measuredBaseContentHeight(v.lineHeight(), true);
        const QTextBlock last = v.document()->lastBlock();
        const QRectF frame = v.document()->documentLayout()->blockBoundingRect(last);
        const double lineTop = frame.top() + last.layout()->lineAt(0).y();
        // A picture from the line's top down to `below` points under the paragraph.
        const double height = frame.bottom() + c.below - lineTop;
        QTextCharFormat f;
        f.setProperty(textformat::pictureProperty, QVariant::fromValue(Picture(QSizeF(40, height), [](QPainter&) {})));
        f.setProperty(textformat::pictureBoundsProperty, QRectF(0, 0, 40, height));
        f.setProperty(textformat::pictureIsBlockProperty, true);
        f.setProperty(textformat::pictureBlockOffsetYProperty, 0.0);
        if (c.sideways) f.setProperty(textformat::scrollableNaturalWidthProperty, 900.0);
        QTextCursor anchor(v.document());
        anchor.setPosition(last.position());
        anchor.setPosition(last.position() + 1, QTextCursor::KeepAnchor);
        // Merged, not set, so the character keeps its font and the line its height; otherwise the
        // frame measured above would no longer hold.
        anchor.mergeCharFormat(f);

        const QRectF surface = MarkdownTextLayoutFragment(last).renderingSurfaceBounds(v.drawContext());
        // The drawing surface takes in each overhang of a block that does not scroll sideways, the
        // 8 points included. The 8-point limit applies to the page height alone.
        EXPECT_DOUBLE_EQ(surface.bottom(), c.sideways ? frame.bottom() : frame.bottom() + c.below);
        const double after = v.measuredBaseContentHeight(v.lineHeight(), true);
        if (c.grows)
            EXPECT_EQ(after, std::ceil(frame.bottom() + c.below + v.configuration().textInsets.vertical));
        else
            EXPECT_EQ(after, before);
    }
}

TEST(ClampedScrollView, GrowingWithTheContentLeavesWheelsToTheHost) {
    Config config = Config::defaults();
    config.heightBehavior = Config::HeightBehavior::fitsContent;
    ViewStack stack(lines(100), {600, 300}, config);
    // The constructor hands the configuration to the text view, so the scroll view's own flag is
    // set here directly.
    stack.scroll.fitsContent = true;
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(stack.scroll.viewport(), &wheel);
    // Qt passes a wheel event that was not accepted on to the parent widget, which is how a
    // surrounding page gets to scroll.
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_EQ(stack.scroll.clipY(), 0);
    EXPECT_EQ(stack.scroll.sizeHint().height(), int(std::ceil(stack.container->scrollableContentHeight())));
}

TEST(CodeBlockButton, CopiesOnceAndShowsTheLanguage) {
    QWidget host;
    host.resize(400, 200);
    int copies = 0;
    const CodeBlockSelection withLanguage{.id = 3, .rect = {10, 20, 300, 100}, .language = "swift", .code = "x"};
    auto* button = new CodeBlockButton(
        withLanguage, 8, 8, [&] { ++copies; }, &host);
    // Has no parent and no callback, and is not clicked; it serves to compare the label's width
    // without a language.
    const CodeBlockButton bare({.id = 4, .rect = {10, 20, 300, 100}, .code = "x"}, 8, 8, {});
    host.show();
    QApplication::processEvents();
    EXPECT_EQ(button->geometry(), QRect(10, 20, 300, 100));
    EXPECT_GT(button->labelRect().width(), bare.labelRect().width());
    // The label's rectangle is in the button's own coordinates, so its right edge is at 300 - 8 =
    // 292 and does not include the button's x of 10.
    EXPECT_NEAR(button->labelRect().right(), 300 - 8, 0.01);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->labelRect().center().toPoint());
    EXPECT_EQ(copies, 1);
    // Within the button, which covers the whole code block, but away from the label: such a click
    // must not copy.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 90));
    EXPECT_EQ(copies, 1);
}

TEST(TextStylingService, TablesBecomeDrawnPicturesAwayFromTheCaret) {
    const QString text = QStringLiteral("Before.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nAfter.\n");
    const int anchor = int(text.indexOf(u'|'));
    const auto pictureAt = [](QTextDocument* doc, int pos) {
        QTextCursor c(doc);
        c.setPosition(pos + 1);
        return c.charFormat().property(textformat::pictureProperty);
    };
    // No caret is given, so the table is not being edited and its source gives way to the picture.
    ViewStack away(text);
    QTextDocument* doc = away.view->document();
    ASSERT_TRUE(pictureAt(doc, anchor).canConvert<Picture>());
    const Picture picture = pictureAt(doc, anchor).value<Picture>();
    // The anchor line holds the whole picture; the other table lines shrink.
    const QTextBlock first = doc->findBlock(anchor);
    EXPECT_EQ(first.blockFormat().lineHeight(), picture.size().height());
    EXPECT_EQ(first.next().blockFormat().lineHeight(), 1);
    // Drawn: the grid's header band shows where the table's source was.
    const QImage shot = away.image();
    const QRectF where = away.bridge->boundingRect({anchor, 1});
    // The picture ends at the bottom of its anchor character, so its top is its height above that.
    // Four points in from there lies within the header band.
    const QPoint inBand = away.view->mapTo(&away.scroll, QPoint(4, int(where.bottom() - picture.size().height() + 4)));
    // The pixel near the lower right corner stands for the bare page.
    EXPECT_NE(shot.pixel(inBand), shot.pixel(shot.width() - 2, shot.height() - 2));

    // A caret two characters into the table takes the picture away, so that the source can be seen
    // and edited.
    ViewStack editing(text, {600, 400}, Config::defaults(), anchor + 2);
    EXPECT_FALSE(pictureAt(editing.view->document(), anchor).isValid());
}

}  // namespace
}  // namespace quillset::test
