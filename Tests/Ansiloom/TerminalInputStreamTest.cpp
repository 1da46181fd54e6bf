/*
 * Checks the order in which a terminal input stream starts the operations submitted to it, and how
 * freed parse slots pass to waiting callers. The scripted tests install a runner that just records
 * what it is handed, so an operation stays unfinished until the script calls markDone, and the
 * state after each step can be compared. Two more tests use real threads: in one the runner
 * completes work itself while several threads submit, in the other a thread is parked inside the
 * stream while another submits.
 */
#include "Ansiloom/Host/ParseAdmission.h"
#include "Ansiloom/Host/TerminalInputStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace ansiloom;

namespace {

// Drives a stream by hand: the runner only records what started, and the
// script says when each operation completes.
class ScriptedStream {
public:
    ScriptedStream() {
        stream.setRunner([this](std::uint64_t seq, InputOp op) {
            const char kind = std::holds_alternative<BytesOp>(op) ? 'b' : std::holds_alternative<ControlOp>(op) ? 'c' : 'u';
            started += (started.empty() ? "" : " ") + std::to_string(seq) + kind;
        });
    }

    // "bytes", "control" (after all), "user", "done N", "close"; returns what
    // the step started.
    std::string step(std::string_view action) {
        started.clear();
        if (action == "bytes") {
            last = stream.submit(BytesOp{std::make_shared<std::vector<std::uint8_t>>(), {}});
        } else if (action == "control") {
            last = stream.submitControlAfterAll(ControlKind::ordered({}));
        } else if (action == "user") {
            last = stream.submit(UserOp{{}});
        } else if (action == "close") {
            stream.close();
        } else if (action.substr(0, 5) == "done ") {
            // The number follows the five characters of "done ", so "done 12" gives 12; stoull
            // throws if no digits follow.
            const auto seq = std::stoull(std::string(action.substr(5)));
            stream.markDone(seq, true);
        } else {
            ADD_FAILURE() << "unknown step " << action;
        }
        return started;
    }

    TerminalInputStream stream;
    TerminalInputStream::SubmitResult last;
    std::string started;
};

struct Step {
    std::string_view action;
    std::string_view started;  // sequence numbers and kinds started by this step
    // The highest number with nothing unfinished at or below it: if 3 is done while 1 still runs,
    // this stays 0.
    std::uint64_t completedThrough;
};
struct Case {
    std::string_view name;
    std::vector<Step> steps;
};

// A runner whose copy, made by the thread handing out started work while it
// has the stream's books open, stops on one chosen thread until released: a
// parser preempted in the middle of its update. The stop is bounded, so that
// a submitter that does wait for it fails its test instead of hanging it.
struct StopPoint {
    std::mutex m;
    std::condition_variable cv;
    std::thread::id stopOn;
    bool stopped = false, released = false;

    void stopHere() {
        std::unique_lock lock(m);
        // Copies made on other threads, and later ones on the chosen thread, pass straight
        // through.
        if (std::this_thread::get_id() != stopOn || stopped) return;
        stopped = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(20), [this] { return released; });
        // Clearing the id records that the thread has moved on, whether by release or by timeout,
        // which is what stillStopped looks for.
        stopOn = {};
    }
    bool stillStopped() {
        std::lock_guard lock(m);
        return stopped && stopOn != std::thread::id{};
    }
};

// Holds pointers, so its copies share one stop point and one list. The declared copy constructor
// also means there is no implicit move constructor, so a move goes through the copy and can stop
// there too.
struct StoppingRunner {
    StopPoint* stop;
    std::mutex* m;
    std::vector<std::string>* started;
    StoppingRunner(StopPoint* s, std::mutex* mutex, std::vector<std::string>* out) : stop(s), m(mutex), started(out) {}
    StoppingRunner(const StoppingRunner& other) : stop(other.stop), m(other.m), started(other.started) {
        stop->stopHere();
    }
    void operator()(std::uint64_t seq, const InputOp& op) const {
        std::lock_guard lock(*m);
        started->push_back(std::to_string(seq) + (std::holds_alternative<BytesOp>(op) ? "b" : "u"));
    }
};

}  // namespace

