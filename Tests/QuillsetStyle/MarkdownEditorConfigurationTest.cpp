/*
 * Pins down the values and small rules of the editor configuration. Heading look-ups run through a
 * table of levels against three styles, the scroller rule is tried on chosen pairs of height
 * behaviour and policy, and the defaults are read field by field. The last test then alters its
 * own copy and fetches the defaults again, so a shared mutable default would show up.
 */
#include <gtest/gtest.h>

#include "Quillset/Style/MarkdownEditorConfiguration.h"

using namespace quillset;
using Config = MarkdownEditorConfiguration;

namespace {

// Levels count from 1 and are clamped to the array: level 9 reads the last entry, 0.67, while 0
// and -3 read the first, 2.0. With no entries the multiplier falls back to 1.0 and the spacing to
// 0.0.
TEST(MarkdownEditorConfigurationTest, HeadingLookUps) {
    const Config::HeadingStyle standard;
    const Config::HeadingStyle three{.fontMultipliers = {3, 2, 1.5}, .topSpacingEm = {0.5, 0.4, 0.3}};
    const Config::HeadingStyle empty{.fontMultipliers = {}, .topSpacingEm = {}};
    struct Case {
        const char* name;
        // Held by reference, so the three styles above must outlive the table.
        const Config::HeadingStyle& style;
        int64_t level;
        double multiplier, spacing;
    } cases[] = {
        {"level 1", standard, 1, 2.0, 0.35},    {"level 3", standard, 3, 1.17, 0.25},
        {"level 6", standard, 6, 0.67, 0.1},    {"past the array", standard, 9, 0.67, 0.1},
        {"level 0", standard, 0, 2.0, 0.35},    {"negative level", standard, -3, 2.0, 0.35},
        {"three: level 3", three, 3, 1.5, 0.3}, {"three: level 6", three, 6, 1.5, 0.3},
        {"empty arrays", empty, 2, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(c.style.fontMultiplierFor(c.level), c.multiplier);
        EXPECT_DOUBLE_EQ(c.style.topSpacingEmFor(c.level), c.spacing);
    }
}

TEST(MarkdownEditorConfigurationTest, VerticalScrollerRule) {
    using HB = Config::HeightBehavior;
    using SP = Config::ScrollersPolicy;
    // Height behaviour decides first: a view that fits its content gets no vertical scroller even
    // when the policy asks for both.
    EXPECT_FALSE(Config::wantsVerticalScroller(HB::fitsContent, SP::both()));
    EXPECT_FALSE(Config::wantsVerticalScroller(HB::scrolls, SP::hidden()));
    EXPECT_TRUE(Config::wantsVerticalScroller(HB::scrolls, SP::defaults()));
    const SP always = SP::alwaysVisible();
    EXPECT_TRUE(always.hasVerticalScroller && !always.hasHorizontalScroller && !always.autohidesScrollers);
}

TEST(MarkdownEditorConfigurationTest, Defaults) {
    Config c = Config::defaults();
    EXPECT_FALSE(c.readingWidth);
    EXPECT_EQ(c.heightBehavior, Config::HeightBehavior::scrolls);
    EXPECT_FALSE(c.rawSourceMode);
    EXPECT_TRUE(c.scrollers.hasVerticalScroller && !c.scrollers.hasHorizontalScroller &&
                c.scrollers.autohidesScrollers);
    EXPECT_TRUE(c.spellChecking.continuousSpellChecking && c.spellChecking.grammarChecking &&
                c.spellChecking.automaticSpellingCorrection);
    EXPECT_EQ(c.safeAreaInsets.top + c.safeAreaInsets.leading + c.safeAreaInsets.trailing + c.safeAreaInsets.bottom, 0);
    EXPECT_EQ(c.textInsets.horizontal + c.textInsets.vertical, 0);
    EXPECT_DOUBLE_EQ(c.markers.hiddenMarkerFontSize, 0.1);
    EXPECT_EQ(c.theme.highlightColor.alpha(), 102);  // orange at 0.4
    // Stops the test on a null hook, since the next check dereferences the highlighter.
    ASSERT_TRUE(c.services.wikiLinks && c.services.images && c.services.syntaxHighlighter && c.services.latex);
    EXPECT_EQ(c.services.syntaxHighlighter->backgroundColor().alpha(), 0);

    // A copy is a value: changing it leaves the defaults alone.
    c.headings.fontMultipliers[0] = 9;
    c.theme.link = Qt::red;
    const Config again = Config::defaults();
    EXPECT_DOUBLE_EQ(again.headings.fontMultipliers[0], 2.0);
    EXPECT_NE(again.theme.link, QColor(Qt::red));
}

}  // namespace
