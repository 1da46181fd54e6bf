/*
 * Drives the AI prompt bar from key presses to its outcome, with a fake terminal host and fake
 * backends on either side of the real flow. A request typed into the bar's field reaches the
 * backends, which record it and queue its reply; the test then releases the reply and looks at
 * what the host was asked to type, what the bar shows and whether it is still open. The backend
 * choice lives in the application settings, so a test changes them after building its Flow, whose
 * constructor resets them, and before opening the bar.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <deque>
#include <map>

#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Suggest/NaturalLanguageBackends.h"
#include "Tarnwick/UI/Sprites/AgentDotSpriteView.h"
#include "Tarnwick/UI/Terminal/Features/AIInvoke/AIInvokeBar.h"
#include "Tarnwick/UI/Terminal/Features/AIInvoke/AIInvokeFlow.h"

namespace tarnwick {
namespace {

// Replies wait until the test releases them, so the order of events is the
// test's own.
class ScriptedBackends final : public NaturalLanguageBackends {
public:
    std::string autoAnswer = "codex";
    // A name missing from this map counts as not installed, since the lookup adds it as false.
    std::map<std::string, bool> installed{{"claude", true}, {"codex", true}};
    std::optional<int> status;
    std::vector<std::string> runs;  // "backend:query"
    int cancels = 0;
    // Replies in the order of their requests. cancel() leaves them here, so a reply can still
    // arrive after its request was given up.
    std::deque<std::function<void()>> pending;

    // Answers within the call, so the bar has its resolved backend as soon as open() returns.
    void autoBackend(std::function<void(std::string)> done) override { done(autoAnswer); }
    void isAvailable(const std::string& name, std::function<void(bool)> done) override { done(installed[name]); }
    void run(const std::string& query, const std::optional<std::string>&, const std::string& backend,
             std::function<void(std::optional<NLResult>)> done) override {
        runs.push_back(backend + ":" + query);
        // The reply is read when it is released, not when the request is made, so a test may set
        // nextReply at any time before release().
        pending.push_back([this, done] { done(nextReply); });
    }
    void cancel() override { ++cancels; }
    std::int64_t beginPresentation(const std::string&) override { return ++presentations; }
    void endPresentation(std::int64_t) override {}
    std::string presentationState() const override { return "thinking"; }
    // The cloud's way in, recorded with the prefix "cloud:" to tell it from run(). Its replies
    // share the queue but come from nextCommand.
    void nlCommand(const std::string& query, const std::optional<std::string>&,
                   std::function<void(std::optional<std::string>)> done) override {
        runs.push_back("cloud:" + query);
        pending.push_back([this, done] { done(nextCommand); });
    }
    std::optional<int> lastNlHTTPStatus() const override { return status; }

    // Hands over the oldest reply. It leaves the queue before it runs, so the callback may queue
    // another request. Something must be pending: the front of an empty deque is undefined.
    void release() {
        auto next = std::move(pending.front());
        pending.pop_front();
        next();
    }

    // Left empty, this and nextCommand stand for a backend that found nothing.
    std::optional<NLResult> nextReply;
    std::optional<std::string> nextCommand;
    std::int64_t presentations = 0;
};

class FakeHost final : public AIInvokeFlow::Host {
public:
    // The bar's expected frames are worked out from this size: 800 less 8 on each side gives a
    // width of 784.
    FakeHost() {
        widget.resize(800, 600);
        widget.show();
    }
    QWidget* view() override { return &widget; }
    aiinvoke::TriggerState viewState() override { return state; }
    void hideGhost() override { ++ghostHides; }
    std::optional<std::string> cwd() override { return "/tmp"; }
    // Records the text exactly as given, so a trailing return would show up in the comparison. The
    // ok result lets the flow finish and close.
    AgentInjector::Result typeAtPrompt(const std::string& command) override {
        typed.push_back(command);
        return AgentInjector::Result::ok();
    }
    void focusTerminal() override { ++focusReturns; }

    QWidget widget;
    // An empty prompt with the shell in front, the state in which "#" may open the bar.
    aiinvoke::TriggerState state{.mirror = std::string(), .shellForeground = true};
    std::vector<std::string> typed;
    int ghostHides = 0, focusReturns = 0;
};

// The flow is given the host and the backends, so it is declared after them: it is built last and
// destroyed first.
struct Flow {
    Flow() : flow(host, backends, nullptr) {
        AppSettings::writeString("aiInvokeBackend", "auto");
        AppSettings::writeBool("cloudSuggest", false);
    }
    void press(int key) {
        // Sent straight to the field, so the test does not depend on which window has the focus.
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(flow.bar()->field(), &down);
    }
    void ask(const QString& text) {
        flow.bar()->field()->setText(text);
        press(Qt::Key_Return);
    }
    QRect frame() const { return flow.bar()->geometry(); }
    FakeHost host;
    ScriptedBackends backends;
    AIInvokeFlow flow;
};

TEST(AIInvokeFlow, CommandIsTypedWithoutReturnAndADestructiveOneOnlyShown) {
    Flow f;
    ASSERT_TRUE(f.flow.shouldOpen("#"));
    f.flow.open();
    EXPECT_EQ(f.host.ghostHides, 1);
    EXPECT_EQ(f.frame(), QRect(8, 600 - 38 - 8, 784, 38));
    EXPECT_EQ(f.flow.bar()->spriteBackend(), "codex");  // "auto" resolved

    f.backends.nextReply = NLResult{NLResult::Kind::command, "ls -la"};
    // The blanks around the request are trimmed before it is sent, as the recorded run shows.
    f.ask("  list everything  ");
    EXPECT_EQ(f.backends.runs, std::vector<std::string>{"codex:list everything"});
    EXPECT_TRUE(f.flow.bar()->isBusy());
    f.backends.release();
    EXPECT_EQ(f.host.typed, std::vector<std::string>{"ls -la"});
    EXPECT_FALSE(f.flow.isOpen());
    EXPECT_EQ(f.host.focusReturns, 1);

    f.flow.open();
    f.backends.nextReply = NLResult{NLResult::Kind::command, "rm -rf ~"};
    f.ask("free space");
    f.backends.release();
    // The count is still one, from the first request: the deletion is shown as an answer and the
    // bar stays open.
    EXPECT_EQ(f.host.typed.size(), 1u) << "never typed";
    EXPECT_TRUE(f.flow.isOpen());
    EXPECT_EQ(f.flow.bar()->answer()->text(), "rm -rf ~");
}

TEST(AIInvokeFlow, AnswerGrowsTheBarUpwardAboveTheBottomEdge) {
    Flow f;
    f.flow.open();
    f.backends.nextReply = NLResult{NLResult::Kind::answer, "12 GB free"};
    f.ask("how much disk");
    f.backends.release();
    EXPECT_TRUE(f.flow.isOpen());
    EXPECT_EQ(f.flow.bar()->hint()->text(), "Esc to close");
    EXPECT_GT(f.frame().height(), 38);
    // QRect::bottom() is the last row inside the frame, hence the + 1. The edge stays at 592 while
    // the height grows, so the bar extends upward.
    EXPECT_EQ(f.frame().bottom() + 1, 600 - 8);

    std::string longAnswer;
    for (int i = 0; i < 80; ++i) longAnswer += "words ";
    f.backends.nextReply = NLResult{NLResult::Kind::answer, longAnswer};
    f.ask("again");
    f.backends.release();
    // 480 characters make the bar exactly 146 high, which puts its top at 446.
    EXPECT_EQ(f.frame().height(), 146);
    EXPECT_EQ(f.frame().bottom() + 1, 600 - 8);
    // Re-presenting clears the answer.
    f.flow.open();
    EXPECT_EQ(f.frame().height(), 38);
}

TEST(AIInvokeFlow, BusyReturnIsSwallowedAndEmptyReturnOrEscapeCloses) {
    Flow f;
    f.flow.open();
    f.ask("first");
    // The first request has not been released, so this return must neither start a second one nor
    // close the bar.
    f.press(Qt::Key_Return);
    EXPECT_EQ(f.backends.runs.size(), 1u);
    f.press(Qt::Key_Escape);
    EXPECT_FALSE(f.flow.isOpen());
    EXPECT_EQ(f.backends.cancels, 1);
    f.flow.open();
    f.ask("   ");
    EXPECT_FALSE(f.flow.isOpen());
    // Closing cancels even with no request running: the blank text was never sent, yet the count
    // goes up.
    EXPECT_EQ(f.backends.cancels, 2);
}

TEST(AIInvokeFlow, LateReplyOfAClosedRequestIsDropped) {
    Flow f;
    AppSettings::writeString("aiInvokeBackend", "cloud");
    AppSettings::writeBool("cloudSuggest", true);
    f.flow.open();
    f.backends.nextCommand = "echo stale";
    f.ask("slow one");
    f.press(Qt::Key_Escape);
    f.flow.open();
    f.ask("second");
    // The queue hands out the first request's reply while the second is waiting. It must not be
    // typed, nor end the second's busy state.
    f.backends.release();  // the first, late
    EXPECT_TRUE(f.host.typed.empty());
    EXPECT_TRUE(f.flow.bar()->isBusy());
    f.backends.nextCommand = "echo fresh";
    f.backends.release();
    EXPECT_EQ(f.host.typed, std::vector<std::string>{"echo fresh"});
}

TEST(AIInvokeFlow, FailureHintsByBackendAndStatus) {
    struct Case {
        std::string backend;
        std::optional<int> status;
        QString hint;
    };
    // The HTTP status belongs to the cloud, so the same 401 asks for a sign-in there but is
    // ignored for codex. A cloud failure without a status gets the general hint.
    const Case cases[] = {
        {"codex", 401, "No suggestion — try rewording"},
        {"cloud", 401, "Sign-in required (Settings → Account)"},
        {"cloud", 503, "The cloud is not responding (503)"},
        {"cloud", std::nullopt, "No suggestion — try rewording"},
    };
    for (const auto& c : cases) {
        Flow f;
        AppSettings::writeString("aiInvokeBackend", c.backend);
        AppSettings::writeBool("cloudSuggest", true);
        f.backends.status = c.status;
        f.flow.open();
        f.ask("anything");
        f.backends.release();
        EXPECT_EQ(f.flow.bar()->hint()->text(), c.hint) << c.backend;
        EXPECT_EQ(f.flow.bar()->field()->text(), "anything") << "the request stays for another try";
    }
}

TEST(AIInvokeFlow, SpriteClicksCycleTheAvailableBackends) {
    Flow f;
    AppSettings::writeBool("cloudSuggest", true);
    AppSettings::writeString("aiInvokeBackend", "claude");
    f.flow.open();
    std::vector<std::string> stored;
    // Three clicks go once round and end at the starting backend. Availability is answered at
    // once, so the stored name can be read right after each click.
    for (int i = 0; i < 3; ++i) {
        f.flow.cycleBackend();
        stored.push_back(AIInvokeFlow::storedBackend());
    }
    EXPECT_EQ(stored, (std::vector<std::string>{"cloud", "codex", "claude"}));
    EXPECT_EQ(f.flow.bar()->spriteBackend(), "claude");
    EXPECT_EQ(f.flow.bar()->sprite()->kind(), AgentKind::claude);

    // One sprite per backend: the same name keeps the same view.
    auto* sprite = f.flow.bar()->sprite();
    f.flow.bar()->setBackend("claude");
    EXPECT_EQ(f.flow.bar()->sprite(), sprite);
    f.flow.bar()->setBackend("auto");
    EXPECT_EQ(f.flow.bar()->sprite()->kind(), std::nullopt);

    // Only codex and no cloud: every click stores codex.
    f.backends.installed = {{"claude", false}, {"codex", true}};
    AppSettings::writeBool("cloudSuggest", false);
    f.flow.cycleBackend();
    f.flow.cycleBackend();
    EXPECT_EQ(AIInvokeFlow::storedBackend(), "codex");
}

TEST(AIInvokeFlow, FieldStopsBeforeTheHintOrTheSpinner) {
    Flow f;
    f.flow.open();
    auto* bar = f.flow.bar();
    // With no hint the field ends at 750, leaving 34 pixels free for the spinner before any
    // request runs.
    EXPECT_EQ(bar->field()->geometry().right() + 1, 784 - 26 - 8);
    bar->setHint("Esc to close");
    EXPECT_EQ(bar->field()->geometry().right() + 1, bar->hint()->x() - 8);
    // Too narrow for the usual margins: the field keeps a width of 40 instead of shrinking away.
    bar->resize(60, 38);
    EXPECT_EQ(bar->field()->width(), 40);
    // setBusy(false) leaves the hint.
    bar->setBusy(false, "other");
    EXPECT_EQ(bar->hint()->text(), "Esc to close");
}

}  // namespace
}  // namespace tarnwick
