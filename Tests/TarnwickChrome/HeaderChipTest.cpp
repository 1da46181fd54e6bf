// Header chips: sized from the ink their text leaves at the display's pixel
// ratio, the ink drawn the same number of pixels from every edge, and clicks
// that only count when released inside.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "Tarnwick/UI/Controls/HeaderChipView.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Checks that a header chip takes its size from the pixels its text really leaves, and that its
// clicks behave like a button's. HeaderChipView::measure() is tested on its own first, then a chip
// is laid out for a scale, drawn into an image, and the margins around its ink are counted in
// device pixels. The font is fixed in pixel size and weight, but its family comes from the
// application, so the tests compare relations between sizes and not absolute widths. The mouse
// test sends events straight to a chip placed on a parent that counts the presses reaching it.
QFont chipFont() {
    QFont f = QApplication::font();
    f.setPixelSize(10);
    f.setWeight(QFont::DemiBold);
    return f;
}

// The ink box of a chip drawn at `scale`: (left, top, right, bottom) margins
// in device pixels between the ink and the chip's edges.
std::array<int, 4> inkMargins(HeaderChipView& chip, double scale) {
    // The chip's size is in logical pixels and the image's in device pixels. Setting the ratio on
    // the image makes render() scale the drawing, so the margins below come out in device pixels.
    const QSize logical = chip.size();
    QImage image(static_cast<int>(std::lround(logical.width() * scale)),
                 static_cast<int>(std::lround(logical.height() * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    // These colours stay on the chip after the call. With an opaque fill every pixel would count
    // as ink and the margins would be lost.
    chip.fillColor = Qt::transparent;  // only the text's ink
    chip.textColor = Qt::black;
    // DrawChildren alone leaves out the window background, which would otherwise fill the image
    // too.
    chip.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The box starts inside out, so the first ink pixel sets all four sides. If no pixel counts as
    // ink, the margins come out as the image's full width and height.
    int minX = image.width(), maxX = -1, minY = image.height(), maxY = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) >= HeaderChipView::inkThreshold) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    // Right and bottom count the pixels after the last ink: in an image 40 wide with its last ink
    // at x = 33, the right margin is 6.
    return {minX, minY, image.width() - 1 - maxX, image.height() - 1 - maxY};
}

TEST(HeaderChip, SizeComesFromTheInkAtEachScale) {
    struct Case {
        const char* text;
        double padding;
        double scale;
    } cases[] = {{"BROADCAST", 3, 2}, {"BROADCAST", 3, 1}, {":3000 :5173", 4, 2}, {":3000 :5173", 4, 1}};
    for (const auto& c : cases) {
        const auto layout = HeaderChipView::measure(QString::fromLatin1(c.text), chipFont(), c.padding, c.scale);
        ASSERT_TRUE(layout) << c.text;
        // The padding is rounded to device pixels before it is added: 3 at scale 2 is 6 on each
        // side. Ink 101 wide then makes 113 device pixels, or 56.5 logical ones, so the measured
        // size need not be whole.
        const int pad = static_cast<int>(std::lround(c.padding * c.scale));
        EXPECT_EQ(layout->padPx, pad);
        EXPECT_DOUBLE_EQ(layout->size.width(), (layout->ink.w + 2 * pad) / c.scale) << c.text << " @" << c.scale;
        EXPECT_DOUBLE_EQ(layout->size.height(), (layout->ink.h + 2 * pad) / c.scale) << c.text << " @" << c.scale;
        EXPECT_GT(layout->ink.w, 0);
    }
}

TEST(HeaderChip, InkSitsTheSameDistanceFromEveryEdge) {
    for (double scale : {2.0, 1.0}) {
        HeaderChipView chip(QStringLiteral("BROADCAST"), chipFont(), Qt::blue, 3);
        chip.relayout(scale);
        const auto layout = chip.layout();
        // The chip's logical size holds the ink plus the padding exactly
        // when it is a whole number of pixels; compare at that size.
        chip.setFixedSize(static_cast<int>(std::lround(layout.size.width())),
                          static_cast<int>(std::lround(layout.size.height())));
        const auto m = inkMargins(chip, scale);
        const int pad = layout.padPx;
        // Rounding to a whole logical size can add a pixel at the right or bottom: 56.5 becomes
        // 57, which is 114 device pixels for a content of 113. Left and top have no such slack and
        // are checked exactly below.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(m[static_cast<std::size_t>(i)], pad, 1) << "edge " << i << " @" << scale;
        EXPECT_EQ(m[0], pad) << "left @" << scale;
        EXPECT_EQ(m[1], pad) << "top @" << scale;
    }
}

TEST(HeaderChip, RelayoutOnlyOnChangeAndBlankTextKeepsTheLayout) {
    HeaderChipView chip(QStringLiteral("A"), chipFont(), Qt::blue, 3);
    chip.relayout(2);
    const auto first = chip.layout();
    chip.setText(QStringLiteral("A"));
    EXPECT_EQ(chip.layout().ink, first.ink);
    chip.setText(QStringLiteral("WWWW"));
    EXPECT_GT(chip.layout().ink.w, first.ink.w);
    const auto wide = chip.layout();
    chip.setText(QStringLiteral("   "));
    EXPECT_EQ(chip.layout().ink, wide.ink) << "no ink: the last layout stays";
    // Text without any ink has no layout, so measure() returns an empty optional; a chip with
    // blank text keeps its previous layout instead.
    EXPECT_FALSE(HeaderChipView::measure(QString(), chipFont(), 3, 2));
}

TEST(HeaderChip, ClicksCountOnlyWhenReleasedInside) {
    int parentPresses = 0;
    struct Catcher : QWidget {
        int* presses;
        explicit Catcher(int* p) : presses(p) {}
        void mousePressEvent(QMouseEvent*) override { ++*presses; }
    } catcher(&parentPresses);
    // The chip is a child of `catcher`, which deletes it, so there is no delete here.
    auto* chip = new HeaderChipView(QStringLiteral("PORTS"), chipFont(), Qt::blue, 3, &catcher);
    catcher.show();
    // sendEvent() delivers at once and to the chip itself whatever the position, so a release
    // outside its bounds still arrives there. On a release the pressed-buttons argument is empty,
    // because the button is already up.
    auto press = [&](QPoint at, QEvent::Type type) {
        QMouseEvent e(type, at, chip->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
        QApplication::sendEvent(chip, &e);
    };
    const QPoint inside = chip->rect().center(), outside(chip->width() + 20, chip->height() + 20);

    press(inside, QEvent::MouseButtonPress);
    press(inside, QEvent::MouseButtonRelease);
    EXPECT_EQ(parentPresses, 1) << "without onClick a press reaches the view behind";

    int clicks = 0;
    chip->onClick = [&] { ++clicks; };
    struct Case {
        QPoint release;
        int clicks;
    } cases[] = {{outside, 0}, {inside, 1}};
    // Both cases press inside, so only the place of the release decides whether onClick runs.
    for (const auto& c : cases) {
        clicks = 0;
        press(inside, QEvent::MouseButtonPress);
        press(c.release, QEvent::MouseButtonRelease);
        EXPECT_EQ(clicks, c.clicks);
    }
    // The 1 is left from the press sent before onClick was set; the two presses since then must
    // not have reached the parent.
    EXPECT_EQ(parentPresses, 1) << "a button chip keeps its presses";
}

}  // namespace
}  // namespace tarnwick
