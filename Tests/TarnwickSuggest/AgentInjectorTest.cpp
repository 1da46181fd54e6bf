/*
 * Checks the rules for typing into a terminal that holds either a shell or an AI agent: which
 * state refuses a text, which bytes go out, and whether a delayed key still fits the situation it
 * was planned for. FakeInjectTarget records the writes and holds the state the gates read, while
 * ShellPty adds a real shell where the foreground process group matters. Delayed steps run from
 * the Qt event loop, so a test has to call spin before it counts them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "Support/FakeInjectTarget.h"
#include "Tarnwick/Core/Injection/AgentInjector.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using cliproto::CLIErrorToken;
using testing::FakeInjectTarget;
namespace AI = AgentInjector;

// Keeps processing events until the time is up. A plain sleep would block the thread, and neither
// a delayed Enter nor a later callback would arrive.
void spin(std::chrono::milliseconds time) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < time.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// An interactive shell with job control on a real pseudo-terminal: the shell
// holds the foreground until a job starts, then the job's group does.
struct ShellPty {
    // -1 means not opened, which the destructor checks before it touches either value.
    int master = -1;
    pid_t shell = -1;
    ShellPty() {
        // forkpty gives the child its own session with the pseudo-terminal as controlling
        // terminal, without which the shell would have no job control and no foreground group to
        // ask for.
        shell = ::forkpty(&master, nullptr, nullptr, nullptr);
        // Only the child sees 0, and it must not return into the test. If the shell cannot be
        // started, _exit ends it without running the exit handlers inherited from the test
        // process.
        if (shell == 0) {
            ::setenv("PS1", "$ ", 1);
            ::execl("/bin/sh", "sh", "-i", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~ShellPty() {
        // The check matters after a failed fork: kill with -1 would signal every process the user
        // may signal. The shell is killed before it is waited for, since an interactive shell
        // would not end by itself.
        if (shell > 0) {
            ::kill(shell, SIGKILL);
            ::waitpid(shell, nullptr, 0);
        }
        if (master >= 0) ::close(master);
    }
    // Bytes written to the master arrive like keystrokes, so \x03 becomes an interrupt for the
    // group in the foreground.
    void type(const std::string& text) { [[maybe_unused]] auto n = ::write(master, text.data(), text.size()); }
    // Drains the shell's output and waits until `group` holds the terminal.
    bool waitForeground(std::function<bool(pid_t)> want) {
        char buffer[4096];
        // 300 tries with a pause of 10 ms give up after about three seconds.
        for (int i = 0; i < 300; ++i) {
            // Relies on the non-blocking mode set by attach; a blocking read would stall here once
            // the output is drained and never reach the check.
            while (::read(master, buffer, sizeof buffer) > 0) {}
            if (want(::tcgetpgrp(master))) return true;
            ::usleep(10'000);
        }
        return false;
    }
};

void attach(FakeInjectTarget& view, ShellPty& pty) {
    ::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    // The view gets only the number of the descriptor. ShellPty still owns it and closes it.
    view.fd = pty.master;
    view.shell = pty.shell;
}

// A job stands in for the agent: it holds the terminal, the shell waits.
bool startAgent(FakeInjectTarget& view, ShellPty& pty) {
    attach(view, pty);
    // Typing starts only once the shell holds the terminal, so that the change of group seen later
    // comes from the job.
    if (!pty.waitForeground([&](pid_t g) { return g == pty.shell; })) return false;
    pty.type("sleep 5\n");
    // Set by hand to agree with the job just typed; the gates read this flag as well as the real
    // terminal.
    view.shellForeground = false;
    // g > 0 leaves out the -1 of a failed query, which would otherwise pass as a group other than
    // the shell's.
    return pty.waitForeground([&](pid_t g) { return g > 0 && g != pty.shell; });
}

TEST(AgentInjector, InjectGatesInOrderWithReasonWords) {
    struct Case {
        std::string_view name;
        std::string text;
        std::function<void(FakeInjectTarget&)> setup;
        std::optional<std::string> reason;
        std::vector<std::string> sent;
    };
    // The text is cleaned and judged before the state is looked at: a lone DEL is unclean even
    // though a password prompt is also set. Cleaning deletes a tab without putting a space in its
    // place and trims the end, so ls, tab, -la and two spaces become ls-la. An agent gets text
    // only as a bracketed paste, and without that mode it is refused.
    const Case cases[] = {
        {"controls and spaces only are unclean", "\x01\t  ", {}, "unclean", {}},
        {"a tab is cleaned away at the shell", "ls\t-la  ", {}, std::nullopt, {"ls-la"}},
        {"over 512 bytes is unclean", std::string(513, 'a'), {}, "unclean", {}},
        {"a held pane refuses", "ls", [](auto& v) { v.hold = true; }, "injectionHold", {}},
        {"a password prompt refuses", "ls", [](auto& v) { v.secret = true; }, "secretInput", {}},
        {"an approval refuses", "ls", [](auto& v) { v.approval = true; }, "approval", {}},
        {"an agent without bracketed paste refuses",
         "fix it",
         [](auto& v) { v.shellForeground = false; },
         "noBracketedPaste",
         {}},
        {"an agent with bracketed paste gets a paste",
         "fix it",
         [](auto& v) {
             v.shellForeground = false;
             v.cached.bracketedPaste = true;
         },
         std::nullopt,
         {"\x1b[200~fix it\x1b[201~"}},
        {"a lone DEL is unclean before any other gate", "\x7f", [](auto& v) { v.secret = true; }, "unclean", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        FakeInjectTarget view;
        // A case without setup holds an empty function, and calling that would throw.
        if (c.setup) c.setup(view);
        const auto result = AI::inject(c.text, view, false);
        EXPECT_EQ(result.rejected, c.reason);
        EXPECT_EQ(view.sent, c.sent);
    }
}

TEST(AgentInjector, InjectWithEnterSendsOneWriteAndTellsTheView) {
    FakeInjectTarget view;
    EXPECT_TRUE(AI::inject("make test", view, true).injected());
    // Text and Enter share one write, so no other input can come between them. The view is told
    // the text without the carriage return, with true for the Enter.
    EXPECT_EQ(view.sent, (std::vector<std::string>{"make test\r"}));
    ASSERT_EQ(view.notedShell.size(), 1u);
    EXPECT_EQ(view.notedShell[0], std::make_pair(std::string("make test"), true));

    FakeInjectTarget agent;
    agent.shellForeground = false;
    agent.cached.bracketedPaste = true;
    EXPECT_TRUE(AI::inject("go", agent, true).injected());
    // The carriage return stands after the closing paste marker; inside the markers it would be
    // part of the pasted text and would not submit it.
    EXPECT_EQ(agent.sent, (std::vector<std::string>{"\x1b[200~go\x1b[201~\r"}));
    EXPECT_FALSE(agent.mirrorText.has_value());
}

TEST(AgentInjector, InjectLineTypesEnterLaterOnlyIntoTheSameSituation) {
    // The Enter used to follow 0.08 s later without a second look, so it could
    // land in a program started meanwhile or after the user's own keys.
    struct Case {
        std::string_view name;
        std::function<void(FakeInjectTarget&, ShellPty&)> meanwhile;
        bool enter;
    };
    // userGen and ptyGen are counters, and a value that differs from the one at the time of typing
    // is enough to drop the Enter. The last case leaves both alone and changes only the real
    // foreground group.
    const Case cases[] = {
        {"nothing changed", {}, true},
        {"the user typed", [](auto& v, auto&) { ++v.userGen; }, false},
        {"the pty was adopted again", [](auto& v, auto&) { ++v.ptyGen; }, false},
        {"a program took the foreground",
         [](auto&, auto& pty) {
             pty.type("sleep 5\n");
             // A failed assertion here leaves only the lambda; the test body goes on.
             ASSERT_TRUE(pty.waitForeground([&](pid_t g) { return g > 0 && g != pty.shell; }));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        ShellPty pty;
        FakeInjectTarget view;
        attach(view, pty);
        ASSERT_TRUE(pty.waitForeground([&](pid_t g) { return g == pty.shell; }));
        ASSERT_TRUE(AI::injectLine("echo hi", view).injected());
        EXPECT_EQ(view.sent, (std::vector<std::string>{"echo hi"}));
        // Runs between the text and its Enter. Nothing in here processes events, so the Enter
        // cannot go out before the change is in place.
        if (c.meanwhile) c.meanwhile(view, pty);
        // Has to outlast the delay of the Enter, or the refusing cases would pass merely because
        // it was not due yet.
        spin(200ms);
        EXPECT_EQ(view.sent.size(), c.enter ? 2u : 1u);
        if (c.enter) EXPECT_EQ(view.sent.back(), "\r");
    }
}

TEST(AgentInjector, AgentPromptPastesIntoAnEmptyBoxAndDropsEnterWhenTheAgentChanged) {
    // Both screens have text after the prompt sign. The first is the composer's own placeholder
    // and counts as empty, the second is a draft that must not be overwritten.
    const ScreenLines emptyCodex = {"", "› Ask Codex to do anything", "", "? for shortcuts"};
    const ScreenLines typedCodex = {"", "› fix the tests", "", "? for shortcuts"};
    struct Case {
        std::string_view name;
        ScreenLines box;
        bool agentStarted;
        bool changeGroup;
        std::optional<std::string> reason;
        std::size_t writes;
    };
    // Two writes are the paste and the Enter. When the group changes in between, the paste has
    // already gone and the call has returned success, so the dropped Enter shows only in the count
    // of 1.
    const Case cases[] = {
        {"placeholder only: paste and Enter", emptyCodex, true, false, std::nullopt, 2},
        {"typed text in the composer", typedCodex, true, false, "promptBoxNotEmpty", 0},
        {"no composer on screen", {"$ "}, true, false, "promptBoxNotVisible", 0},
        {"the agent's group changed before Enter", emptyCodex, true, true, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        ShellPty pty;
        FakeInjectTarget view;
        ASSERT_TRUE(startAgent(view, pty));
        view.cached.bracketedPaste = true;
        view.box = c.box;
        const auto result = AI::injectAgentPrompt("fix it", view, AgentKind::codex);
        EXPECT_EQ(result.rejected, c.reason);
        if (c.changeGroup) {
            pty.type("\x03");  // the job ends; the shell takes the terminal back
            // Waits for the real change of group before events run again, so the pending Enter
            // meets the shell in front and not the job.
            ASSERT_TRUE(pty.waitForeground([&](pid_t g) { return g == pty.shell; }));
        }
        spin(200ms);
        EXPECT_EQ(view.sent.size(), c.writes);
        if (c.writes >= 1) EXPECT_EQ(view.sent[0], "\x1b[200~fix it\x1b[201~");
    }
}

TEST(AgentInjector, AgentPromptRefusesControlsThatInjectWouldClean) {
    FakeInjectTarget view;
    view.shellForeground = false;
    // The tab is reported although bracketed paste is missing too, so the text is judged first.
    // Without the tab the missing paste mode is the reason, and with the shell in front there is
    // no agent to prompt.
    EXPECT_EQ(AI::injectAgentPrompt("a\tb", view, AgentKind::claude).rejected, "unclean");
    EXPECT_EQ(AI::injectAgentPrompt("ab", view, AgentKind::claude).rejected, "noBracketedPaste");
    view.shellForeground = true;
    EXPECT_EQ(AI::injectAgentPrompt("ab", view, AgentKind::claude).rejected, "shellForeground");
}

TEST(AgentInjector, RunCommandGatesWithErrorTokens) {
    struct Case {
        std::string_view name;
        std::string command;
        std::function<void(FakeInjectTarget&)> setup;
        std::optional<CLIErrorToken> token;
    };
    // Nothing is cleaned here: a command with a control character is refused whole, and so is one
    // over 4096 bytes. The bytes c2 9b are U+009B in UTF-8, a control that a check for values
    // below 0x20 would miss. The time since the last key is measured against the view's own clock,
    // so the typing case does not depend on real time.
    const Case cases[] = {
        {"4097 bytes", std::string(4097, 'a'), {}, CLIErrorToken::unsafeCommand},
        {"empty", "", {}, CLIErrorToken::unsafeCommand},
        {"a line feed", "ls\nrm -rf x", {}, CLIErrorToken::unsafeCommand},
        {"a C1 control", "ls \xc2\x9b", {}, CLIErrorToken::unsafeCommand},
        {"keeper replaying", "ls", [](auto& v) { v.replaying = true; }, CLIErrorToken::replaying},
        {"injection hold", "ls", [](auto& v) { v.hold = true; }, CLIErrorToken::busy},
        {"no process", "ls", [](auto& v) { v.fd = -1; }, CLIErrorToken::ptyStateUnknown},
        {"a program runs", "ls", [](auto& v) { v.shellForeground = false; }, CLIErrorToken::busy},
        {"the shell reads a password", "ls",
         [](auto& v) {
             // Echo off alone does not mean a password, since shells that edit the line themselves
             // turn it off too. They also leave canonical mode, so the two flags together mark a
             // hidden line read.
             v.fresh.echoOff = true;
             v.fresh.icanon = true;
         },
         CLIErrorToken::secretInput},
        {"typed text at the prompt", "ls",
         [](auto& v) {
             v.mirrorText = "git st";
             v.promptEmpty = false;
         },
         CLIErrorToken::notAtPrompt},
        {"the grid shows an empty prompt", "ls",
         [](auto& v) {
             // With no tracked line the grid decides, and an empty prompt there is enough to let
             // the command through.
             v.mirrorText.reset();
             v.promptEmpty = true;
         },
         std::nullopt},
        {"the user typed 1 s ago", "ls", [](auto& v) { v.lastKey = v.clock - 1s; }, CLIErrorToken::userTyping},
        {"input method composing", "ls", [](auto& v) { v.marked = true; }, CLIErrorToken::userTyping},
        {"4096 bytes exactly", std::string(4096, 'a'), {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        FakeInjectTarget view;
        if (c.setup) c.setup(view);
        const auto result = AI::runCommand(c.command, view);
        EXPECT_EQ(result.rejected, c.token);
        // A command goes out as one write with its Enter, so success is exactly one entry and a
        // refusal leaves none.
        EXPECT_EQ(view.sent.size(), c.token ? 0u : 1u);
    }
}

TEST(AgentInjector, RunCommandIsTheInjectorsOwnTyping) {
    FakeInjectTarget view;
    view.fresh.bracketedPaste = true;
    bool ownDuringSend = false;
    // The flag is up only while bytes are being sent, so it has to be read from inside the send.
    view.onSend = [&](const std::string&) { ownDuringSend = view.injecting; };
    ASSERT_TRUE(AI::runCommand("echo hi", view).typed());
    EXPECT_EQ(view.sent, (std::vector<std::string>{"\x1b[200~echo hi\x1b[201~\r"}));
    EXPECT_TRUE(ownDuringSend);
    EXPECT_FALSE(view.injecting);
    // The injector's own bytes must not count as user keys, or they would cancel delayed steps
    // that compare this counter.
    EXPECT_EQ(view.userGen, 0);
}

TEST(AgentInjector, ClaudeDraftIsStashedAndHandedBackWhenTheStashNeverShows) {
    const ScreenLines draft = {"answer", "❯ half a thought"};
    const ScreenLines emptyBox = {"answer", "❯ "};
    ShellPty pty;
    FakeInjectTarget view;
    ASSERT_TRUE(startAgent(view, pty));
    view.cached.bracketedPaste = true;
    view.box = draft;
    // After the Ctrl-S the box empties but the stash notice never shows.
    view.onSend = [&](const std::string& bytes) {
        // \x13 is Ctrl-S. An empty box alone does not prove that the draft was stashed, so the
        // injector has to wait for the notice.
        if (bytes == "\x13") view.box = emptyBox;
    };
    std::optional<AI::Result> got;
    // Stashing takes several steps over time, so the outcome comes through the callback.
    AI::injectAgentPrompt("fix it", view, AgentKind::claude, [&](const AI::Result& r) { got = r; });
    // The pane is held while the stash is pending, which makes other injections refuse; it must be
    // released on failure as well.
    EXPECT_TRUE(view.hold);
    spin(1500ms);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->rejected, "draftStashFailed");
    EXPECT_FALSE(view.hold);
    // After an unconfirmed stash the prompt is not pasted, so the Ctrl-S stays the only write.
    EXPECT_EQ(view.sent, (std::vector<std::string>{"\x13"}));
}

TEST(AgentInjector, ExitAgentStopsAtAVisibleHintAndAtUserKeys) {
    ShellPty pty;
    FakeInjectTarget view;
    ASSERT_TRUE(startAgent(view, pty));
    const pid_t agent = ::tcgetpgrp(pty.master);
    view.box = {"answer", "❯ "};

    view.visible = {"Press Ctrl-C again to exit"};
    std::optional<AI::ExitResult> first;
    AI::exitAgent(
        view, agent, [] { return true; }, [&](const AI::ExitResult& r) { first = r; });
    // No events have been processed yet, so this refusal must reach the callback before exitAgent
    // returns. With an exit hint already showing, one more key could end the agent, and none is
    // sent.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->aborted, "exitHintAlready");
    EXPECT_FALSE(first->typed);
    EXPECT_TRUE(view.sent.empty());

    view.visible = {};
    std::optional<AI::ExitResult> second;
    AI::exitAgent(
        view, agent, [] { return true; }, [&](const AI::ExitResult& r) { second = r; });
    // The first Ctrl-D goes out at once, and only the second waits for the event loop.
    EXPECT_EQ(view.sent, (std::vector<std::string>{"\x04"}));
    ++view.userGen;  // the user pressed a key between the two Ctrl-D
    spin(400ms);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->aborted, "userInput");
    EXPECT_TRUE(second->typed) << "the first key went: the agent may still leave on it";
    // The user's key cancels the second Ctrl-D, and the pane is released on this path too.
    EXPECT_EQ(view.sent.size(), 1u);
    EXPECT_FALSE(view.hold);
}

// For these three agents the answer follows the second argument alone; none is allowed the ghost
// text by its kind.
TEST(AgentCapability, InlineGhostNeedsProvenInputForEveryAgent) {
    for (AgentKind kind : {AgentKind::claude, AgentKind::codex, AgentKind::gemini}) {
        EXPECT_FALSE(AgentCapability::allowsInlineGhost(kind, false));
        EXPECT_TRUE(AgentCapability::allowsInlineGhost(kind, true));
    }
}

}  // namespace
}  // namespace tarnwick