// A number is given out at submit, not at start, so a waiting operation already owns one. With
// bytes, control and user submitted in turn, 1b starts, the control waits as 2 and 3u starts at
// once. Finishing 3 leaves completedThrough at 0, finishing 1 starts 2c and moves it to 1, and
// finishing 2 takes it straight to 3.
TEST(HostInputStream, StartsWorkInItsOrder) {
    const Case cases[] = {
        {"bytes wait for the bytes before them",
         {{"bytes", "1b", 0}, {"bytes", "", 0}, {"done 1", "2b", 1}, {"done 2", "", 2}}},
        {"a control waits for earlier bytes and holds back later ones",
         {{"bytes", "1b", 0}, {"control", "", 0}, {"bytes", "", 0}, {"done 1", "2c", 1}, {"done 2", "3b", 2}}},
        {"a user operation starts at once, ahead of a waiting control",
         {{"bytes", "1b", 0}, {"control", "", 0}, {"user", "3u", 0}, {"done 3", "", 0}, {"done 1", "2c", 1},
          {"done 2", "", 3}}},
        {"a user operation starts while a control runs; bytes after the control wait",
         {{"control", "1c", 0}, {"bytes", "", 0}, {"user", "3u", 0}, {"done 1", "2b", 1}, {"done 3", "", 1},
          {"done 2", "", 3}}},
        {"a control waits for a running user operation before it",
         {{"user", "1u", 0}, {"control", "", 0}, {"done 1", "2c", 1}, {"done 2", "", 2}}},
        {"two fences pass one after the other",
         {{"bytes", "1b", 0}, {"control", "", 0}, {"control", "", 0}, {"done 1", "2c", 1}, {"done 2", "3c", 2},
          {"done 3", "", 3}}},
        {"completion stops below the first unfinished number",
         {{"user", "1u", 0}, {"done 1", "", 1}, {"user", "2u", 1}, {"user", "3u", 1}, {"done 2", "", 2},
          {"done 3", "", 3}, {"bytes", "4b", 3}, {"user", "5u", 3}, {"done 5", "", 3}, {"done 4", "", 5}}},
        {"a pending bytes operation holds completion back",
         {{"bytes", "1b", 0}, {"bytes", "", 0}, {"user", "3u", 0}, {"done 3", "", 0}, {"done 1", "2b", 1},
          {"done 2", "", 3}}},
        {"a closed stream refuses work and uses no number",
         {{"bytes", "1b", 0}, {"close", "", 0}, {"user", "", 0}, {"control", "", 0}, {"done 1", "", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStream s;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.action);
            EXPECT_EQ(s.step(step.action), step.started);
            EXPECT_EQ(s.stream.completedThrough(), step.completedThrough);
        }
    }
}

TEST(HostInputStream, ClosedStreamReturnsNoSequenceNumber) {
    ScriptedStream s;
    s.step("user");
    ASSERT_EQ(s.last, std::optional<std::uint64_t>(1));
    s.step("close");
    s.step("bytes");
    EXPECT_FALSE(s.last.has_value());
    s.step("control");
    EXPECT_FALSE(s.last.has_value());
}

// A waiting control or waiting bytes make the stream busy, and so do bytes that are running; a
// user operation or control that has started does not count.
TEST(HostInputStream, IdleIgnoresStartedUserOperationsAndControls) {
    ScriptedStream s;
    EXPECT_TRUE(s.stream.isIdle());
    s.step("user");
    s.step("control");  // waits for the user operation
    EXPECT_FALSE(s.stream.isIdle());
    s.step("done 1");  // the control starts
    EXPECT_TRUE(s.stream.isIdle());
    s.step("bytes");  // waits behind the running control
    EXPECT_FALSE(s.stream.isIdle());
    s.step("done 2");
    EXPECT_FALSE(s.stream.isIdle());  // the bytes are active
    s.step("done 3");
    EXPECT_TRUE(s.stream.isIdle());
}

TEST(HostInputStream, ConcurrentSubmittersGetDistinctNumbersAndAllComplete) {
    TerminalInputStream stream;
    std::mutex mutex;
    std::vector<std::uint64_t> started;
    // Completes each operation at once, from whichever thread started it.
    stream.setRunner([&](std::uint64_t seq, InputOp op) {
        {
            // The lock ends before markDone, which may start the next operation on this same
            // thread; the runner would then lock a non-recursive mutex it already holds.
            std::lock_guard lock(mutex);
            started.push_back(seq);
        }
        stream.markDone(seq, std::holds_alternative<BytesOp>(op));
    });
    constexpr int threads = 4, each = 300;
    std::vector<std::thread> submitters;
    for (int t = 0; t < threads; ++t) {
        submitters.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                // Offset by t to mix the kinds across threads; over 300 rounds each thread submits
                // 100 of each.
                switch ((i + t) % 3) {
                case 0: stream.submit(BytesOp{std::make_shared<std::vector<std::uint8_t>>(), {}}); break;
                case 1: stream.submitControlAfterAll(ControlKind::ordered({})); break;
                default: stream.submit(UserOp{{}}); break;
                }
            }
        });
    }
    for (auto& t : submitters) t.join();
    // The runner finishes work as it starts, so once the submitters are joined all 1200 operations
    // must be complete.
    EXPECT_EQ(stream.completedThrough(), std::uint64_t{threads * each});
    EXPECT_TRUE(stream.isIdle());
    std::lock_guard lock(mutex);
    std::sort(started.begin(), started.end());
    EXPECT_EQ(std::adjacent_find(started.begin(), started.end()), started.end());
    EXPECT_EQ(started.size(), std::size_t{threads * each});
}

