// The node card's layout (widths, elision, the dismiss button, hit tests)
// and its paint in light and dark themes.
#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "Tarnwick/UI/AgentTree/NodeCard.h"
#include "Tarnwick/UI/AgentTree/TreeStyle.h"
#include "TreeTheme.h"

namespace tarnwick {
namespace {

// The kicker, meta and chip are fixed and short, so in these tests the title decides the width.
// The colours are read from the current theme, so set the theme before calling this.
CardFace face(std::string title, bool dismissible = false) {
    CardFace f;
    f.icon = CardIcon::glyphIcon(LucideIcon::Glyph::terminal, Qt::gray);
    f.tileBackground = QColor(0, 0, 0, 26);
    f.kicker = "SHELL";
    f.title = std::move(title);
    f.meta = "PID 12 \xC2\xB7 0:07";
    f.chip = {"Running", TreeStyle::blue(), TreeStyle::withAlpha(TreeStyle::blue(), 0.16), ChipKind::dot};
    f.dismissible = dismissible;
    return f;
}

// The content is held between 302 and 460 wide, with a margin of 14 on each side. "ls" falls below
// the minimum and gives 302 + 28 = 330; 300 letters hit the maximum and give 460 + 28 = 488.
TEST(NodeCardTest, WidthFollowsTheTextsWithinBounds) {
    struct Case {
        const char* name;
        std::string title;
        double width;
        bool elided;
    } cases[] = {
        {"short", "ls", 330, false},
        {"very long", std::string(300, 'w'), 488, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto l = nodeCard(face(c.title));
        EXPECT_DOUBLE_EQ(l.size.width(), c.width);
        EXPECT_EQ(l.title.elided, c.elided);
        EXPECT_EQ(l.title.text.endsWith(QChar(0x2026)), c.elided);
        EXPECT_FALSE(l.kicker.elided);
        EXPECT_FALSE(l.meta.elided);
        EXPECT_LE(l.title.rect.right(), 14 + 460 + 0.01);
    }
    // In between, the card is exactly as wide as its widest line asks.
    const auto probe = nodeCard(face(std::string(24, 'm')));
    // The text starts 51 into the content, so the card should be 51 + natural + 28 wide.
    const double natural = probe.title.rect.width();
    // That sum holds only between the two bounds. These checks stop the test if the font makes 24
    // letters narrower than 251 or wider than 409, where clamping would hide the natural width.
    ASSERT_GT(51 + natural, 302);
    ASSERT_LT(51 + natural, 460);
    EXPECT_NEAR(probe.size.width(), 51 + natural + 28, 0.01);
    // The kicker and meta are cut only where they exceed the 409 points.
    CardFace longMeta = face("t");
    // Here 409 is the 460 maximum less the 51 before the text. Each line is cut by itself, so the
    // short title stays whole.
    longMeta.meta = std::string(300, 'm');
    const auto cut = nodeCard(longMeta);
    EXPECT_TRUE(cut.meta.elided);
    EXPECT_LE(cut.meta.rect.width(), 409 + 0.01);
    EXPECT_FALSE(cut.title.elided);
}

TEST(NodeCardTest, DismissButtonAndHits) {
    const auto without = nodeCard(face("ls"));
    EXPECT_FALSE(without.dismiss.has_value());
    // The same point that hits the button on a dismissible card belongs to the card when there is
    // no button.
    EXPECT_EQ(without.hit(QPointF(without.size.width() - 14.5, 14.5)), NodeCardLayout::Hit::card);

    const auto with = nodeCard(face("ls", true));
    ASSERT_TRUE(with.dismiss.has_value());
    // A 17 point square centred 14.5 from the top and right edges leaves a gap of 14.5 - 8.5 = 6
    // on both sides.
    EXPECT_DOUBLE_EQ(with.dismiss->center().y(), 14.5);
    EXPECT_DOUBLE_EQ(with.size.width() - with.dismiss->center().x(), 14.5);
    EXPECT_EQ(with.dismiss->size(), QSizeF(17, 17));
    // The button lies inside the card, so its hit has to win over the card's.
    EXPECT_EQ(with.hit(with.dismiss->center()), NodeCardLayout::Hit::dismiss);
    // The rounded-off corners still belong to the card.
    EXPECT_EQ(with.hit(QPointF(0.5, with.size.height() - 0.5)), NodeCardLayout::Hit::card);
    EXPECT_EQ(with.hit(QPointF(-1, 5)), NodeCardLayout::Hit::none);
}

TEST(NodeCardTest, TitleFaces) {
    CardFace mono = face("npm test");
    mono.titleMono = true;
    const auto m = nodeCard(mono);
    // QFontInfo describes the font really in use, not the one requested, so this fails if no fixed
    // pitch font was found.
    EXPECT_TRUE(QFontInfo(m.title.font).fixedPitch());
    EXPECT_EQ(m.title.font.weight(), QFont::Normal);
    const auto p = nodeCard(face("npm test"));
    EXPECT_EQ(p.title.font.weight(), QFont::DemiBold);
    EXPECT_GT(p.title.font.pointSizeF(), m.title.font.pointSizeF());
    // Comparing the ratio of 13.5 to 12.5 keeps the check independent of any common scaling of the
    // two sizes.
    EXPECT_NEAR(p.title.font.pointSizeF() / m.title.font.pointSizeF(), 13.5 / 12.5, 1e-6);
    EXPECT_NEAR(m.kicker.font.letterSpacing(), 0.8, 0.01);
}

// The layout and the paint must get the same face. A new QImage holds undefined pixels, so it is
// cleared before painting.
QImage render(const CardFace& f) {
    const auto l = nodeCard(f);
    QImage image(l.size.toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintNodeCard(painter, f, l, 0);
    return image;
}

// The theme is set before the face is built, because the face takes its chip colours from it, and
// it lasts for one pass of the loop.
TEST(NodeCardTest, PaintFollowsThemeAndSelection) {
    for (bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        ThemeScope theme(light);
        CardFace f = face("ls");
        const QImage plain = render(f);
        // Body, below the meta line and right of the tile.
        const QColor body = plain.pixelColor(plain.width() / 2, plain.height() - 4);
        EXPECT_EQ(body.rgb(), light ? QColor(255, 255, 255).rgb() : QColor(36, 36, 40).rgb());
        f.selected = true;
        const QImage selected = render(f);
        // The leftmost pixel at mid height lies on the border, away from the rounded corners.
        // Comparing blue with red suits both themes: a selected edge is clearly blue, a plain one
        // nearly grey.
        const QColor edge = selected.pixelColor(0, selected.height() / 2);
        EXPECT_GT(edge.blue(), edge.red() + 60);
        const QColor faint = plain.pixelColor(0, plain.height() / 2);
        EXPECT_LT(std::abs(faint.blue() - faint.red()), 10);
    }
}

}  // namespace
}  // namespace tarnwick
