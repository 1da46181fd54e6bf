// Clicks on the editor's page: drawn task boxes, the spacing between
// paragraphs, links on a plain click, Ctrl+Return for a picker; and the
// collapsing header above the text.

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>

#include "EditorFixture.h"

namespace quillset::test {
namespace {

// The viewport point of a document point.
QPoint onViewport(NativeTextView* view, QPointF document) {
    return (document - view->documentPoint(QPointF(0, 0))).toPoint();
}

QPointF taskBoxCentre(Host& host, int64_t bracket) {
    const QRectF r = host.view()->layoutBridge->boundingRect({bracket, 3});
    const double side = TaskCheckboxGeometry::size(host.view()->baseFont);
    return {r.left() - 2 - side / 2, r.top() + std::max(side, r.height()) / 2};
}

TEST(EditorClicks, TaskBoxesToggleBothWays) {
    Host host(QStringLiteral("- [ ] a\n- [X] b\n\ntext"));
    host.select(host.display().size());
    const struct {
        int64_t bracket;
        const char* after;
    } clicks[] = {
        {2, "- [x] a\n- [X] b\n\ntext"},
        {2, "- [ ] a\n- [X] b\n\ntext"},
        {10, "- [ ] a\n- [ ] b\n\ntext"},
    };
    for (const auto& c : clicks) {
        const QPointF centre = taskBoxCentre(host, c.bracket);
        QTest::mouseClick(host.view()->viewport(), Qt::LeftButton, {}, onViewport(host.view(), centre));
        Host::drain();
        EXPECT_EQ(host.text, QString::fromUtf8(c.after))
            << "box centre " << centre.x() << "," << centre.y() << " bracket at "
            << host.view()->layoutBridge->boundingRect({c.bracket, 3}).left() << " checkbox property "
            << textformat::charFormatAt(host.view()->document(), c.bracket)
                   .property(textformat::taskCheckboxProperty)
                   .typeName();
    }
    // The box is never shorter than it is wide, and lies 2 points left of the brackets.
    const std::optional<NativeTextView::TaskCheckboxHit> hit =
        host.view()->taskCheckboxHit(taskBoxCentre(host, 2), std::nullopt);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->range.loc, 2);
    EXPECT_FALSE(host.view()->taskCheckboxHit(host.view()->layoutBridge->boundingRect({2, 3}).center(), std::nullopt));
    // A plain paragraph has no box.
    EXPECT_FALSE(host.view()->toggleTaskCheckboxIfHit(host.view()->layoutBridge->boundingRect({18, 1}).center()));
}

TEST(EditorClicks, ClicksBetweenParagraphsGoToTheNearerLine) {
    Host host(QStringLiteral("first line\nsecond line"));
    NativeTextView* view = host.view();
    // Space below the first paragraph, as headings and lists have.
    QTextBlockFormat spaced;
    spaced.setBottomMargin(40);
    QTextCursor c(view->document()->firstBlock());
    c.mergeBlockFormat(spaced);
    const QTextBlock first = view->document()->firstBlock();
    const QRectF frame = view->document()->documentLayout()->blockBoundingRect(first);
    const QTextLine last = first.layout()->lineAt(first.layout()->lineCount() - 1);
    const double lastBottom = frame.top() + last.y() + last.height();
    const QTextBlock second = first.next();
    const double nextTop =
        view->document()->documentLayout()->blockBoundingRect(second).top() + second.layout()->lineAt(0).y();
    const double x = view->layoutBridge->boundingRect({3, 1}).center().x();
    const double middle = (lastBottom + nextTop) / 2;
    const int64_t secondStart = 11;
    const struct {
        double y;
        Qt::KeyboardModifiers modifiers;
        bool handled;
        bool lower;
    } cases[] = {
        {lastBottom + 2, {}, true, false},
        {nextTop - 2, {}, true, true},
        {middle, {}, true, false},  // a tie goes up
        {nextTop - 2, Qt::ShiftModifier, false, false},
        {frame.top() + 2, {}, false, false},  // on the line itself
    };
    for (const auto& k : cases) {
        view->setSelectedRange({0, 0});
        EXPECT_EQ(view->remapClickInParagraphSpacing({x, k.y}, k.modifiers), k.handled) << k.y;
        if (!k.handled) continue;
        const int64_t caret = view->selectedRange().loc;
        // At the click's x: inside the line, not at its start.
        EXPECT_TRUE(k.lower ? caret > secondStart && caret < secondStart + 11 : caret > 0 && caret < 10)
            << k.y << " -> " << caret;
    }
}

TEST(EditorClicks, PlainClicksOnLinksFollowThem) {
    Host host(QStringLiteral("go [site](https://example.com/a) now"));
    host.select(host.display().size());
    std::vector<QUrl> opened;
    host.view()->urlOpener = [&](const QUrl& u) { opened.push_back(u); };
    const QRectF letter = host.view()->layoutBridge->boundingRect({5, 1});  // "i" of "site"
    QTest::mouseClick(host.view()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      onViewport(host.view(), letter.center()));
    Host::drain();
    EXPECT_TRUE(opened.empty());
    host.select(host.display().size());
    const QRectF again = host.view()->layoutBridge->boundingRect({5, 1});
    QTest::mouseClick(host.view()->viewport(), Qt::LeftButton, {}, onViewport(host.view(), again.center()));
    Host::drain();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://example.com/a")));
}

TEST(EditorClicks, CtrlReturnInAWikiLinkIsOfferedToThePicker) {
    Host host(QStringLiteral("see [[Page]] x"), {}, [](InlinePreviewKey) { return true; });
    host.select(5);
    host.key(Qt::Key_Right);  // inside the brackets
    ASSERT_TRUE(host.wikiLinkActive);
    host.key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_FALSE(host.keys.empty());
    EXPECT_EQ(host.keys.back(), InlinePreviewKey::confirmAndOpen);
    const size_t offered = host.keys.size();
    host.key(Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(host.keys.size(), offered);
}

class FixedHeader : public QWidget {
public:
    explicit FixedHeader(int h) : height_(h) {}
    QSize sizeHint() const override { return {100, height_}; }
    void setContentHeight(int h) {
        height_ = h;
        updateGeometry();
    }

private:
    int height_;
};

// A header of `height` given to the host collapsed to `collapsed`; the test deletes it.
FixedHeader* collapsedHeader(Host& host, int height, double collapsed) {
    auto* header = new FixedHeader(height);
    host.header = header;
    host.headerCollapsedHeight = collapsed;
    host.headerExpanded = false;
    host.render();
    return header;
}

TEST(ScrollingHeader, BuildCollapseExpandAndRemove) {
    Host host(QStringLiteral("text"));
    FixedHeader* header = collapsedHeader(host, 120, 40);
    ScrollingHeaderController* controller = host.coordinator().headerController.get();
    ASSERT_NE(controller, nullptr);
    NativeTextViewContainer* container = host.editor->container();
    // Built collapsed: at once at the collapsed height, the text below it.
    EXPECT_EQ(container->headerHeight, 40);
    EXPECT_FALSE(controller->isAnimating());
    EXPECT_EQ(host.view()->y(), 40);
    // Expanding animates to the content's height, passing the heights between.
    host.headerExpanded = true;
    host.render();
    EXPECT_TRUE(controller->isAnimating());
    double seenBetween = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (container->headerHeight > 41 && container->headerHeight < 119) seenBetween = container->headerHeight;
            return !controller->isAnimating();
        },
        5000));
    EXPECT_GT(seenBetween, 0);
    EXPECT_EQ(container->headerHeight, 120);
    EXPECT_EQ(host.view()->y(), 120);
    // Settled expanded, the header follows its content.
    header->setContentHeight(150);
    ASSERT_TRUE(QTest::qWaitFor([&] { return container->headerHeight == 150; }, 5000));
    // Collapsing during an expansion starts from the height reached; the
    // expansion's completion changes nothing.
    host.headerExpanded = false;
    host.render();
    host.headerExpanded = true;
    host.render();
    host.headerExpanded = false;
    host.render();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isAnimating(); }, 5000));
    EXPECT_EQ(container->headerHeight, 40);
    // A new collapsed height while collapsed and idle: a jump.
    host.headerCollapsedHeight = 60;
    host.render();
    EXPECT_FALSE(controller->isAnimating());
    EXPECT_EQ(container->headerHeight, 60);
    // Removal during a collapse: the reserved height goes to 0 and stays there.
    host.headerExpanded = true;
    host.render();
    host.header = nullptr;
    host.render();
    EXPECT_EQ(host.coordinator().headerController, nullptr);
    EXPECT_EQ(container->headerHeight, 0);
    EXPECT_EQ(host.view()->y(), 0);
    delete header;
}

TEST(ScrollingHeader, AShortHeaderExpandsToTheCollapsedHeightThenItsOwn) {
    Host host(QStringLiteral("text"));
    FixedHeader* header = collapsedHeader(host, 20, 50);
    host.headerExpanded = true;
    host.render();
    ScrollingHeaderController* controller = host.coordinator().headerController.get();
    EXPECT_EQ(controller->animationTargetHeight, 50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isAnimating(); }, 5000));
    EXPECT_EQ(host.editor->container()->headerHeight, 20);
    host.header = nullptr;
    host.render();
    delete header;
}

}  // namespace
}  // namespace quillset::test
