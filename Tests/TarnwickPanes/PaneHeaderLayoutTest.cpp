// A pane header's title and subtitle over widths: they never overlap each
// other or the controls at either edge, the title keeps the header's centre
// and gives way last, the subtitle is cut in its middle.
#include <gtest/gtest.h>

#include "Tarnwick/Core/Panes/PaneHeaderLayout.h"

namespace tarnwick::panes {
namespace {

// Texts keep headerTextGap, 8 px here, from each other and from the buttons. At 300 px an 80 px
// title sits at (300 - 80) / 2 = 110, so the subtitle may run from 22 to 102, which is 80 px.
TEST(PaneHeaderLayoutTest, TextsShareTheHeaderWithoutOverlapping) {
    struct Case {
        const char* name;
        HeaderLayoutInput in;
        // Each pair is a start and a width, title first. A long title grows evenly around the
        // centre until the nearer side stops it: with buttons at 240 it may reach 232, 82 from the
        // centre at 150, giving 68 and a width of 164. With the badge at 120 only 30 px are free
        // on the left, so the title is 60 wide.
        HeaderLayout expected;
    } cases[] = {
        {"wide: both whole, title centred",
         {.headerWidth = 800, .leading = 22, .trailing = 740, .titleWidth = 100, .subtitleWidth = 200},
         {{350, 100}, {22, 200}}},
        {"300 px: the subtitle is cut to the room left of the title",
         {.headerWidth = 300, .leading = 22, .trailing = 240, .titleWidth = 80, .subtitleWidth = 200},
         {{110, 80}, {22, 80}}},
        {"300 px, long title: cut where the buttons side runs out, the subtitle gives way",
         {.headerWidth = 300, .leading = 22, .trailing = 240, .titleWidth = 400, .subtitleWidth = 200},
         {{68, 164}, {22, 38}}},
        {"too little room for a cut subtitle: dropped, not shown as a lone ellipsis",
         {.headerWidth = 300, .leading = 40, .trailing = 240, .titleWidth = 200, .subtitleWidth = 200},
         {{68, 164}, {40, 0}}},
        {"a short subtitle that fits whole in a small gap stays",
         {.headerWidth = 300, .leading = 40, .trailing = 240, .titleWidth = 190, .subtitleWidth = 20},
         {{68, 164}, {40, 20}}},
        {"a wide agent badge at the leading edge narrows the title on both sides",
         {.headerWidth = 300, .leading = 120, .trailing = 240, .titleWidth = 200, .subtitleWidth = 50},
         {{120, 60}, {120, 0}}},
        {"no title: the subtitle runs up to the buttons",
         {.headerWidth = 300, .leading = 22, .trailing = 240, .titleWidth = 0, .subtitleWidth = 500},
         {{150, 0}, {22, 210}}},
        {"no room at all (buttons past the centre)",
         {.headerWidth = 100, .leading = 22, .trailing = 40, .titleWidth = 50, .subtitleWidth = 50},
         {{50, 0}, {22, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HeaderLayout got = layoutHeader(c.in);
        EXPECT_EQ(got, c.expected) << "title " << got.title.x << "+" << got.title.width << " subtitle "
                                   << got.subtitle.x << "+" << got.subtitle.width;
        // This holds for a dropped subtitle too, since its start stays at the leading edge.
        EXPECT_LE(got.subtitle.x + got.subtitle.width, c.in.trailing - headerTextGap)
            << "subtitle clear of the buttons";
        // A title without room keeps the centre as its position, which may lie beyond the buttons:
        // in the last case it is at 50 while the limit is 32. Only a visible title is checked.
        if (got.title.width > 0) {
            EXPECT_LE(got.title.x + got.title.width, c.in.trailing - headerTextGap) << "clear of the buttons";
            if (got.subtitle.width > 0)
                EXPECT_LE(got.subtitle.x + got.subtitle.width, got.title.x - headerTextGap) << "clear of the title";
        }
    }
}

TEST(PaneHeaderLayoutTest, SubtitleIsCutInItsMiddle) {
    // Every character 1 px wide.
    const TextMeasure measure = [](std::u32string_view t) { return static_cast<int>(t.size()); };
    const std::u32string sub = U"~/src/app \u00B7 \uFFFC\u2009main* \u21912";
    // At 21 px the ellipsis needs a place of its own, so two characters go and ten stay on either
    // side. At 9 px four are kept on each side of it.
    struct Case {
        const char* name;
        int width;
        std::u32string expected;
    } cases[] = {
        {"fits", 100, sub},
        {"exactly fits", static_cast<int>(sub.size()), sub},
        {"one short: the ellipsis takes the middle's place", static_cast<int>(sub.size()) - 1,
         U"~/src/app \u2026\uFFFC\u2009main* \u21912"},
        {"folder start and branch end kept", 9, U"~/sr\u2026* \u21912"},
        {"only the ellipsis fits", 1, U"\u2026"},
        {"nothing fits", 0, U""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u32string got = elideMiddle(sub, c.width, measure);
        EXPECT_TRUE(got == c.expected);
        EXPECT_LE(measure(got), std::max(c.width, 0));
    }
}

}  // namespace
}  // namespace tarnwick::panes
