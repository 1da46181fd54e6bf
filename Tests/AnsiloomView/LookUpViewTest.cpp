// Look Up on a view: what is picked under a point, where the popup's text
// starts, the popup and its shortcut, the layout of the text on its cells,
// and the typed run's rectangles.

#include <gtest/gtest.h>

#include <QAction>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QVBoxLayout>

#include "Ansiloom/View/LookUpDefinitions.h"
#include "ViewTestSupport.h"

namespace ansiloom::view {
namespace {

// The cases feed text to a shown view, let it settle, and then ask by point, selection, shortcut
// or menu item what Look Up picks. Expected places are computed from the view's own cell size, so
// the checks do not depend on one font. The popup cases go on to where its text starts and how a
// definition is added below it. The definition source is set through a free function rather than
// on the view, so the test that installs one also takes it away. The layout test works on plain
// values and needs no view.
class LookUpViewTest : public test::ShownViewTest {
protected:
    // The half-cell offset keeps the point off the borders, where rounding could pick a neighbour.
    // With cells of 8 by 16, column 7 of row 3 gives (60, 56).
    QPointF cellCenter(int col, int row) {
        const QSizeF cell = *view.cellDimension();
        return {(col + 0.5) * cell.width(), (row + 0.5) * cell.height()};
    }
};

TEST_F(LookUpViewTest, TargetAndAnchor) {
    // Three line breaks put the first text on row 3 and five spaces start "hello" at column 5, so
    // the point at column 7 is inside the word. "key=value" follows on row 4 from column 0.
    view.feed(std::string("\r\n\r\n\r\n     hello there\r\nkey=value"));
    test::settle();
    const auto hello = view.quickLookTargetForTest(cellCenter(7, 3));
    ASSERT_TRUE(hello);
    EXPECT_EQ((*hello)["text"].toString(), "hello");
    EXPECT_EQ((*hello)["col"].toInt(), 5);
    EXPECT_EQ((*hello)["row"].toInt(), 3);
    EXPECT_DOUBLE_EQ((*hello)["x"].toDouble(), 5 * view.cellDimension()->width());
    // The anchor is on the row's baseline, inside the row.
    const double y = (*hello)["y"].toDouble();
    EXPECT_GT(y, 3 * view.cellDimension()->height());
    EXPECT_LE(y, 4 * view.cellDimension()->height());
    struct Case {
        std::string_view name;
        int col, row;
        std::string expected;  // "" for nothing
    };
    // On row 4 "key" covers columns 0 to 2, "=" is column 3 and "value" covers 4 to 8. On row 3
    // column 10 is the space between "hello" (5 to 9) and "there".
    const Case cases[] = {
        {"= ends a word", 1, 4, "key"},
        {"= starts one", 6, 4, "value"},
        {"a space", 10, 3, ""},
        {"past the text", 30, 4, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = view.quickLookTarget(cellCenter(c.col, c.row));
        EXPECT_EQ(target ? target->text : "", c.expected);
    }
}

TEST_F(LookUpViewTest, SelectionWinsAnywhere) {
    view.feed(std::string("alpha beta gamma"));
    test::settle();
    QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(7, 0).toPoint());
    test::settle(20);
    // The point is on empty screen, so the answer can come from nothing but the selection; column
    // 6 is where "beta" begins, not where the point is.
    const auto target = view.quickLookTarget(cellCenter(20, 5));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->text, "beta");
    EXPECT_EQ(target->col, 6);
    EXPECT_EQ(target->row, 0);
}

TEST_F(LookUpViewTest, PopupFromShortcutAndMenu) {
    view.feed(std::string("see https://example.com/a/b here"));
    test::settle();
    view.setFocus();
    // A key press carries no position, so the real pointer is put on the link, which covers
    // columns 4 to 26.
    QCursor::setPos(view.mapToGlobal(cellCenter(10, 0).toPoint()));
    QTest::keyClick(&view, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(view.lookUpPopup());
    EXPECT_TRUE(view.lookUpPopup()->isVisible());
    EXPECT_EQ(view.lookUpPopup()->text(), "https://example.com/a/b");
    // The popup's text starts at the link's first cell.
    const double cellWidth = view.cellDimension()->width();
    const int textLeft = view.lookUpPopup()->geometry().left() + 4 - view.mapToGlobal(QPoint(0, 0)).x();
    // Popup geometry is in screen coordinates, hence the view's origin was subtracted. Half a cell
    // of tolerance still fails a popup that starts one cell off.
    EXPECT_NEAR(textLeft, 4 * cellWidth, cellWidth / 2);
    view.lookUpPopup()->hide();
    // Nothing under the pointer: no popup.
    QCursor::setPos(view.mapToGlobal(cellCenter(3, 0).toPoint()));
    QTest::keyClick(&view, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    // The popup object stays after it is hidden, so visibility is tested and not the pointer.
    // Column 3 is the space before the link.
    EXPECT_FALSE(view.lookUpPopup()->isVisible());
    // A menu item carries its text and point; anything else does nothing.
    QAction item;
    item.setData(QVariant::fromValue(QuickLookMenuBox{QStringLiteral("here"), QPointF(28 * cellWidth, 12)}));
    view.lookUpFromMenu(&item);
    EXPECT_TRUE(view.lookUpPopup()->isVisible());
    EXPECT_EQ(view.lookUpPopup()->text(), "here");
    view.lookUpPopup()->hide();
    QAction other;
    // The word is the same as before but stored as a plain string, so the type of the stored value
    // is what makes the difference.
    other.setData(QStringLiteral("here"));
    view.lookUpFromMenu(&other);
    EXPECT_FALSE(view.lookUpPopup()->isVisible());
}

// Answers each request when told to, so a late answer can be tested.
class HeldDefinitions final : public DefinitionSource {
public:
    // Requests in the order they were made, each with its callback kept, so a test can answer them
    // later and in any order.
    std::vector<std::pair<QString, std::function<void(const QString&)>>> asked;
    void define(const QString& text, std::function<void(const QString&)> done) override {
        asked.emplace_back(text, std::move(done));
    }
};

TEST_F(LookUpViewTest, TheDefinitionGoesUnderTheTextAndALateOneIsDropped) {
    view.feed(std::string("alpha beta"));
    test::settle();
    const double cellWidth = view.cellDimension()->width();
    const auto lookUp = [&](const QString& word, int col) {
        QAction item;
        item.setData(QVariant::fromValue(QuickLookMenuBox{word, QPointF(col * cellWidth, 12)}));
        view.lookUpFromMenu(&item);
    };
    // Without a source: the text alone.
    setDefinitionSource(nullptr);
    lookUp(QStringLiteral("alpha"), 0);
    ASSERT_TRUE(view.lookUpPopup());
    // The height without a definition is the baseline: the label must later start at or below it.
    const QRect textOnly = view.lookUpPopup()->geometry();
    QLabel* label = definitionLabel(*view.lookUpPopup());
    EXPECT_TRUE(!label || !label->isVisible());

    auto source = std::make_shared<HeldDefinitions>();
    setDefinitionSource(source);
    lookUp(QStringLiteral("alpha"), 0);
    lookUp(QStringLiteral("beta"), 6);
    // Taken after the second request and before any answer, so it is the place of "beta", which
    // the growing popup must keep.
    const QPoint shownAt = view.lookUpPopup()->pos();
    ASSERT_EQ(source->asked.size(), 2u);
    EXPECT_EQ(source->asked[1].first, "beta");
    // The answer for the word no longer shown changes nothing.
    source->asked[0].second(QStringLiteral("the first letter"));
    label = definitionLabel(*view.lookUpPopup());
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isVisible());
    source->asked[1].second(QStringLiteral("beta\n    n 1: the second letter"));
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), "beta\n    n 1: the second letter");
    // Below the text, which stays where it was.
    const QRect grown = view.lookUpPopup()->geometry();
    EXPECT_EQ(grown.topLeft(), shownAt);
    EXPECT_GE(label->y(), textOnly.height());
    EXPECT_GE(grown.height(), textOnly.height() + label->height());
    EXPECT_GE(grown.width(), label->width());
    view.lookUpPopup()->hide();
    // Without this the held source would stay installed for the tests that run afterwards.
    setDefinitionSource(nullptr);
}

