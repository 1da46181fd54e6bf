// The tree's shared pieces: elapsed texts, ring levels, theme colours,
// chips and the glyph outlines.
#include <chrono>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/AgentTree/LucideIcon.h"
#include "Tarnwick/UI/AgentTree/TreeAnimations.h"
#include "Tarnwick/UI/AgentTree/TreeChip.h"
#include "Tarnwick/UI/AgentTree/TreeHeaderBadge.h"
#include "Tarnwick/UI/AgentTree/TreeStyle.h"
#include "TreeTheme.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Hours appear from 3600 s on, and there is no unit above them: 90061 s is 25 × 3600 + 61, so
// "25:01:01". Fractions of a second are dropped, not rounded, so 1999 ms reads "0:01".
TEST(TreeStyleTest, ElapsedTexts) {
    const Clock::time_point start{std::chrono::seconds(1'765'000'000)};
    struct Case {
        std::chrono::milliseconds after;
        const char* text;
    } cases[] = {{59s, "0:59"},        {61s, "1:01"}, {3599s, "59:59"}, {3600s, "1:00:00"}, {3725s, "1:02:05"},
                 {90061s, "25:01:01"}, {-5s, "0:-5"}, {1999ms, "0:01"}, {0s, "0:00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TreeStyle::fmtElapsed(start, start + c.after), c.text);
        // Without an end, the end is now.
        EXPECT_EQ(TreeStyle::fmtElapsed(start, std::nullopt, start + c.after), c.text);
    }
}

TEST(TreeStyleTest, RingLevels) {
    const Clock::time_point now{std::chrono::seconds(1'765'000'000)};
    struct Case {
        const char* name;
        std::vector<Clock::time_point> arrivals;
        double level;
        // Not the same as a level above 0: an arrival still ahead of now has level 0 but keeps the
        // ring active.
        bool active;
    } cases[] = {
        {"none", {}, 0, false},
        {"0.25 s ago", {now - 250ms}, 0.5, true},
        {"0.6 s ago", {now - 600ms}, 0, false},
        {"1 s ahead", {now + 1s}, 0, true},
        {"0.1 and 0.3 s ago", {now - 100ms, now - 300ms}, 0.8, true},
        {"just now", {now}, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(ReceiveRing::level(c.arrivals, now), c.level, 1e-9);
        EXPECT_EQ(ReceiveRing::active(c.arrivals, now), c.active);
    }
}

TEST(TreeStyleTest, DotPulsesBetweenItsBounds) {
    // Each starts at the opposite end, so the samples have to move both to reach the bounds below.
    double low = 1, high = 0;
    for (double t = 0; t < 2; t += 0.01) {
        low = std::min(low, PulsingDot::opacity(t));
        high = std::max(high, PulsingDot::opacity(t));
    }
    EXPECT_NEAR(low, 0.35, 1e-3);
    EXPECT_NEAR(high, 1.0, 1e-3);
    // The wall clock sets the phase: 2001-01-01 is t = 0.
    EXPECT_NEAR(PulsingDot::referenceSeconds(Clock::time_point{std::chrono::seconds(978307200)}), 0, 1e-9);
}

// The colour functions follow the shared theme, so the same calls give different results in the
// two blocks. Each block ends its ThemeScope, which restores the earlier theme before the next one
// is set.
TEST(TreeStyleTest, ThemeColours) {
    {
        ThemeScope light(true);
        EXPECT_EQ(TreeStyle::well(), QColor(236, 236, 239));
        const QColor blue = TreeStyle::onLight(TreeStyle::blue());
        EXPECT_NEAR(blue.red(), 7, 1);
        EXPECT_NEAR(blue.green(), 87, 1);
        EXPECT_NEAR(blue.blue(), 168, 1);
        // In the light theme the first argument is the opacity of black: 0.55 × 255 = 140.25, so
        // alpha 140.
        EXPECT_EQ(TreeStyle::ink(0.55, 0.62).rgba(), QColor(0, 0, 0, 140).rgba());
    }
    {
        ThemeScope dark(false);
        EXPECT_EQ(TreeStyle::well(), QColor(19, 19, 21));
        // In the dark theme onLight returns its argument unchanged.
        EXPECT_EQ(TreeStyle::onLight(TreeStyle::blue()), TreeStyle::blue());
        // rgb() ignores the alpha, so only the switch from black to white is checked here.
        EXPECT_EQ(TreeStyle::ink(0.55, 0.62).rgb(), QColor(255, 255, 255).rgb());
    }
}

TEST(TreeStyleTest, ChipTextIsLightenedInOklab) {
    // White stays white, black goes to a mid grey; a colour moves toward white
    // without changing its hue order.
    EXPECT_EQ(TreeChip::textColor(QColor(255, 255, 255)).rgb(), QColor(255, 255, 255).rgb());
    const QColor grey = TreeChip::textColor(QColor(0, 0, 0));
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_NEAR(grey.red(), 72, 2);  // OKLab L 0.4 is sRGB ≈ 72, not the 102 of a plain sRGB mix
    // Red must rise toward white, yet green has to stay the largest channel, or the chip would no
    // longer read as green.
    const QColor green = TreeChip::textColor(TreeStyle::green());
    EXPECT_GT(green.red(), TreeStyle::green().red());
    EXPECT_GT(green.green(), green.red());
    EXPECT_GT(green.green(), green.blue());
}

TEST(TreeStyleTest, ChipMarks) {
    // All three chips carry the same text, so subtracting the plain width leaves only the mark and
    // its gap: 10 + 5 for the check, 6 + 5 for the dot.
    const auto plain = treeChip({"Waiting", Qt::gray, Qt::transparent, ChipKind::plain});
    const auto check = treeChip({"Waiting", Qt::gray, Qt::transparent, ChipKind::check});
    const auto dot = treeChip({"Waiting", Qt::gray, Qt::transparent, ChipKind::dot});
    EXPECT_DOUBLE_EQ(plain.size.width(), plain.textWidth + 18);
    // The check stands 5 points left of the text; the dot likewise.
    EXPECT_DOUBLE_EQ(check.size.width() - plain.size.width(), 10 + 5);
    EXPECT_DOUBLE_EQ(dot.size.width() - plain.size.width(), 6 + 5);
    // A long text is never cut.
    const std::string longText(200, 'x');
    const auto wide = treeChip({longText, Qt::gray, Qt::transparent, ChipKind::plain});
    EXPECT_DOUBLE_EQ(wide.size.width(), wide.textWidth + 18);
    // The width check above would also hold if both numbers came from a shortened text; a floor of
    // 600 for 200 letters rules that out.
    EXPECT_GT(wide.size.width(), 600);
}

TEST(TreeStyleTest, PresentationChips) {
    // The expected texts are English, so the language is fixed before any chip is made.
    L10n::shared().apply("en", false);
    using namespace TreeStyle;
    struct Case {
        // Words match exactly, including case: "Thinking" with a capital is not "thinking" and
        // ends up as "Waiting", like an absent word.
        std::optional<std::string> word;
        const char* text;
        // ink() depends on the current theme. The table and the chips are made under the same one,
        // so the comparison holds in light and dark alike.
        QColor color;
        ChipKind kind;
    } cases[] = {
        {"thinking", "Thinking", purple(), ChipKind::dot},
        {"running", "Running", blue(), ChipKind::dot},
        {"stalled", "Stalled", orange(), ChipKind::dot},
        {"peerwait", "Peer wait", peerwait(), ChipKind::dot},
        {"approval", "Approval", orange(), ChipKind::dot},
        {"input", "Input", cyan(), ChipKind::plain},
        {"failed", "Failed", red(), ChipKind::plain},
        {"done", "Done", green(), ChipKind::check},
        {"background", "Waiting", ink(0.55, 0.62), ChipKind::plain},
        {"inactive", "Waiting", ink(0.55, 0.62), ChipKind::plain},
        {std::nullopt, "Waiting", ink(0.55, 0.62), ChipKind::plain},
        {"Thinking", "Waiting", ink(0.55, 0.62), ChipKind::plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word.value_or("(absent)"));
        const ChipValues chip = presentationChip(c.word);
        EXPECT_EQ(chip.text, c.text);
        EXPECT_EQ(chip.color, c.color);
        EXPECT_EQ(chip.kind, c.kind);
    }
}

// The first argument says whether the session has ended, the second whether the theme is light. As
// the theme is passed in, no ThemeScope is needed.
TEST(TreeStyleTest, HeaderBadge) {
    L10n::shared().apply("en", false);
    const ChipValues ended = TreeHeaderBadge::chipFor(true, true);
    EXPECT_EQ(ended.text, "Ended");
    EXPECT_EQ(ended.kind, ChipKind::plain);
    // Alpha 97 is 0.38 of 255 on black; the dark variant below uses 102, which is 0.4, on white.
    EXPECT_EQ(ended.color.rgba(), QColor(0, 0, 0, 97).rgba());
    EXPECT_EQ(TreeHeaderBadge::chipFor(true, false).color.rgba(), QColor(255, 255, 255, 102).rgba());
    const ChipValues live = TreeHeaderBadge::chipFor(false, true);
    EXPECT_EQ(live.text, "Live");
    EXPECT_EQ(live.kind, ChipKind::dot);
    EXPECT_EQ(live.color, TreeStyle::green());
}

TEST(LucideIconTest, StrokeScalesWithSize) {
    // The stroke is 2 on a grid of 24, scaled with the icon: 15 × 2 / 24 = 1.25.
    EXPECT_DOUBLE_EQ(LucideIcon::lineWidth(15), 1.25);
    EXPECT_DOUBLE_EQ(LucideIcon::lineWidth(24), 2);
}

TEST(LucideIconTest, PathsMapTheGrid) {
    // A 48 wide box doubles the 24 grid and then shifts by its origin: grid point (5, 12) becomes
    // (10 + 5 × 2, 20 + 12 × 2) = (20, 44), and (19, 12) becomes (48, 44).
    const QPainterPath minus = LucideIcon::path(LucideIcon::Glyph::minus, QRectF(10, 20, 48, 48));
    ASSERT_EQ(minus.elementCount(), 2);
    EXPECT_EQ(QPointF(minus.elementAt(0)), QPointF(20, 44));
    EXPECT_EQ(QPointF(minus.elementAt(1)), QPointF(48, 44));
    // At 24 the path is the grid itself.
    const QPainterPath check = LucideIcon::path(LucideIcon::Glyph::check, QRectF(0, 0, 24, 24));
    // One move and two lines, so the check is a single open stroke. The count is asserted first
    // because elementAt needs a valid index.
    ASSERT_EQ(check.elementCount(), 3);
    EXPECT_EQ(QPointF(check.elementAt(0)), QPointF(20, 6));
    EXPECT_EQ(QPointF(check.elementAt(1)), QPointF(9, 17));
    EXPECT_EQ(QPointF(check.elementAt(2)), QPointF(4, 12));
    // Only the width scales: 48 × 24 draws at 2 and overflows the height.
    const QPainterPath plus = LucideIcon::path(LucideIcon::Glyph::plus, QRectF(0, 0, 48, 24));
    // At scale 2 the grid range 5 to 19 becomes 10 to 38 on both axes, which passes the box's
    // height of 24.
    EXPECT_EQ(plus.boundingRect(), QRectF(10, 10, 28, 28));
}

TEST(LucideIconTest, EveryGlyphIsStrokedNeverFilled) {
    // Relies on the glyphs being numbered from 0 without gaps and on message being the last; a
    // glyph added after it would not be visited.
    for (int g = 0; g <= static_cast<int>(LucideIcon::Glyph::message); ++g) {
        const auto glyph = static_cast<LucideIcon::Glyph>(g);
        SCOPED_TRACE(std::string(LucideIcon::name(glyph)));
        // name and named must undo each other for each glyph, so two glyphs cannot share a name.
        EXPECT_EQ(LucideIcon::named(LucideIcon::name(glyph)), glyph);
        EXPECT_FALSE(LucideIcon::path(glyph, QRectF(0, 0, 24, 24)).isEmpty());
    }
    // The insides of closed outlines stay clear at 96 px: the user's head,
    // the branch's circles, the message bubble and the tag's body.
    struct Probe {
        LucideIcon::Glyph glyph;
        // In units of the 24 grid. The image is 96 wide, so a probe is multiplied by 4: (12, 7) is
        // read at pixel (48, 28).
        QPointF grid;
    } probes[] = {{LucideIcon::Glyph::user, {12, 7}},     {LucideIcon::Glyph::gitBranch, {18, 6}},
                  {LucideIcon::Glyph::message, {12, 10}}, {LucideIcon::Glyph::tag, {12, 12}},
                  {LucideIcon::Glyph::plug, {12, 12}},    {LucideIcon::Glyph::bot, {12, 17}}};
    for (const auto& p : probes) {
        SCOPED_TRACE(std::string(LucideIcon::name(p.glyph)));
        QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The enclosing block ends the painter before the image is read.
            QPainter painter(&image);
            // The point is the icon's centre, which here is the middle of the image.
            LucideIcon{p.glyph, 96, Qt::black}.paint(painter, QPointF(48, 48));
        }
        EXPECT_EQ(image.pixelColor((p.grid * 4).toPoint()).alpha(), 0);
        // ...while the outline itself is drawn.
        int inked = 0;
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x) inked += image.pixelColor(x, y).alpha() > 0;
        // Without this, an icon that painted nothing would pass the probe above.
        EXPECT_GT(inked, 100);
    }
}

}  // namespace
}  // namespace tarnwick
