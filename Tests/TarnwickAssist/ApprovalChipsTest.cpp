// Approval chips over an assisted view, on a stepped clock: shown 0.4 s
// after the output settles while the agent asks, answered with Ctrl+digit.
#include <QKeyEvent>
#include <QPushButton>

#include "AgentReplyHarness.h"
#include "Support/FixtureFiles.h"
#include "Tarnwick/UI/Terminal/Features/AgentReply/ApprovalChipsView.h"
#include "Tarnwick/UI/Terminal/Features/AgentTurn/AgentTurnFeature.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

const std::string menu =
    "Do you want to proceed?\r\n"
    "\xe2\x9d\xaf 1. Yes\r\n"
    "  2. Yes, and don't ask again for rm commands in this folder\r\n"
    "  3. No\r\n"
    "  4. Something else\r\n";

struct ChipsHarness : AgentReplyHarness {
    ChipsHarness() {
        view->callbacks().onUserInput = [this](std::span<const std::uint8_t> data) {
            sent.append(data.begin(), data.end());
        };
        // The agent asked through a tool.
        view->feature<AgentTurnFeature>().agentTurn().askPending = true;
    }
    bool shown() { return view->feature<AgentReplyController>().chipsVisible(); }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (QPushButton* chip : view->feature<AgentReplyController>().chipsView()->chips())
            out.push_back(chip->text().toStdString());
        return out;
    }
    bool ctrl(int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier, QString());
        return view->handleKey(&event);
    }
    std::string sent;
};

TEST(ApprovalChipsTest, ChipsFollowTheMenuAndCtrlDigitAnswersIt) {
    ChipsHarness h;
    h.show(menu);
    h.advance(0.4);
    ASSERT_TRUE(h.shown());
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"Ctrl+1  Yes", "Ctrl+2  Yes, and don't ask again for rm comman…",
                                                    "Ctrl+3  No"}));
    ApprovalChipsView* chips = h.view->feature<AgentReplyController>().chipsView();
    EXPECT_EQ(chips->pos(), QPoint(8, h.view->height() - 30 - 8));
    EXPECT_EQ(chips->height(), 30);

    // Ctrl+4 is past the chips: it goes to the program as usual.
    EXPECT_FALSE(h.ctrl(Qt::Key_4));
    EXPECT_TRUE(h.shown());

    h.sent.clear();
    EXPECT_TRUE(h.ctrl(Qt::Key_3));
    EXPECT_EQ(h.sent, "\x1b[B\x1b[B\r");
    EXPECT_FALSE(h.shown());
    EXPECT_EQ(h.counted, std::vector<std::string>{"accepted.approvalChip"});

    // The agent still asks: the next output brings them back.
    h.show(menu);
    h.advance(0.4);
    EXPECT_TRUE(h.shown());
    // No question pending and no approval: the next output hides them.
    h.view->feature<AgentTurnFeature>().agentTurn().askPending = false;
    h.show(menu);
    h.advance(0.4);
    EXPECT_FALSE(h.shown());
}

// The chips take the lower corner whose cells they would cover are blank:
// an agent's footer under its menu stays readable.
TEST(ApprovalChipsTest, TheChipsLeaveTheAgentsOwnLinesUncovered) {
    using Corner = ApprovalChipsView::Corner;
    const std::string footer = "Esc to cancel \u00B7 Tab to amend";
    struct Case {
        const char* name;
        ScreenLines lines;
        Corner corner;
    };
    const Case cases[] = {
        {"nothing below the menu", {"Do you want to proceed?", "> 1. Yes", "  2. No"}, Corner::left},
        {"a footer on the last row", {"menu", "", "", "", footer}, Corner::right},
        {"a footer indented past the chips", {"menu", "", "", "", std::string(30, ' ') + "x"}, Corner::left},
        {"text above the covered rows only", {"menu", footer, "", "", ""}, Corner::left},
        {"both corners taken", {"menu", "", "", "", std::string(78, 'x')}, Corner::left},
        {"wide characters count twice",
         {"menu", "", "", "", std::string(50, 'x') + "\u3042\u3042\u3042\u3042"},
         Corner::left},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ApprovalChipsView::corner(c.lines, 5, 80, 2, 25), c.corner);
    }
    const ScreenLines narrow = {"menu", "", "", "", std::string(56, 'x')};
    EXPECT_EQ(ApprovalChipsView::corner(narrow, 5, 80, 2, 25), Corner::left);
    EXPECT_EQ(ApprovalChipsView::corner({"menu", "", "", "", std::string(55, 'x')}, 5, 80, 2, 25), Corner::right);

    ChipsHarness h;
    // As the agent draws it: the menu and its footer at the bottom of the screen.
    std::string scrolled;
    for (int i = 0; i < 200; ++i) scrolled += "\r\n";
    h.show(scrolled + menu + footer);
    h.advance(0.4);
    ASSERT_TRUE(h.shown());
    ApprovalChipsView* chips = h.view->feature<AgentReplyController>().chipsView();
    EXPECT_EQ(chips->pos(), QPoint(h.view->width() - chips->width() - 8, h.view->height() - 30 - 8));
}

TEST(ApprovalChipsTest, ContinuousOutputDelaysTheChipsUntilItSettles) {
    ChipsHarness h;
    for (int i = 0; i < 4; ++i) {
        h.show(menu + "\xe2\x9c\xbb " + std::to_string(i) + "s");
        h.advance(0.3);
        EXPECT_FALSE(h.shown()) << i;
    }
    h.advance(0.09);
    EXPECT_FALSE(h.shown());
    h.advance(0.01);
    EXPECT_TRUE(h.shown());
}

TEST(ApprovalChipsTest, AYesNoPromptAnswersWithItsLetterUncounted) {
    ChipsHarness h;
    h.show(test::readFixture("agent-screens/approval-yes-no.ans"));
    h.advance(0.4);
    ASSERT_TRUE(h.shown());
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"Ctrl+1  y", "Ctrl+2  n"}));
    h.sent.clear();
    h.view->feature<AgentReplyController>().chipsView()->chips()[0]->click();
    EXPECT_EQ(h.sent, "y\r");
    EXPECT_FALSE(h.shown());
    EXPECT_TRUE(h.counted.empty());
}

TEST(ApprovalChipsTest, NoChipsWithoutTheSettingOrWithoutAMenu) {
    ChipsHarness h;
    AppSettings::writeBool("agentReply", false);
    h.show(menu);
    h.advance(1);
    EXPECT_FALSE(h.shown());
    AppSettings::writeBool("agentReply", true);
    // A numbered list in the message, above an empty input box.
    h.show(test::readFixture("agent-screens/numbered-list-above-prompt.ans"));
    h.advance(1);
    EXPECT_FALSE(h.shown());
}

}  // namespace
}  // namespace tarnwick
