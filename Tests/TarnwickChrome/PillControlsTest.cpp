// The pill controls offscreen: dropdown labels and menus, segment choice by
// press, the separators actually painted, bound values clamped, and colours
// that follow a palette change on the same widgets.
#include <QMenu>
#include <QPainter>
#include <QTest>

#include "Tarnwick/UI/Controls/PillBindings.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Picks a readable text colour for the window colour: QColor(30, 30, 30) has a lightness of about
// 0.12 and gets white, while a white window gets black. Setting both roles keeps the palette
// consistent for controls that derive their colours from it.
QPalette paletteWithWindow(const QColor& window) {
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, window.lightnessF() < 0.5 ? Qt::white : Qt::black);
    return p;
}

TEST(PillDropdown, LabelAndMenuFollowTheBoundValue) {
    struct Case {
        std::string bound;
        QString label;
        int checked;  // index of the checked item, -1 for none
    };
    // The second case binds a value that is not among the options: the pill then shows an empty
    // title and the menu checks no item.
    const Case cases[] = {{"b", "Bee", 1}, {"zz", "", -1}};
    for (const Case& c : cases) {
        std::string value = c.bound;
        std::vector<std::string> sets;
        // The getter reads the local variable, while the setter only records what it is given. A
        // pick therefore leaves the value alone, and the later title "Sea" can come only from
        // sync().
        PillDropdown<std::string> dropdown({{"a", "Ay"}, {"b", "Bee"}, {"c", "Sea"}},
                                           {[&] { return value; }, [&](const std::string& v) { sets.push_back(v); }});
        // Nothing else owns the pill, so the test deletes it. It is declared after the dropdown
        // and is therefore destroyed before it.
        std::unique_ptr<PulldownPill> pill(dropdown.make());
        EXPECT_EQ(pill->title(), c.label) << c.bound;
        std::unique_ptr<QMenu> menu(dropdown.menu(nullptr));
        const auto items = menu->actions();
        ASSERT_EQ(items.size(), 3);
        for (int i = 0; i < items.size(); ++i) EXPECT_EQ(items[i]->isChecked(), i == c.checked) << c.bound << i;
        // Picking the selected option still sets it.
        if (c.checked >= 0) {
            items[c.checked]->trigger();
            EXPECT_EQ(sets, std::vector<std::string>{c.bound});
        }
        value = "c";
        dropdown.sync();
        EXPECT_EQ(pill->title(), "Sea");
    }
}

TEST(CapsuleSegmentedControl, PressesPickAClampedSegmentAndTheSelectedOneCallsNothing) {
    CapsuleSegmentedControl none({}, {}, 60, 20);
    // Without images and labels the control still counts one segment, which keeps a width per
    // segment computable.
    EXPECT_EQ(none.segmentCount(), 1);

    const std::vector<QImage> images(3, QImage(8, 8, QImage::Format_ARGB32_Premultiplied));
    struct Case {
        int x;
        int selected;
        bool called;
    };
    // Three segments share 90 pixels, 30 each. Presses at 45 and 59 fall into segment 1, which is
    // already selected, so nothing is called; 60 is the first pixel of segment 2. Positions
    // outside the control, -10 and 200, are clamped to segments 0 and 2.
    const Case cases[] = {{-10, 0, true}, {200, 2, true}, {45, 1, false}, {59, 1, false}, {60, 2, true}};
    for (const Case& c : cases) {
        // A new control per case, so each press starts from segment 1 and not from the previous
        // case's choice.
        CapsuleSegmentedControl control(images, {}, 90, 20);
        control.setSelectedIndex(1);
        control.show();
        std::vector<int> calls;
        control.onSelect = [&](int i) { calls.push_back(i); };
        QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(c.x, 10));
        EXPECT_EQ(control.selectedIndex(), c.selected) << c.x;
        EXPECT_EQ(calls, c.called ? std::vector<int>{c.selected} : std::vector<int>{}) << c.x;
    }
}

