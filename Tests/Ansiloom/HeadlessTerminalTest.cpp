/*
 * Runs shell scripts as real child processes under a headless terminal and checks what they leave
 * behind: screen text, wait status, replies, directory and size. Most cases use one fixture, which
 * starts the script, blocks on a condition variable until the end callback fires, and then reads
 * terminal state by running a closure on the terminal's queue. The last case gives the terminal no
 * queue and pumps the installed main queue on the test thread instead.
 */
#include "Ansiloom/Host/HeadlessTerminal.h"
#include "Ansiloom/Host/MainQueue.h"
#include "Ansiloom/Terminal/TerminalDump.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ansiloom;
using namespace std::chrono_literals;

namespace {

// A headless terminal whose trust the test chooses.
class TrustingTerminal : public HeadlessTerminal {
public:
    TrustingTerminal(Private p, const TerminalOptions& options, OnEnd onEnd, bool trusted)
        : HeadlessTerminal(p, options, std::move(onEnd)), trusted_(trusted) {}
    bool isProcessTrusted(Terminal&) override { return trusted_; }

private:
    bool trusted_;
};

// Runs one shell script in a headless terminal on its own queue and waits
// for the end.
struct ScriptRun {
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("headless-test");
    std::shared_ptr<HeadlessTerminal> headless;
    std::mutex mutex;
    std::condition_variable ended;
    // The outer optional tells whether the end has been reported at all, the inner one whether a
    // wait status came with it.
    std::optional<std::optional<std::int32_t>> exitCode;
    bool endedOnQueue = false;
    std::string screenAtEnd;

    explicit ScriptRun(int cols = 80, int rows = 24, bool trusted = true) {
        TerminalOptions options;
        options.cols = cols;
        options.rows = rows;
        headless = HeadlessTerminal::create<TrustingTerminal>(
            queue, options,
            [this](std::optional<std::int32_t> code) {
                // Whatever the child wrote is parsed before its end is told.
                std::string screen = dumpScreen(headless->terminal());
                // The screen is dumped before the lock is taken, so the mutex covers just the
                // fields shared with the waiting test thread.
                std::lock_guard lock(mutex);
                exitCode = code;
                endedOnQueue = queue->isOnExecutor();
                screenAtEnd = std::move(screen);
                ended.notify_all();
            },
            trusted);
    }
    // The end callback writes to members through `this` and runs on the queue, so the queue is
    // stopped before the child is terminated and the members go away.
    ~ScriptRun() {
        queue->stop();
        if (headless->process) headless->process->terminate();
    }