TEST(LookUpLayout, EachCharacterCentredInItsSlot) {
    const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const double cell = 10;
    struct Case {
        std::string_view name;
        QString text;
        double cellWidth;
    };
    const Case cases[] = {
        {"latin", QStringLiteral("ab"), cell},
        {"CJK in two-cell slots", QStringLiteral("\u4E2D\u6587x"), cell},
        {"glyphs wider than their slots", QStringLiteral("WW"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LookUpLayout layout = lookUpLayout(c.text, font, std::nullopt, c.cellWidth);
        double slotStart = 0;
        for (const auto& cluster : layout.clusters) {
            // A simplified width rule that fits the texts above: from U+1100 on a character takes
            // two cells. The CJK case thus has slots of 20, 20 and 10 and a total width of 50.
            const double slot = c.cellWidth * (cluster.text.toUcs4().value(0) >= 0x1100 ? 2 : 1);
            const double measured = QFontMetricsF(cluster.font).horizontalAdvance(cluster.text);
            // The middle of the glyph must meet the middle of its slot: for "b" in "ab" that is 10
            // + 5 = 15. It is measured in the cluster's own font, which need not be the one passed
            // in.
            EXPECT_NEAR(cluster.x + measured / 2, slotStart + slot / 2, 1e-9) << cluster.text.toStdString();
            slotStart += slot;
        }
        EXPECT_DOUBLE_EQ(layout.width, slotStart);
        EXPECT_DOUBLE_EQ(layout.lead, layout.clusters.front().x);
    }
}

TEST_F(LookUpViewTest, TypedRunRectangles) {
    const int cols = view.withTerminalState([&] { return view.getTerminal().cols(); });
    // The filler leaves two cells free, so "abcd" wraps. With 80 columns "ab" takes columns 78 and
    // 79 and "cd" starts the next row, which is why two rectangles are expected.
    view.feed(std::string(static_cast<std::size_t>(cols - 2), 'x') + "abcd");
    test::settle();
    const QSizeF cell = *view.cellDimension();
    const auto target = view.mendletTarget(4, 0, false);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->text, "abcd");
    EXPECT_TRUE(target->exact);
    const std::vector<QRectF> expected{{cell.width() * (cols - 2), 0, cell.width() * 2, cell.height()},
                                       {0, cell.height(), cell.width() * 2, cell.height()}};
    EXPECT_EQ(target->rects, expected);
    // Wide characters flowing at their natural width are not on their cells.
    view.feed(std::string("\u4E2D"));
    test::settle();
    view.setWideRunNaturalFlow(true);
    // The count is in characters, not cells: 1 finds the two-cell character. Its text is still
    // returned; an empty list of rectangles says that its place cannot be told from the columns.
    const auto wide = view.mendletTarget(1, 0, false);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->text, "\u4E2D");
    EXPECT_TRUE(wide->rects.empty());
}

}  // namespace
}  // namespace ansiloom::view