// The window thread hands over output while a parser, which completes and
// submits on the same stream, is kept off the processor in the middle of it.
TEST(HostInputStream, SubmitterNeverWaitsForAThreadStoppedInsideTheStream) {
    // These three are declared before the stream because its runner points at them, and locals are
    // destroyed in reverse order.
    StopPoint stop;
    std::mutex m;
    std::vector<std::string> started;
    TerminalInputStream stream;
    // Copies made during this call do not stop: stopOn is still the default id, which matches no
    // running thread.
    stream.setRunner(StoppingRunner(&stop, &m, &started));

    std::thread parser([&] {
        {
            std::lock_guard lock(stop.m);
            // Set from the thread itself and before its submit, so the next runner copy it makes
            // is the one that stops.
            stop.stopOn = std::this_thread::get_id();
        }
        stream.submit(UserOp{{}});
    });
    {
        std::unique_lock lock(stop.m);
        ASSERT_TRUE(stop.cv.wait_for(lock, std::chrono::seconds(20), [&] { return stop.stopped; }));
    }

    // The parser's operation took number 1 but has not reached the runner, so this one gets 2 and
    // nothing is complete.
    const auto seq = stream.submit(BytesOp{std::make_shared<std::vector<std::uint8_t>>(), {}});
    EXPECT_FALSE(stream.isIdle());
    EXPECT_EQ(stream.completedThrough(), 0u);
    EXPECT_EQ(seq, std::optional<std::uint64_t>(2));
    // Had the submit blocked until the 20 second limit, the parser would have cleared stopOn and
    // this would be false.
    EXPECT_TRUE(stop.stillStopped()) << "the submit waited for the stopped thread";

    {
        std::lock_guard lock(stop.m);
        stop.released = true;
    }
    stop.cv.notify_all();
    parser.join();
    // The stopped thread, once it goes on, starts what was left with it.
    std::lock_guard lock(m);
    EXPECT_EQ(started, (std::vector<std::string>{"1u", "2b"}));
}

TEST(HostParseAdmission, SlotsAreHalfTheProcessorsAndAtLeastTwo) {
    const struct {
        int processors, slots;
    } cases[] = {{1, 2}, {3, 2}, {4, 2}, {5, 2}, {8, 4}, {10, 5}, {16, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.processors);
        // Half is rounded down and then raised to 2 if it is less: 5 gives 2, while 3 gives 1 and
        // so becomes 2.
        EXPECT_EQ(ParseAdmission::slotsFor(c.processors), c.slots);
        EXPECT_EQ(ParseAdmission(c.processors).available(), c.slots);
    }
}

TEST(HostParseAdmission, FreedSlotPassesToWaitersInArrivalOrderSkippingGoneOnes) {
    ParseAdmission admission(8);
    std::vector<std::string> ran;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(admission.acquireOrWait([] { return true; }));
    // A waiter's callback returns true to keep the slot it is offered and false to turn it down.
    EXPECT_FALSE(admission.acquireOrWait([&] { ran.push_back("first"); return true; }));
    EXPECT_FALSE(admission.acquireOrWait([&] { ran.push_back("gone"); return false; }));
    EXPECT_FALSE(admission.acquireOrWait([&] { ran.push_back("third"); return true; }));
    // The gone waiter still counts here, as nothing finds out until its callback runs.
    EXPECT_EQ(admission.waiting(), 3);

    admission.release();
    EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
    EXPECT_EQ(admission.available(), 0);
    admission.release();  // the gone waiter hands the slot on
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "gone", "third"}));
    EXPECT_EQ(admission.available(), 0);
    admission.release();
    EXPECT_EQ(admission.available(), 1);
}
