// The keeper's answer to a restored Codex's repaint pulse: a real pane whose
// shell runs a stand-in "codex", the pulse's grid request caught where the
// keeper would take it, and the keeper's resize report played back. The
// awaited answer brings the frame's size back once; a report of another
// request leaves it to the fallback; after a new adopt the old pulse's answer
// and fallback do nothing.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <QTest>

#include "Ansiloom/View/TerminalView.h"
#include "ShownPane.h"
#include "Tarnwick/Core/Keeper/KeeperClient.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Panes/Terminal/RestoredCodexRepaint.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "TarnwickCore/KeeperTestSupport.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
namespace kp = keeperproto;

constexpr int waitMs = 15000;
// Past the pulse's 2 s fallback.
constexpr int pastFallbackMs = 2600;

struct Session final : CodexRepaintSession {
    std::shared_ptr<KeeperClient> client() const override { return current; }
    bool holdsGrid() const override { return false; }
    std::shared_ptr<KeeperClient> current;
};

// A restored state-mode client of a session whose shell is `shellPid`.
std::shared_ptr<KeeperClient> restoredClient(keepertest::FakeKeeper& keeper, pid_t shellPid) {
    if (!keeper.hello(kp::Hello{.terminalStateVersion = 1, .pid = shellPid, .alive = true, .produced = 0}))
        return nullptr;
    return KeeperClient::handshake(keeper.app, "0123456789abcdef", false, 500ms);
}

struct Request {
    int cols, rows;
    std::uint64_t generation;
};

TEST(RestoredCodexRepaint, TheKeepersAnswerBringsTheFrameBackOnceForItsOwnSession) {
    enum class Answer { awaited, anotherRequest, afterANewAdopt };
    const struct Case {
        const char* name;
        Answer answer;
    } cases[] = {
        {"the awaited answer", Answer::awaited},
        {"a report of another request", Answer::anotherRequest},
        {"the old pulse's answer after a new adopt", Answer::afterANewAdopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const std::string base = std::filesystem::canonical(dir.path().toStdString()).string();
        // Sleeps as "codex -- 600": the interactive terminal UI to the probe.
        std::filesystem::copy_file("/bin/sleep", base + "/codex");
        test::ShownPane shown(base);
        ASSERT_TRUE(shown.ready(base));
        Pane& pane = *shown.pane;
        SuggestingTerminalView* view = TerminalPaneBody::viewOf(pane);
        ASSERT_NE(view, nullptr);
        static_cast<ansiloom::view::TerminalView&>(*view).send(base + "/codex -- 600\r");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto& info = pane.agent()->agentInfo();
                return info && info->kind == AgentKind::codex;
            },
            waitMs));

        keepertest::FakeKeeper keeper;
        Session session;
        session.current = restoredClient(keeper, view->connection().programPid());
        ASSERT_TRUE(session.current);
        RestoredCodexRepaint repaint(pane, view, session);
        std::vector<Request> requests;
        view->managedResizeRequest = [&](int cols, int rows, std::uint64_t generation) {
            requests.push_back({cols, rows, generation});
            repaint.gridRequested(generation);
        };
        const int frameCols = view->requestedCols(), frameRows = view->requestedRows();
        ASSERT_GE(frameRows, 3);

        repaint.arm(*session.current);
        repaint.probe(*session.current);
        repaint.tryNow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !requests.empty(); }, waitMs)) << "no pulse";
        const Request pulse = requests.front();
        EXPECT_EQ(pulse.cols, frameCols);
        EXPECT_EQ(pulse.rows, frameRows - 1);

        switch (c.answer) {
            case Answer::awaited: {
                repaint.resized(pulse.generation);
                ASSERT_TRUE(QTest::qWaitFor([&] { return requests.size() == 2; }, 1500)) << "the frame never came back";
                EXPECT_EQ(requests[1].rows, frameRows);
                // Moved by hand: a second finish (the fallback) would move it back.
                view->resizeTerminal(frameCols, frameRows - 2);
                QTest::qWait(pastFallbackMs);
                EXPECT_EQ(requests.size(), 3u) << "finished twice";
                EXPECT_EQ(view->requestedRows(), frameRows - 2);
                break;
            }
            case Answer::anotherRequest:
                repaint.resized(pulse.generation + 1);
                repaint.resized(std::nullopt);
                QTest::qWait(1000);
                EXPECT_EQ(requests.size(), 1u) << "a report of another request ended the pulse";
                ASSERT_TRUE(QTest::qWaitFor([&] { return requests.size() == 2; }, pastFallbackMs)) << "no fallback";
                EXPECT_EQ(requests[1].rows, frameRows);
                break;
            case Answer::afterANewAdopt: {
                keepertest::FakeKeeper next;
                const auto old = session.current;  // still alive: only the rebinding tells them apart
                session.current = restoredClient(next, view->connection().programPid());
                ASSERT_TRUE(session.current);
                repaint.arm(*session.current);
                repaint.resized(pulse.generation);
                QTest::qWait(pastFallbackMs);
                EXPECT_EQ(requests.size(), 1u) << "the old pulse reached the new session";
                EXPECT_EQ(view->requestedRows(), frameRows - 1);
                break;
            }
        }
        view->managedResizeRequest = nullptr;
    }
}

}  // namespace
}  // namespace tarnwick
