#include <gtest/gtest.h>

#include "Support/ScopedEnv.h"
#include "Tarnwick/Core/TypedLine/CommandOutcomeRecorder.h"
#include "TestKeys.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

struct Recorder {
    std::chrono::system_clock::time_point now{std::chrono::seconds(1'700'000'000)};
    CommandOutcomeRecorder recorder{[this] { return now; }};

    // The user submits `line`, the shell runs it in /work and prints `output`.
    void run(std::string line, std::string_view output, std::optional<std::int64_t> exit) {
        recorder.pendingCmd = std::move(line);
        recorder.feed(std::string_view("\x1b]133;C\a"));
        recorder.commandExecuted("/work");
        recorder.feed(output);
        recorder.feed(std::string_view("\x1b]133;D;1\a"));
        recorder.finish(exit);
    }
    std::vector<std::string> tail() const {
        return recorder.lastOutcome ? recorder.lastOutcome->tail : std::vector<std::string>{"<no outcome>"};
    }
};

TEST(CommandOutcomeRecorder, MarksInOneChunkLeaveOnlyTheOutput) {
    Recorder r;
    r.recorder.pendingCmd = "make";
    r.recorder.commandExecuted("/work");
    r.recorder.feed(std::string_view("make: *** No targets.\r\n\x1b]133;D;1\a\x1b]133;A\a"));
    r.recorder.finish(1);
    const auto outcome = r.recorder.consumeFailure();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->cmd, "make");
    EXPECT_EQ(outcome->exit, 1);
    EXPECT_EQ(outcome->cwd, "/work");
    EXPECT_EQ(outcome->tail, std::vector<std::string>{"make: *** No targets."});
}

TEST(CommandOutcomeRecorder, TailIsTheLastFortyLinesOfTheLast16KiB) {
    Recorder r;
    std::string output;
    for (int i = 1; i <= 100; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        line.resize(199, '.');
        output += line + "\n";
    }
    ASSERT_EQ(output.size(), 20000u);
    r.run("build", output, 2);
    const auto tail = r.tail();
    ASSERT_EQ(tail.size(), 40u);
    EXPECT_EQ(tail.front().substr(0, 8), "line 61 ");
    EXPECT_EQ(tail.back().substr(0, 9), "line 100 ");

    // A line before the last 16 KiB is gone even when only blank lines follow.
    r.run("build", "early\n" + std::string(17000, '\n') + "   \nlate\n", 2);
    EXPECT_EQ(r.tail(), std::vector<std::string>{"late"});
}

TEST(CommandOutcomeRecorder, TailLinesAreStrippedTrimmedAndRedacted) {
    test::ScopedEnv home("HOME", "/home/ada");
    const std::string key = test::randomKey();
    const std::string openAI = test::Keys{}.openAI;
    Recorder r;
    r.run("deploy",
          "\x1b[31mred\x1b[0m\x1b]0;title\a\r\n"
          "50%\r100%\n"
          "a\tb\n"
          "   \n"
          "key " +
              openAI +
              "\n"
              "using " +
              key +
              "\n"
              "  wrote /home/ada/out.txt  \n",
          1);
    EXPECT_EQ(r.tail(), (std::vector<std::string>{"red", "50%", "100%", "a b", "key ⟨token⟩", "using ⟨token⟩",
                                                  "wrote ~/out.txt"}));
}

TEST(CommandOutcomeRecorder, NoOutcomeWithoutStatusOrLineOrWhenTainted) {
    Recorder r;
    r.run("ls", "x\n", std::nullopt);
    EXPECT_FALSE(r.recorder.lastOutcome);
    EXPECT_FALSE(r.recorder.consumeFailure());

    r.run("", "x\n", 1);
    EXPECT_FALSE(r.recorder.lastOutcome);

    r.recorder.pendingCmd = "sudo -k ls";
    r.recorder.commandExecuted("/work");
    r.recorder.feed(std::string_view("Password: "));
    r.recorder.secretInputBegan();
    r.recorder.feed(std::string_view("hunter2\n"));
    r.recorder.finish(1);
    EXPECT_FALSE(r.recorder.lastOutcome);

    // The next command records as usual.
    r.run("false", "after\n", 1);
    EXPECT_EQ(r.tail(), std::vector<std::string>{"after"});

    // A D with no command start.
    CommandOutcomeRecorder idle;
    idle.pendingCmd = "ls";
    idle.finish(1);
    EXPECT_FALSE(idle.lastOutcome);
}

TEST(CommandOutcomeRecorder, FailureIsHandedOutFor30Seconds) {
    Recorder r;
    r.run("false", "", 1);
    r.now += 29s;
    EXPECT_TRUE(r.recorder.consumeFailure());
    EXPECT_TRUE(r.recorder.consumeFailure());
    r.now += 1s;
    EXPECT_FALSE(r.recorder.consumeFailure());
}

TEST(CommandOutcomeRecorder, ExitZeroCountsWhenTheShellSaysNotFound) {
    struct Case {
        std::string_view name;
        std::string_view output;
        bool handedOut;
    };
    const Case cases[] = {
        {"zsh form", "zsh: command not found: gti\n", true},
        {"bash form", "bash: gti: command not found\n", true},
        {"another name", "bash: foo: command not found\n", false},
        {"no such line", "ok\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        r.run("gti status", c.output, 0);
        EXPECT_EQ(r.recorder.consumeFailure().has_value(), c.handedOut);
    }
}

TEST(CommandOutcomeRecorder, MarkCutByAChunkBoundaryStillRecords) {
    Recorder r;
    r.recorder.pendingCmd = "make";
    r.recorder.feed(std::string_view("\x1b]13"));
    r.recorder.feed(std::string_view("3;C\a"));
    r.recorder.commandExecuted("/work");
    r.recorder.feed(std::string_view("error: oops\n"));
    r.recorder.finish(2);
    EXPECT_EQ(r.tail(), std::vector<std::string>{"error: oops"});
}

TEST(CommandOutcomeRecorder, OutputAfterTheEndMarkIsNotTheCommands) {
    Recorder r;
    r.recorder.pendingCmd = "make";
    r.recorder.commandExecuted("/work");
    r.recorder.feed(std::string_view("inside\n\x1b]133;D;2\x1b\\prompt$ "));
    r.recorder.finish(2);
    EXPECT_EQ(r.tail(), std::vector<std::string>{"inside"});
}

}  // namespace
}  // namespace tarnwick
