// The typed-line mirror: its transitions, what Return keeps, and what its
// log lines may show.
#include "Tarnwick/Core/TypedLine/CommandLineMirror.h"

#include <functional>
#include <vector>

#include "Support/ScopedEnv.h"
#include "TestKeys.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// A pane whose shell, grid and history are plain fields; every call the
// mirror makes lands in `trace`.
struct FakePane {
    bool shellInFront = true;
    bool echoOffCanonical = false;  // what a fresh probe of the terminal would find
    std::optional<std::string> grid;
    std::vector<std::string> history, executed, logs;
    int probes = 0;
    CommandOutcomeRecorder recorder;
    std::unique_ptr<CommandLineMirror> mirror;

    FakePane() {
        CommandLineMirror::Host host;
        host.shellForeground = [this] { return shellInFront; };
        host.secretInput = [this] { return echoOffCanonical && shellInFront; };
        host.probeSecretNow = [this] {
            ++probes;
            if (echoOffCanonical && shellInFront) mirror->secretInputBegan();
        };
        host.recordHistory = [this](const std::string& c) { history.push_back(c); };
        host.suggestNext = [](const std::string& c) { return std::optional<std::string>("next-after-" + c); };
        host.commandExecuted = [this](const std::string& c) { executed.push_back(c); };
        host.gridCommand = [this] { return grid; };
        host.log = [this](const std::string& line) { logs.push_back(line); };
        mirror = std::make_unique<CommandLineMirror>(std::move(host), recorder);
    }
    void type(std::string_view text) {
        for (char c : text) mirror->trackInsert(std::string(1, c));
    }
    bool logsMention(std::string_view text) const {
        for (const auto& l : logs)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

using Step = std::function<void(FakePane&)>;

struct TransitionCase {
    std::string_view name;
    std::vector<Step> steps;
    std::optional<std::string> mirror;
};

TEST(CommandLineMirrorTest, Transitions) {
    auto type = [](std::string t) { return Step([t](FakePane& p) { p.type(t); }); };
    auto program = Step([](FakePane& p) { p.shellInFront = false; });
    auto shell = Step([](FakePane& p) { p.shellInFront = true; });
    auto reset = Step([](FakePane& p) { p.mirror->resetMirror("test"); });
    auto enter = Step([](FakePane& p) { p.mirror->enterCapture(); });
    auto back = Step([](FakePane& p) { p.mirror->dropLast(); });
    auto clear = Step([](FakePane& p) { p.mirror->lineClear(); });
    auto secret = Step([](FakePane& p) { p.mirror->secretInputBegan(); });
    auto promptA = Step([](FakePane& p) { p.mirror->promptStart(); });
    auto paste = [](std::string t) { return Step([t](FakePane& p) { p.mirror->notePastedString(t, std::nullopt); }); };
    const TransitionCase cases[] = {
        {"a new view starts empty", {}, ""},
        {"typing appends", {type("ls")}, "ls"},
        {"typing for a program untracks", {program, type("x")}, std::nullopt},
        {"untracked stays untracked while typing", {reset, type("ls")}, std::nullopt},
        {"multi-line text untracks", {Step([](FakePane& p) { p.mirror->trackInsert("a\nb"); })}, std::nullopt},
        {"Return empties", {type("ls"), enter}, ""},
        {"Backspace drops one character", {type("lsx"), back}, "ls"},
        {"Backspace drops a whole UTF-8 character", {type("é"), back}, ""},
        {"Backspace on untracked does nothing", {reset, back}, std::nullopt},
        {"Control-U empties an untracked line", {reset, clear}, ""},
        {"a password prompt untracks", {type("ls"), secret}, std::nullopt},
        {"a prompt mark starts a fresh line", {reset, promptA}, ""},
        {"a prompt mark keeps a typed line", {type("ls"), promptA}, "ls"},
        {"a one-line paste appends", {type("echo "), paste("hi")}, "echo hi"},
        {"a multi-line paste untracks", {type("echo "), paste("a\nb")}, std::nullopt},
        {"back at the shell, a prompt mark recovers", {program, type("q"), shell, promptA, type("ls")}, "ls"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePane pane;
        for (const auto& step : c.steps) step(pane);
        EXPECT_EQ(pane.mirror->mirror, c.mirror);
    }
}

TEST(CommandLineMirrorTest, ReturnRecordsTheLineAndGuessesTheNext) {
    FakePane pane;
    pane.type("make test");
    pane.mirror->enterCapture();
    EXPECT_EQ(pane.history, std::vector<std::string>{"make test"});
    EXPECT_EQ(pane.executed, std::vector<std::string>{"make test"});
    EXPECT_EQ(pane.recorder.pendingCmd, "make test");
    EXPECT_EQ(pane.mirror->pendingNext, "next-after-make test");
    EXPECT_TRUE(pane.logsMention("key: Enter reset mirror=\"make test\""));

    // A carriage return committed as text records too, without a guess.
    FakePane cr;
    cr.type("ls");
    cr.mirror->trackInsert("\r");
    EXPECT_EQ(cr.history, std::vector<std::string>{"ls"});
    EXPECT_EQ(cr.mirror->pendingNext, std::nullopt);
    EXPECT_TRUE(cr.logsMention("trackInsert: CR reset mirror=\"ls\""));
}

TEST(CommandLineMirrorTest, APastedCommandIsRecordedWithoutExecutedCall) {
    FakePane pane;
    pane.mirror->notePastedString("git commit \\\n  -m x", std::string("git commit -m x"));
    pane.mirror->enterCapture();
    EXPECT_EQ(pane.history, std::vector<std::string>{"git commit -m x"});
    EXPECT_TRUE(pane.executed.empty());
}

// A shell reading a password with echo off prints nothing, so only a probe
// at Return can know the typed line is a password.
TEST(CommandLineMirrorTest, APasswordReadSilentlyIsNeverKept) {
    for (const bool committedCR : {false, true}) {
        SCOPED_TRACE(committedCR ? "committed CR" : "Return key");
        FakePane pane;
        pane.type("read -s PW");
        pane.mirror->enterCapture();
        pane.echoOffCanonical = true;  // bash now reads the password
        pane.type("hunter2");
        ASSERT_EQ(pane.mirror->mirror, "hunter2");  // no output came, so nothing probed yet
        if (committedCR)
            pane.mirror->trackInsert("\r");
        else
            pane.mirror->enterCapture();
        EXPECT_EQ(pane.history, std::vector<std::string>{"read -s PW"});
        EXPECT_EQ(pane.executed, std::vector<std::string>{"read -s PW"});
        EXPECT_NE(pane.recorder.pendingCmd, "hunter2");
        EXPECT_TRUE(pane.mirror->secretTurn);
        EXPECT_FALSE(pane.logsMention("hunter2"));
        EXPECT_TRUE(pane.logsMention("secret: ECHO off — suspend ghost/mirror/record"));

        // The next prompt ends the turn and recording resumes.
        pane.echoOffCanonical = false;
        pane.mirror->promptStart();
        pane.type("echo ok");
        pane.mirror->enterCapture();
        EXPECT_EQ(pane.history.back(), "echo ok");
    }
}

TEST(CommandLineMirrorTest, ASecretLookingLineReachesNeitherHistoryNorLog) {
    const std::string token = test::randomKey();
    FakePane pane;
    pane.type("export TOKEN=" + token);
    pane.mirror->resetMirror("test");
    pane.type("curl -H " + token);  // untracked: nothing
    pane.mirror->promptStart();
    pane.type("echo " + token);
    pane.mirror->enterCapture();
    EXPECT_TRUE(pane.history.empty());
    ASSERT_TRUE(pane.recorder.pendingCmd);
    EXPECT_EQ(pane.recorder.pendingCmd->find(token), std::string::npos);
    EXPECT_EQ(pane.recorder.pendingSecretMap.size(), 1u);
    EXPECT_FALSE(pane.logsMention(token));
    EXPECT_TRUE(pane.logsMention("key: Enter reset mirror=<" + std::to_string(5 + token.size()) + " chars>"));
}

TEST(CommandLineMirrorTest, LogTextRedactsQuotesAndHidesSecrets) {
    test::ScopedEnv home("HOME", "/home/tw");
    struct Case {
        std::string_view name;
        std::optional<std::string> text;
        std::string expected;
    };
    const std::string token = test::randomKey();
    const Case cases[] = {
        {"absent", std::nullopt, "<nil>"},
        {"plain", "ls -l", "\"ls -l\""},
        {"quotes and controls escaped", "say \"hi\"\t\\", "\"say \\\"hi\\\"\\t\\\\\""},
        {"home folder shortened", "cd /home/tw/src", "\"cd ~/src\""},
        {"a secret by its length only", "x " + token, "<42 chars>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CommandLineMirror::logText(c.text), c.expected);
    }
}

TEST(CommandLineMirrorTest, VerifyRecoversCountsAndGivesUpAfterFive) {
    FakePane pane;
    EXPECT_EQ(pane.mirror->verify(""), CommandLineMirror::Verify::same);
    EXPECT_EQ(pane.mirror->verify("ls"), CommandLineMirror::Verify::recover);  // empty mirror, grid shows ls
    EXPECT_EQ(pane.mirror->mismatchCount, 0);
    const std::string token = test::randomKey();
    for (int i = 1; i <= 5; ++i) {
        pane.mirror->mirror = "git status";
        EXPECT_EQ(pane.mirror->verify("git stash " + token), CommandLineMirror::Verify::mismatch);
        EXPECT_EQ(pane.mirror->mirror, std::nullopt);
        EXPECT_EQ(pane.mirror->ghostDisabledForSession, i >= 5);
    }
    EXPECT_TRUE(pane.logsMention("verify: mismatch #5 grid=<"));
    EXPECT_TRUE(pane.logsMention("verify: ghost disabled for session"));
    EXPECT_FALSE(pane.logsMention(token));
    EXPECT_TRUE(pane.logsMention("resetMirror from=armMirrorVerify(after:) was=\"git status\""));
}

TEST(CommandLineMirrorTest, GridCommandIsTakenOnlyWhenNothingWasTyped) {
    FakePane pane;
    pane.grid = "ls -la";
    pane.mirror->resetMirror("test");
    pane.mirror->enterCapture();
    EXPECT_EQ(pane.recorder.pendingCmd, "ls -la");
    EXPECT_TRUE(pane.history.empty());

    FakePane secret;
    secret.grid = "ls";
    secret.mirror->secretTurn = true;
    secret.mirror->enterCapture();
    EXPECT_EQ(secret.recorder.pendingCmd, std::nullopt);
}

}  // namespace
}  // namespace tarnwick
