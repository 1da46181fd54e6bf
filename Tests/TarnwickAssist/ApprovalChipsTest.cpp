// Approval chips over an offscreen assisted view: shown after the output
// settles while the agent asks, answered with Ctrl+digit.
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

#include "Tarnwick/UI/AgentReplyController.h"
#include "Tarnwick/UI/ApprovalChipsView.h"
#include "Tarnwick/UI/SuggestingTerminalView.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ApprovalChipsTest, ChipsFollowTheMenuAndCtrlDigitAnswersIt) {
    SuggestingTerminalView view;
    view.resize(640, 320);
    view.show();
    std::string sent;
    view.onUserInput = [&](std::span<const std::uint8_t> data) { sent.append(data.begin(), data.end()); };
    std::vector<std::string> counted;
    view.agentReply().count = [&](const std::string& c) { counted.push_back(c); };
    view.agentTurn().askPending = true;

    view.dataReceived(bytesOf("Do you want to proceed?\r\n"
                              "\xe2\x9d\xaf 1. Yes\r\n"
                              "  2. Yes, and don't ask again for rm commands in this folder\r\n"
                              "  3. No\r\n"
                              "  4. Something else\r\n"),
                      [] {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.agentReply().chipsVisible(); }, 5000));
    ApprovalChipsView* chips = view.agentReply().chipsView();
    std::vector<std::string> labels;
    for (QPushButton* chip : chips->chips()) labels.push_back(chip->text().toStdString());
    EXPECT_EQ(labels, (std::vector<std::string>{"Ctrl+1  Yes", "Ctrl+2  Yes, and don't ask again for rm comman…",
                                                "Ctrl+3  No"}));
    EXPECT_EQ(chips->pos(), QPoint(8, view.height() - 30 - 8));
    EXPECT_EQ(chips->height(), 30);

    // Ctrl+4 is past the chips: it goes to the program as usual.
    QKeyEvent four(QEvent::KeyPress, Qt::Key_4, Qt::ControlModifier, QString());
    EXPECT_FALSE(view.handleKey(&four));
    EXPECT_TRUE(view.agentReply().chipsVisible());

    sent.clear();
    QKeyEvent three(QEvent::KeyPress, Qt::Key_3, Qt::ControlModifier, QString());
    EXPECT_TRUE(view.handleKey(&three));
    EXPECT_EQ(sent, "\x1b[B\x1b[B\r");
    EXPECT_FALSE(view.agentReply().chipsVisible());
    EXPECT_EQ(counted, std::vector<std::string>{"accepted.approvalChip"});

    // No question pending and no approval: the next output leaves them hidden.
    view.agentTurn().askPending = false;
    view.dataReceived(bytesOf("\r\n"), [] {});
    QTest::qWait(700);
    EXPECT_FALSE(view.agentReply().chipsVisible());
}

}  // namespace
}  // namespace tarnwick
