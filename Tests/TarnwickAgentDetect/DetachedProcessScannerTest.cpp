/*
 * Drives DetachedProcessScanner with a fake process source and a clock that moves only when a test
 * moves it, so refresh ages are checked without waiting. Tests edit a shared FakeState, run a
 * scan, then look at the table and at how many argument reads it took. Most use the synchronous
 * scanNow; the last one uses requestScan, which reads on another thread and delivers its result
 * through the Qt event loop.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "Tarnwick/Core/AgentDetect/DetachedProcessScanner.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using Scanner = DetachedProcessScanner;

// Kept outside the source because the scanner owns that one, while the test still has to edit and
// count. The gate covers blocked and tables; procs and reads have no lock on the test's side and
// are changed only while no scan runs.
struct FakeState {
    std::vector<Scanner::RawProc> procs;
    std::map<pid_t, std::optional<Scanner::ArgsRead>> reads;
    std::map<pid_t, int> readCount;
    std::mutex gate;
    std::condition_variable opened;
    bool blocked = false;
    int tables = 0;
};

class FakeSource : public Scanner::Source {
public:
    explicit FakeSource(FakeState& state) : s_(state) {}
    std::vector<Scanner::RawProc> processTable() override {
        std::unique_lock lock(s_.gate);
        // Lets a test hold a scan inside this call. The count goes up only once the gate is open,
        // so it tells finished table reads, not begun ones.
        s_.opened.wait(lock, [&] { return !s_.blocked; });
        ++s_.tables;
        return s_.procs;
    }
    std::optional<Scanner::ArgsRead> readArgsAndToken(pid_t pid) override {
        // Counted before the lookup, so a failed read counts as an attempt too.
        ++s_.readCount[pid];
        auto it = s_.reads.find(pid);
        return it == s_.reads.end() ? std::nullopt : it->second;
    }
    std::optional<std::string> executablePath(pid_t) override { return std::nullopt; }

private:
    FakeState& s_;
};

class DetachedProcessScannerTest : public ::testing::Test {
protected:
    Scanner make(QObject* context = nullptr) {
        // The clock reads the fixture's member through this, so a scanner must not outlive its
        // fixture; the tests keep theirs local.
        return Scanner(std::make_unique<FakeSource>(state_), [this] { return now_; }, context);
    }
    void addProc(pid_t pid, std::optional<std::uint64_t> ticks, std::optional<std::string> token) {
        state_.procs.push_back({.pid = pid, .ppid = 1, .startTicks = ticks, .start = std::nullopt});
        // A missing token still makes a readable process. To get an unreadable one, a test adds to
        // procs alone.
        state_.reads[pid] = Scanner::ArgsRead{.argv = {"prog", std::to_string(pid)}, .token = token};
    }
    int totalReads() const {
        int n = 0;
        for (auto& [pid, count] : state_.readCount)
            n += count;
        return n;
    }

    FakeState state_;
    std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
};

// An entry belongs to a pid together with its start ticks. The clock stands still here, so only
// the change from 1 to 2 can cause the second read.
TEST_F(DetachedProcessScannerTest, ReusedPidIsReadAgainAtOnce) {
    auto scanner = make();
    addProc(10, 1, "old-token");
    scanner.scanNow();
    EXPECT_EQ(scanner.table().at(10).token, "old-token");
    state_.procs[0].startTicks = 2;
    state_.reads[10] = Scanner::ArgsRead{.argv = {"new"}, .token = "new-token"};
    auto result = scanner.scanNow();
    EXPECT_EQ(result.reads, 1);
    EXPECT_EQ(scanner.table().at(10).token, "new-token");
    EXPECT_EQ(scanner.table().at(10).argv, (std::vector<std::string>{"new"}));
}

TEST_F(DetachedProcessScannerTest, StaleEntriesAreRefreshedInBatches) {
    auto scanner = make();
    for (pid_t pid = 100; pid < 140; ++pid)
        addProc(pid, 7, "t");
    // New processes are read without a limit, all 40 in one scan. Only refreshes of old entries
    // are held to 32 per scan, so 70 s later the 40 take two scans, 32 and then 8.
    EXPECT_EQ(scanner.scanNow().reads, 40);
    now_ += 10s;
    EXPECT_EQ(scanner.scanNow().reads, 0);
    now_ += 60s;
    EXPECT_EQ(scanner.scanNow().reads, 32);
    EXPECT_EQ(scanner.scanNow().reads, 8);
    EXPECT_EQ(scanner.scanNow().reads, 0);
}

// Two unknown start times count as the same process; otherwise it would be read in every scan. Age
// still applies, and an entry of exactly 60 s is due.
TEST_F(DetachedProcessScannerTest, UnknownStartKeepsItsEntry) {
    auto scanner = make();
    addProc(5, std::nullopt, "t");
    scanner.scanNow();
    now_ += 30s;
    EXPECT_EQ(scanner.scanNow().reads, 0);
    now_ += 30s;
    EXPECT_EQ(scanner.scanNow().reads, 1);
}

TEST_F(DetachedProcessScannerTest, OnlyProcessesWithATokenKeepArguments) {
    auto scanner = make();
    addProc(5, 1, std::nullopt);
    addProc(6, 1, "tok");
    state_.procs.push_back({.pid = 7, .ppid = 1, .startTicks = 1, .start = std::nullopt});  // unreadable
    scanner.scanNow();
    const auto& table = scanner.table();
    // Comparing the whole entry shows that arguments, token and infrastructure were all left
    // unset. The unreadable pid 7 looks just the same.
    EXPECT_EQ(table.at(5), (Scanner::Entry{.ppid = 1, .startTicks = 1}));
    EXPECT_EQ(table.at(6).argv, (std::vector<std::string>{"prog", "6"}));
    EXPECT_EQ(table.at(6).infrastructure, InfraKind::none);
    EXPECT_EQ(table.at(7), (Scanner::Entry{.ppid = 1, .startTicks = 1}));
    scanner.scanNow();
    EXPECT_EQ(state_.readCount[7], 2);  // an unreadable new process is tried again
    EXPECT_EQ(state_.readCount[5], 1);
}

TEST_F(DetachedProcessScannerTest, TokenIsTheFirstNonEmptyValue) {
    using namespace std::string_literals;
    // The inputs are std::string literals, since a plain literal would end at its first NUL byte.
    auto env = [](std::string raw) { return ProcessInspector::parseArgsAndEnvironment({}, raw).environment; };
    EXPECT_EQ(Scanner::tokenOf(env("A=1\0TARNWICK_PANE_TOKEN=abc\0"s)), "abc");
    EXPECT_EQ(Scanner::tokenOf(env("TARNWICK_PANE_TOKEN=\0"s)), std::nullopt);
    // An empty entry ends the environment, so what follows the double NUL is not looked at.
    EXPECT_EQ(Scanner::tokenOf(env("A=1\0\0TARNWICK_PANE_TOKEN=abc\0"s)), std::nullopt);
}

TEST_F(DetachedProcessScannerTest, RequestsStartOneScanAtATime) {
    QObject context;
    auto scanner = make(&context);
    addProc(5, 1, "tok");
    // Pumps the event loop, without which the result would never land, for up to 500 rounds of 2
    // ms. It gives up silently, so the expectations after it have to show that the scan is done.
    auto settle = [&] {
        for (int i = 0; i < 500 && scanner.busy(); ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(2ms);
        }
    };
    scanner.requestScan();
    EXPECT_TRUE(scanner.table().empty());  // the first result lands later
    settle();
    EXPECT_FALSE(scanner.busy());
    EXPECT_EQ(scanner.table().size(), 1u);
    EXPECT_EQ(state_.tables, 1);

    now_ += 1s;
    scanner.requestScan();  // within 2 s: turned away
    settle();
    EXPECT_EQ(state_.tables, 1);

    {
        std::lock_guard lock(state_.gate);
        // With the gate shut the scan cannot finish, so busy() below does not depend on thread
        // timing.
        state_.blocked = true;
    }
    now_ += 3s;
    scanner.requestScan();
    EXPECT_TRUE(scanner.busy());
    // Moves past the 2 s limit, leaving the running scan as the only reason to turn the request
    // away.
    now_ += 3s;
    scanner.requestScan();  // busy: nothing more
    {
        std::lock_guard lock(state_.gate);
        state_.blocked = false;
    }
    state_.opened.notify_all();
    settle();
    // The first scan and the blocked one; a request that was turned away is not made up for later.
    EXPECT_EQ(state_.tables, 2);
}

}  // namespace
}  // namespace tarnwick