TEST(CapsuleSegmentedControl, OnlySeparatorsAwayFromTheSelectedSegmentAreDrawn) {
    CapsuleSegmentedControl four(std::vector<QImage>(4), {}, 100, 20);
    four.setPalette(paletteWithWindow(Qt::white));
    four.setSelectedIndex(1);
    QImage image(100, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background. The image starts out transparent, so
    // the alpha of a pixel tells what the control itself painted there.
    four.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const int overlay = PillTheme::segOverlay(four.palette()).alpha();
    const auto alphaAt = [&](int x) { return qAlpha(image.pixel(x, 10)); };
    // Segments are 25 wide; boundary i lies at x = round(25 i - 0.5).
    EXPECT_EQ(alphaAt(50), 0);             // 2|3 touches the selected one: none
    EXPECT_NEAR(alphaAt(75), overlay, 1);  // 3|4: drawn
    EXPECT_NEAR(alphaAt(25), overlay, 1);  // 1|2: the selected fill only, no second layer
    EXPECT_NEAR(alphaAt(40), overlay, 1);  // inside the selected segment
    EXPECT_EQ(alphaAt(87), 0);             // plain segment
}

TEST(SegmentedBinding, BoundValuesAreClampedAndPressesSetTheBinding) {
    int value = 9;
    // Three segments, while the bound value is 9: the control selects the last one, index 2. The
    // unknown symbol yields a null image, yet its segment still counts.
    SegmentedBinding binding({"terminal", "code", "no-such-symbol"}, {"a", "b", "c"},
                             {[&] { return value; }, [&](const int& v) { value = v; }}, 90, 22);
    std::unique_ptr<CapsuleSegmentedControl> control(binding.make());
    EXPECT_EQ(control->selectedIndex(), 2);
    EXPECT_TRUE(SegmentedBinding::symbolImage("no-such-symbol").isNull());
    EXPECT_EQ(control->iconViews()[0]->toolTip(), "a");
    control->show();
    // Pixel 5 lies in the first 30-pixel segment, so the press writes 0 through the binding.
    QTest::mouseClick(control.get(), Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_EQ(value, 0);
    value = -4;
    binding.sync();
    EXPECT_EQ(control->selectedIndex(), 0);
}

TEST(PillButton, WiderThanAStandardButtonAndRetitledOnlyOnChange) {
    int taps = 0;
    PillButtonBinding binding("Save", true, [&] { ++taps; });
    std::unique_ptr<PillButton> button(binding.make());
    QPushButton plain("Save");
    // With the same font both size hints start from the same text width, so the difference is
    // exactly the extra width.
    plain.setFont(button->font());
    EXPECT_EQ(button->sizeHint(), plain.sizeHint() + QSize(PillButton::extraWidth, 0));
    EXPECT_EQ(button->textColor(), QColor(Qt::white));
    EXPECT_EQ(button->fillColor(), PillTheme::accent());
    binding.update("Save all", [&] { taps += 10; });
    EXPECT_EQ(button->titleText(), "Save all");
    button->click();
    // 10 and not 11: update replaced the tap handler together with the title, so the old one no
    // longer runs.
    EXPECT_EQ(taps, 10);
}

TEST(PillButton, DisabledFadesAndEnabledAgainIsWhole) {
    for (const bool filled : {true, false}) {
        SCOPED_TRACE(filled ? "filled" : "outlined");
        PillButton button("Check now", filled);
        // The enabled colours serve as the reference for both halves: fading multiplies their
        // alpha, whatever it was, and enabling must give back exactly these values.
        const QColor text = button.textColor(), fill = button.fillColor();
        button.setEnabled(false);
        EXPECT_NEAR(button.textColor().alphaF(), text.alphaF() * PillButton::disabledOpacity, 0.01);
        EXPECT_NEAR(button.fillColor().alphaF(), fill.alphaF() * PillButton::disabledOpacity, 0.01);
        button.setEnabled(true);
        EXPECT_EQ(button.textColor(), text);
        EXPECT_EQ(button.fillColor(), fill);
    }
}

TEST(PillTheme, APaletteChangeRecoloursTheSameWidgets) {
    PulldownPill pill("Mode");
    PillButton outlined("Cancel", false);
    CapsuleSegmentedControl control(std::vector<QImage>(2), {}, 60, 20);
    // Paints into a fresh transparent image on each call, so no pixels of the previous palette
    // remain.
    const auto overlayAt = [&](int x) {
        QImage image(60, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        control.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(x, 10);
    };
    for (const QColor window : {QColor(Qt::white), QColor(30, 30, 30)}) {
        const QPalette palette = paletteWithWindow(window);
        pill.setPalette(palette);
        outlined.setPalette(palette);
        control.setPalette(palette);
        EXPECT_EQ(pill.fillColor(), PillTheme::field(palette));
        EXPECT_EQ(pill.borderColor(), PillTheme::fieldBorder(palette));
        EXPECT_EQ(outlined.fillColor(), PillTheme::field(palette));
        EXPECT_EQ(outlined.textColor(), palette.color(QPalette::WindowText));
        const QColor expected = PillTheme::segOverlay(palette);
        // Two segments in 60 pixels are 30 wide each, so 15 is the middle of the first one, which
        // is selected from the start.
        const QColor painted = overlayAt(15);  // the selected segment
        EXPECT_NEAR(painted.alpha(), expected.alpha(), 1);
        // Only the light or dark side is compared: at a low alpha, premultiplied storage rounds
        // the colour channels too coarsely for an exact match.
        EXPECT_EQ(painted.red() > 128, expected.red() > 128) << window.name().toStdString();
    }
}

}  // namespace
}  // namespace tarnwick