    void start(const std::string& script) {
        auto started = headless->process->startProcess({.executable = "/bin/sh", .args = {"-c", script}});
        // A fatal assertion returns from this helper only; the calling test still goes on to its
        // wait.
        ASSERT_TRUE(started) << started.error().detail;
    }
    bool waitForEnd(std::chrono::seconds limit = 20s) {
        std::unique_lock lock(mutex);
        // The predicate also covers an end reported before the wait began. At the limit the result
        // is false.
        return ended.wait_for(lock, limit, [&] { return exitCode.has_value(); });
    }
    // Reads terminal state where parsing happens.
    template <typename Body>
    auto onQueue(Body&& body) -> decltype(body()) {
        // The body's result type must be default constructible and assignable. If the queue
        // refuses the call, the expectation fails and the default value is returned.
        decltype(body()) result{};
        EXPECT_TRUE(queue->sync([&] { result = body(); }));
        return result;
    }
};

// `index` must name an existing line, since the result is dereferenced. Call it where the terminal
// is parsed.
std::string row(HeadlessTerminal& headless, int index) {
    Terminal& t = headless.terminal();
    return lineText(t, *t.getLine(index));
}

TEST(HeadlessTerminalThreads, OutputIsParsedBeforeTheEndIsReportedOnTheQueue) {
    ScriptRun run;
    run.start("printf 'one\\r\\ntwo'; exit 3");
    ASSERT_TRUE(run.waitForEnd());
    std::lock_guard lock(run.mutex);
    ASSERT_TRUE(run.exitCode->has_value());
    EXPECT_TRUE(WIFEXITED(**run.exitCode));
    EXPECT_EQ(WEXITSTATUS(**run.exitCode), 3);
    // The exit code sits in the second byte of the status: 3 * 256 = 768.
    EXPECT_EQ(**run.exitCode, 768) << "the raw wait status, undecoded";
    EXPECT_TRUE(run.endedOnQueue);
    // The pattern spans the row break, so the two words must stand in adjacent rows.
    EXPECT_NE(run.screenAtEnd.find(" |one\n |two\n"), std::string::npos) << run.screenAtEnd;
}

// The terminal answers queries through its delegate, which writes the answer
// to the child; the child reads it from its terminal and prints it back.
TEST(HeadlessTerminalThreads, RepliesReachTheChild) {
    struct Case {
        const char* name;
        const char* query;  // printf format
        // Counts every byte including ESC, because `head -c` waits for exactly that many: ESC [ 1
        // ; 3 R is 6.
        int replyLength;
        const char* expected;  // the reply with ESC shown as E
    };
    const Case cases[] = {
        {"cursor position after two characters", "ab\\033[6n", 6, "E[1;3R"},
        {"cursor position on row 3", "x\\r\\ny\\r\\nabcdef\\033[6n", 6, "E[3;7R"},
        {"text area size in characters", "\\033[18t", 10, "E[8;24;80t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptRun run;
        // Raw mode hands the reply over without waiting for a newline, and `-echo` keeps it from
        // being printed on arrival. `tr` replaces ESC so that the terminal shows the reply as text
        // instead of parsing it as another sequence.
        run.start(std::string("stty raw -echo; printf '") + c.query + "'; r=$(head -c " +
                  std::to_string(c.replyLength) + "); printf '\\r\\n[%s]' \"$r\" | tr '\\033' E");
        ASSERT_TRUE(run.waitForEnd());
        const std::string screen = run.onQueue([&] { return dumpScreen(run.headless->terminal()); });
        EXPECT_NE(screen.find(" |[" + std::string(c.expected) + "]\n"), std::string::npos) << screen;
    }
}

TEST(HeadlessTerminalThreads, DirectoryReportSetsDirFromEveryProgram) {
    struct Case {
        const char* name;
        bool trusted;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"trusted: kept whole, not parsed as a URL", true, "file://host/tmp/a b"},
        {"untrusted: kept too", false, "file://host/tmp/a b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptRun run(80, 24, c.trusted);
        EXPECT_EQ(run.headless->dir(), std::nullopt);
        run.start("printf '\\033]7;file://host/tmp/a b\\007'");
        ASSERT_TRUE(run.waitForEnd());
        EXPECT_EQ(run.onQueue([&] { return run.headless->dir(); }), c.expected);
    }
}

TEST(HeadlessTerminalThreads, ChildStartsWithTheTerminalSize) {
    ScriptRun run(100, 30);
    run.start("stty size");
    ASSERT_TRUE(run.waitForEnd());
    // `stty size` prints rows before columns, the reverse of the constructor's order.
    EXPECT_EQ(run.onQueue([&] { return row(*run.headless, 0); }), "30 100");
}

TEST(HeadlessTerminalThreads, MainQueueDeliveryParsesOnThePumpingThread) {
    auto main = std::make_shared<PumpMainQueue>();
    MainQueue::install(main);
    std::optional<std::int32_t> code;
    bool ended = false;
    bool onMain = false;
    // The callback fills plain locals without a lock; it is expected on this thread, inside
    // pumpUntil, which `onMain` confirms.
    auto headless = HeadlessTerminal::create(nullptr, TerminalOptions{}, [&](std::optional<std::int32_t> c) {
        code = c;
        onMain = main->isMainThread();
        ended = true;
    });
    ASSERT_TRUE(headless->process->startProcess({.executable = "/bin/sh", .args = {"-c", "printf hi"}}));
    ASSERT_TRUE(main->pumpUntil([&] { return ended; }, 20s));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(row(*headless, 0), "hi");
    // The terminal is released while its main queue is still installed and the locals its callback
    // refers to are alive; only then is the global queue cleared for later tests.
    headless.reset();
    MainQueue::install(nullptr);
}

}  // namespace
