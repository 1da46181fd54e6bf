/*
 * Runs LocalProcess against real children and pseudo-terminals and checks output order, exit
 * reports, back-pressure, adoption and cleanup. Most tests start a small shell script, pump the
 * main queue until a condition holds, and then compare what a RecordingDelegate collected. The
 * fixture installs that queue before a process is created, and a test that doesn't pump it sees no
 * callbacks delivered there. The delegate guards its records with a mutex because callbacks may
 * also come from a separate delivery queue. Scripts print a word such as "ready" where a test must
 * not act too early.
 */
#include "Ansiloom/Host/LocalProcess.h"
#include "Ansiloom/Host/MainQueue.h"
#include "Ansiloom/Host/PseudoTerminalHelpers.h"
#include "Support/FixtureFiles.h"
#include "Support/TempFolder.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

using namespace ansiloom;
using namespace std::chrono_literals;
using tarnwick::test::readFile;

namespace {

// Records what a LocalProcess reports; may withhold acknowledgements.
class RecordingDelegate : public LocalProcessDelegate {
public:
    using LocalProcessDelegate::dataReceived;

    // Stores a missing exit code as -1 and notes how much output had arrived by then, so that a
    // test can prove no output came after the exit report.
    void processTerminated(LocalProcess&, std::optional<std::int32_t> exitCode) override {
        std::lock_guard lock(mutex_);
        exits_.push_back(exitCode.value_or(-1));
        outputAtExit_ = output_.size();
    }
    // Delivery without a callback: there is nothing to acknowledge, so the bytes are just
    // recorded.
    void dataReceived(std::span<const std::uint8_t> slice) override {
        std::lock_guard lock(mutex_);
        output_.append(slice.begin(), slice.end());
    }
    // Records the bytes, then either keeps the acknowledgement for later or gives it at once. In
    // the second case it runs with mutex_ held, so it must not call back into this delegate on the
    // same thread.
    void dataReceived(std::span<const std::uint8_t> slice, std::function<void()> onConsumed) override {
        std::lock_guard lock(mutex_);
        output_.append(slice.begin(), slice.end());
        if (withhold_)
            held_.push_back({slice.size(), std::move(onConsumed)});
        else
            onConsumed();
    }
    winsize getWindowSize() override { return winsize{.ws_row = 24, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0}; }

    std::string output() const {
        std::lock_guard lock(mutex_);
        return output_;
    }
    std::vector<std::int32_t> exits() const {
        std::lock_guard lock(mutex_);
        return exits_;
    }
    std::size_t outputAtExit() const {
        std::lock_guard lock(mutex_);
        return outputAtExit_;
    }
    void setWithhold(bool on) {
        std::lock_guard lock(mutex_);
        withhold_ = on;
    }
    // Bytes delivered but not yet acknowledged, the amount that the back-pressure tests compare
    // with the water marks.
    std::int64_t unacknowledged() const {
        std::lock_guard lock(mutex_);
        std::int64_t n = 0;
        for (const auto& h : held_) n += static_cast<std::int64_t>(h.size);
        return n;
    }
    // Acknowledges the oldest held batch; false when none is held.
    bool acknowledgeOldest() {
        // The callback is moved out under the lock and run after it is released. Acknowledging can
        // resume reading, and the delivery that follows needs the same mutex.
        std::function<void()> ack;
        {
            std::lock_guard lock(mutex_);
            if (held_.empty()) return false;
            ack = std::move(held_.front().ack);
            held_.erase(held_.begin());
        }
        ack();
        return true;
    }
    std::size_t oldestHeldSize() const {
        std::lock_guard lock(mutex_);
        return held_.empty() ? 0 : held_.front().size;
    }

private:
    struct Held {
        std::size_t size;
        std::function<void()> ack;
    };
    mutable std::mutex mutex_;
    std::string output_;
    std::vector<std::int32_t> exits_;
    std::size_t outputAtExit_ = 0;
    bool withhold_ = false;
    // In order of arrival, so the front is the oldest.
    std::vector<Held> held_;
};

LocalProcess::Spawn shell(std::string script) {
    return LocalProcess::Spawn{.executable = "/bin/sh", .args = {"-c", std::move(script)}};
}

// The terminal turns each newline the child writes into carriage return and newline, so seq's
// lines end in two characters.
std::string expectedSeq(int last) {
    std::string s;
    for (int i = 1; i <= last; ++i) s += std::to_string(i) + "\r\n";
    return s;
}

// F_GETFD has no side effects and fails for a descriptor that isn't open.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A pseudo-terminal whose slave passes bytes through unchanged.
bool openRawPty(int& master, int& slave) {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    // Raw mode turns off echo, line editing and newline translation, which would otherwise change
    // the bytes or send them back to the master.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    return ::tcsetattr(slave, TCSANOW, &raw) == 0;
}

// Sends `total` bytes in chunks of many sizes, each ending in a digit that
// marks its boundary, so a reordered or lost chunk shows; returns what was sent.
std::string sendInVaryingChunks(LocalProcess& process, std::size_t total) {
    std::string sent;
    // Sizes run 1, 4, 13, 40, 121 and so on. The remainder keeps them between 1 and 5003, so no
    // chunk is empty and small and large writes mix.
    std::size_t size = 1;
    while (sent.size() < total) {
        std::string chunk;
        // Stops at the total, so the last chunk may be shorter than its planned size and the sum
        // is exact. Each letter depends on its overall position, which makes a shift visible.
        for (std::size_t i = 0; i < size && sent.size() + chunk.size() < total; ++i)
            chunk += static_cast<char>('a' + (sent.size() + chunk.size()) % 26);
        chunk.back() = static_cast<char>('0' + (sent.size() / 7) % 10);
        // The span points into chunk, which is destroyed at the end of this pass, so bytes that
        // can't be written yet have to be copied by send.
        process.send(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
        sent += chunk;
        size = size * 3 % 5003 + 1;
    }
    return sent;
}

class LocalProcessTest : public ::testing::Test {
protected:
    // Must come first in each test: processes created without a queue of their own deliver through
    // the installed main queue.
    void SetUp() override {
        main_ = std::make_shared<PumpMainQueue>();
        MainQueue::install(main_);
    }
    void TearDown() override { MainQueue::install(nullptr); }
    // Runs queued callbacks on the test's thread until the condition holds, and returns false on
    // timeout. The timeout is generous because a passing test leaves as soon as the condition is
    // true.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::nanoseconds timeout = 20s) {
        return main_->pumpUntil(done, timeout);
    }
    // The condition is never true, so this pumps for the full time. Tests use it to give an
    // unwanted event the chance to show up.
    void pumpFor(std::chrono::nanoseconds d) {
        (void)main_->pumpUntil([] { return false; }, d);
    }
    std::string path(const char* name) const { return dir_ / name; }

    std::shared_ptr<PumpMainQueue> main_;
    tarnwick::test::TempFolder dir_;
};

}  // namespace

TEST_F(LocalProcessTest, OutputArrivesCompletelyInOrderAndBeforeTheExit) {
    struct Case {
        const char* name;
        bool ownQueue;
    };
    const Case cases[] = {{"main queue, batched", false}, {"own queue, unbatched", true}};
    // The numbers have 1,688,895 digits and the line ends add 600,000 bytes, 2,288,895 in all, so
    // the output takes many reads to arrive.
    constexpr int last = 300000;  // about 2 MB of output
    const std::string expected = expectedSeq(last);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = std::make_shared<RecordingDelegate>();
        // Without a queue, delivery goes through the main queue; with one, callbacks run on
        // another thread.
        auto queue = c.ownQueue ? std::make_shared<SerialQueue>("delivery") : nullptr;
        auto process = LocalProcess::create(delegate, queue);
        ASSERT_TRUE(process->startProcess(shell("seq 1 " + std::to_string(last))));
        EXPECT_TRUE(process->running());
        EXPECT_GE(process->childfd(), 0);
        ASSERT_TRUE(pumpUntil([&] { return !delegate->exits().empty(); }));
        EXPECT_EQ(delegate->output().size(), expected.size());
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print two strings of over 2 MB.
        EXPECT_TRUE(delegate->output() == expected);
        EXPECT_EQ(delegate->outputAtExit(), expected.size()) << "the exit report must follow all output";
        EXPECT_EQ(delegate->exits(), std::vector<std::int32_t>{0});
        EXPECT_FALSE(process->running());
    }
}

// The delegate gets the status as waitpid returns it, not the exit code. A normal exit puts the
// code in the second byte, so exit 3 is 3 x 256 = 768 and exit 127 is 32512; death by a signal
// leaves the signal number in the low bits, so SIGKILL is 9.
TEST_F(LocalProcessTest, ReportsTheRawWaitStatus) {
    struct Case {
        const char* name;
        LocalProcess::Spawn spawn;
        std::int32_t rawStatus;
        const char* decoded;
    };
    // A missing program isn't a failed start: startProcess succeeds, and the child then ends with
    // code 127, as a shell would report it.
    const Case cases[] = {
        {"success", shell("exit 0"), 0, "exit 0"},
        {"exit 1", shell("exit 1"), 256, "exit 1"},
        {"exit 3", shell("exit 3"), 768, "exit 3"},
        {"killed by SIGKILL", shell("kill -9 $$"), SIGKILL, "signal 9"},
        {"missing program", LocalProcess::Spawn{.executable = "/nonexistent/program"}, 32512, "exit 127"},
    };
    auto decode = [](std::int32_t status) {
        if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
        return std::string("other");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = std::make_shared<RecordingDelegate>();
        auto process = LocalProcess::create(delegate);
        ASSERT_TRUE(process->startProcess(c.spawn));
        ASSERT_TRUE(pumpUntil([&] { return !delegate->exits().empty(); }));
        // An assertion, since the next line reads the first element.
        ASSERT_EQ(delegate->exits(), std::vector<std::int32_t>{c.rawStatus});
        EXPECT_EQ(decode(delegate->exits()[0]), c.decoded);
    }
}

TEST_F(LocalProcessTest, RefusesBadSpawnsAndKeepsARunningChild) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto process = LocalProcess::create(delegate);
    // The explicit length 8 keeps the zero byte inside the string. Program arguments end at the
    // first zero, so the script would silently be cut to "echo a"; the start is refused instead.
    auto nul = process->startProcess(shell(std::string("echo a\0b", 8)));
    EXPECT_FALSE(nul);
    EXPECT_FALSE(process->running());

    ASSERT_TRUE(process->startProcess(shell("sleep 30")));
    const pid_t first = process->shellPid();
    const int firstFd = process->childfd();
    // The refused second start must leave the first child's id and descriptor as they were.
    EXPECT_FALSE(process->startProcess(shell("exit 0")));
    EXPECT_EQ(process->shellPid(), first);
    EXPECT_EQ(process->childfd(), firstFd);
    // Ends the sleeping child now instead of leaving it for 30 seconds.
    process->terminate();
}

TEST_F(LocalProcessTest, ClosedSlaveReadsAsEndOfFileBeforeTheExit) {
    // The child closes every descriptor on its terminal and lives on: the
    // master then fails with EIO, which must end reading like end of file.
    auto delegate = std::make_shared<RecordingDelegate>();
    auto process = LocalProcess::create(delegate);
    // The exec without a command closes the shell's own three descriptors, and the final sleep
    // keeps the child alive long enough to see the two events apart.
    ASSERT_TRUE(process->startProcess(shell("printf bye; exec 0<&- 1>&- 2>&-; sleep 1")));
    // running() turns false at the end of output, while the exit report still waits for the child
    // to end.
    ASSERT_TRUE(pumpUntil([&] { return !process->running(); }));
    EXPECT_EQ(process->childfd(), -1);
    EXPECT_TRUE(delegate->exits().empty()) << "end of output is not the exit";
    ASSERT_TRUE(pumpUntil([&] { return !delegate->exits().empty(); }));
    EXPECT_EQ(delegate->output(), "bye");
    EXPECT_EQ(delegate->exits(), std::vector<std::int32_t>{0});
}

TEST_F(LocalProcessTest, ChildStartsWithoutInheritedDescriptorsOrSignalState) {
    // Another terminal's master, and a descriptor leaked without close-on-exec.
    auto otherDelegate = std::make_shared<RecordingDelegate>();
    auto other = LocalProcess::create(otherDelegate);
    ASSERT_TRUE(other->startProcess(shell("sleep 30")));
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    constexpr int leaked = 60;
    // A descriptor made by dup2 has close-on-exec off, so it would pass into the child unless the
    // start code closes it. Number 60 lies within the range the script searches.
    ASSERT_EQ(::dup2(pipeFds[0], leaked), leaked);

    // Ignored signals and the signal mask both survive exec, so a child would inherit them from
    // the owner unless they are reset before the program starts.
    struct sigaction ignore {}, oldPipe {}, oldInt {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &oldPipe);
    ::sigaction(SIGINT, &ignore, &oldInt);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &block, &oldMask);

    auto delegate = std::make_shared<RecordingDelegate>();
    auto process = LocalProcess::create(delegate);
    // Prints every descriptor from 3 to 64 that is open in the shell, then replaces the shell with
    // grep, which reports the signal state it was started with.
    const std::string script =
        "n=3; while [ $n -le 64 ]; do [ -e /proc/$$/fd/$n ] && echo open $n; n=$((n+1)); done; "
        "exec grep -E '^Sig(Ign|Blk)' /proc/self/status";
    auto started = process->startProcess(shell(script));

    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ::sigaction(SIGPIPE, &oldPipe, nullptr);
    ::sigaction(SIGINT, &oldInt, nullptr);
    // Checked only after the signal state is restored, because a failed assertion leaves the
    // function at once and would pass the changed state on to later tests.
    ASSERT_TRUE(started);
    ASSERT_TRUE(pumpUntil([&] { return !delegate->exits().empty(); }));
    // An inherited descriptor would add an "open" line in front, so the exact match covers both
    // descriptors and signals.
    EXPECT_EQ(delegate->output(), "SigBlk:\t0000000000000000\r\nSigIgn:\t0000000000000000\r\n")
        << "other master was fd " << other->childfd() << ", leaked fd " << leaked;
    // The parent keeps its own masters away from children started elsewhere.
    EXPECT_EQ(::fcntl(other->childfd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    other->terminate();
    ::close(leaked);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST_F(LocalProcessTest, DefaultEnvironmentNamesTheTerminal) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto process = LocalProcess::create(delegate);
    // The spawn gives no environment, so the values printed are the defaults.
    ASSERT_TRUE(process->startProcess(shell("printf '%s|%s|%s' \"$TERM\" \"$COLORTERM\" \"$LANG\"")));
    ASSERT_TRUE(pumpUntil([&] { return !delegate->exits().empty(); }));
    EXPECT_EQ(delegate->output(), "xterm-256color|truecolor|en_US.UTF-8");
}

TEST_F(LocalProcessTest, WritesArriveInOrder) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto process = LocalProcess::create(delegate);
    const std::string out = path("input");
    constexpr std::size_t total = 300000;  // far beyond the terminal's input buffer
    // The child switches to raw mode before it prints R. Bytes sent earlier could be echoed or
    // altered by the terminal. Then head takes exactly the expected count, and D shows that it got
    // them all.
    ASSERT_TRUE(process->startProcess(
        shell("stty raw -echo; printf R; head -c " + std::to_string(total) + " > '" + out + "'; printf D")));
    ASSERT_TRUE(pumpUntil([&] { return delegate->output() == "R"; }));

    const std::string sent = sendInVaryingChunks(*process, total);
    ASSERT_TRUE(pumpUntil([&] { return !delegate->exits().empty(); }));
    // Anything echoed back would appear between the two letters.
    EXPECT_EQ(delegate->output(), "RD");
    const std::string received = readFile(out);
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
    EXPECT_EQ(process->total(), static_cast<std::int64_t>(total));
}

TEST_F(LocalProcessTest, UnacknowledgedOutputPausesReadingUntilAcknowledged) {
    auto delegate = std::make_shared<RecordingDelegate>();
    // Set before the start, so that not even the first batch is acknowledged by itself.
    delegate->setWithhold(true);
    auto process = LocalProcess::create(delegate);
    // 8 MiB, more than the high mark, so the child still has output left when reading pauses.
    constexpr std::size_t produced = 8 * 1024 * 1024;
    ASSERT_TRUE(process->startProcess(shell("head -c " + std::to_string(produced) + " /dev/zero")));

    const auto high = OutputBacklog::highWaterBytes, low = OutputBacklog::lowWaterBytes;
    ASSERT_TRUE(pumpUntil([&] { return delegate->unacknowledged() >= high; }));
    // Leaves time for a read that should not happen, since the bound below would miss one that
    // came later.
    pumpFor(300ms);
    const auto paused = delegate->output().size();
    // The mark is checked between reads, so the total may pass it, but by less than one read.
    EXPECT_LT(static_cast<std::int64_t>(paused), high + static_cast<std::int64_t>(LocalProcess::readSize))
        << "reading must stop after the read that crossed the high mark";

    // Acknowledging down to just above the low mark keeps it paused.
    while (delegate->unacknowledged() - static_cast<std::int64_t>(delegate->oldestHeldSize()) > low)
        ASSERT_TRUE(delegate->acknowledgeOldest());
    // Pausing and resuming use different marks. Between the two nothing may change, or reading
    // would switch on and off with every small acknowledgement.
    pumpFor(200ms);
    EXPECT_EQ(delegate->output().size(), paused);
    EXPECT_TRUE(delegate->exits().empty());

    // Reaching the low mark resumes; from then on everything flows.
    ASSERT_TRUE(delegate->acknowledgeOldest());
    // Turned off before the loop, so new batches acknowledge themselves and the loop has just the
    // held ones to clear. The other way round, a batch held after the loop would never be
    // acknowledged.
    delegate->setWithhold(false);
    while (delegate->acknowledgeOldest()) {
    }
    ASSERT_TRUE(pumpUntil([&] { return !delegate->exits().empty(); }));
    EXPECT_EQ(delegate->output().size(), produced);
    // /dev/zero gives zero bytes only, which the terminal passes unchanged, so any other byte
    // would be damage.
    EXPECT_EQ(delegate->output().find_first_not_of('\0'), std::string::npos);
}

TEST_F(LocalProcessTest, HostLoggingDumpsEveryRead) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto process = LocalProcess::create(delegate);
    process->setHostLogging(dir_.path());
    ASSERT_TRUE(process->startProcess(shell("seq 1 20000")));
    ASSERT_TRUE(pumpUntil([&] { return !delegate->exits().empty(); }));
    std::string dumped;
    // Dumps are numbered from 0 without gaps, so the first number that doesn't exist ends the
    // loop; joined in order they give the full output.
    for (int i = 0; std::filesystem::exists(path(("log-" + std::to_string(i)).c_str())); ++i)
        dumped += readFile(path(("log-" + std::to_string(i)).c_str()));
    EXPECT_EQ(dumped, expectedSeq(20000));
}

TEST_F(LocalProcessTest, AdoptedMasterTakesWritesAndClosesOnDetach) {
    int master = -1, slave = -1;
    ASSERT_TRUE(openRawPty(master, slave));
    // The adopted "shell": a live process that must never be signalled.
    pid_t shellPid = ::fork();
    // If exec fails, the child leaves through _exit so that it doesn't run the rest of the test a
    // second time.
    if (shellPid == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(shellPid, 0);

    auto delegate = std::make_shared<RecordingDelegate>();
    auto process = LocalProcess::create(delegate);
    struct Refusal {
        const char* name;
        int fd;
        pid_t pid;
    };
    for (const auto& r : {Refusal{"negative descriptor", -1, shellPid}, Refusal{"pid 0", master, 0}}) {
        SCOPED_TRACE(r.name);
        // After a refusal the descriptor is still in fd. It is released rather than closed,
        // because the successful adoption below needs the same master.
        UniqueFd fd(r.fd);
        EXPECT_FALSE(process->startAdopted(std::move(fd), r.pid));
        EXPECT_FALSE(process->running());
        (void)fd.release();  // still the caller's
    }
    UniqueFd owned(master);
    ASSERT_TRUE(process->startAdopted(std::move(owned), shellPid));
    EXPECT_TRUE(process->isAdopted());
    EXPECT_TRUE(process->running());
    // The very descriptor is taken over, not a duplicate, which is what lets the later check watch
    // this number close.
    EXPECT_EQ(process->childfd(), master);
    EXPECT_EQ(process->shellPid(), shellPid);

    const std::string hello = "hello";
    process->send(std::span(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size()));
    std::string got(5, '\0');
    std::size_t have = 0;
    // One read may return part of the word, so it repeats until all five bytes are there.
    while (have < got.size()) {
        ssize_t n = ::read(slave, got.data() + have, got.size() - have);
        ASSERT_GT(n, 0);
        have += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(got, hello);

    process->terminate();  // on an adopted master: detach only
    EXPECT_FALSE(process->running());
    EXPECT_EQ(process->childfd(), -1);
    // The descriptor isn't closed by the time terminate returns, hence the wait.
    ASSERT_TRUE(pumpUntil([&] { return !isOpen(master); }, 5s)) << "the master closes on the writer queue";
    process->send(std::span(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size()));  // dropped
    int status = 0;
    // With WNOHANG the result 0 means the child exists and hasn't changed state; a child ended by
    // a signal would return its id.
    EXPECT_EQ(::waitpid(shellPid, &status, WNOHANG), 0) << "detaching must not signal the shell";

    // A later adoption is accepted.
    int master2 = -1, slave2 = -1;
    ASSERT_EQ(::openpty(&master2, &slave2, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(process->startAdopted(UniqueFd(master2), shellPid));
    // The shell was started by the test, so the test has to kill and reap it after detaching.
    process->detach();
    ::kill(shellPid, SIGKILL);
    ::waitpid(shellPid, &status, 0);
    ::close(slave);
    ::close(slave2);
}

TEST_F(LocalProcessTest, AdoptedMasterKeepsWriteOrderPastAFullBufferWithoutBlockingTheSender) {
    // Nothing reads until every send returned: the master fills, so later
    // bytes must queue behind those it refused. Blocking masters are only
    // ever written from the queue.
    for (const bool nonBlocking : {true, false}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking master" : "blocking master");
        int master = -1, slave = -1;
        ASSERT_TRUE(openRawPty(master, slave));
        // Adds the flag to the ones already set instead of replacing them.
        if (nonBlocking) ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        auto process = LocalProcess::create(std::make_shared<RecordingDelegate>());
        // The test's own id stands in for the shell, as adoption needs a live process.
        ASSERT_TRUE(process->startAdopted(UniqueFd(master), ::getpid()));

        constexpr std::size_t total = 300000;
        // Sender and reader are the same thread. If send waited for room in the full terminal, the
        // reads below would never begin and the test would hang here.
        const std::string sent = sendInVaryingChunks(*process, total);
        std::string received(total, '\0');
        std::size_t have = 0;
        while (have < total) {
            ssize_t n = ::read(slave, received.data() + have, total - have);
            ASSERT_GT(n, 0);
            have += static_cast<std::size_t>(n);
        }
        EXPECT_TRUE(received == sent);
        process->detach();
        ::close(slave);
    }
}

TEST_F(LocalProcessTest, TerminateSignalsTheChildAndReportsNoExit) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto process = LocalProcess::create(delegate);
    const std::string mark = path("terminated");
    ASSERT_TRUE(process->startProcess(
        shell("trap 'echo term > \"" + mark + "\"; exit 0' TERM; printf ready; while :; do sleep 0.05; done")));
    // "ready" is printed after the trap is set. A signal before that would kill the shell without
    // writing the mark.
    ASSERT_TRUE(pumpUntil([&] { return delegate->output() == "ready"; }));
    process->terminate();
    // The object's state changes at once, before the child has reacted to the signal.
    EXPECT_FALSE(process->running());
    EXPECT_EQ(process->childfd(), -1);
    // The file is written by the trap, so its text proves that the child received SIGTERM and
    // wasn't simply cut off.
    ASSERT_TRUE(pumpUntil([&] { return readFile(mark) == "term\n"; }, 10s));
    pumpFor(300ms);
    EXPECT_TRUE(delegate->exits().empty());
}

// Nothing reports a terminated child's exit, so the process itself must be
// collected or it stays a zombie for as long as the owner runs.
TEST_F(LocalProcessTest, TerminatedChildIsReaped) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto process = LocalProcess::create(delegate);
    // exec makes sleep take over the shell's process id, so the signalled process and the watched
    // one are the same.
    ASSERT_TRUE(process->startProcess(shell("printf ready; exec sleep 30")));
    const pid_t pid = process->shellPid();
    ASSERT_TRUE(pumpUntil([&] { return delegate->output() == "ready"; }));
    process->terminate();
    const std::string proc = "/proc/" + std::to_string(pid);
    // A zombie still has its /proc entry, so the entry goes away only when the child has been
    // collected.
    ASSERT_TRUE(pumpUntil([&] { return !std::filesystem::exists(proc); }, 10s))
        << "child still listed, state: " << readFile(proc + "/stat");
    EXPECT_TRUE(delegate->exits().empty());
}

TEST_F(LocalProcessTest, TerminateAfterTheExitNeverHitsARecycledProcessId) {
    // Arranges for a new process to get the reaped child's id; needs the
    // right to steer pid allocation, so it is skipped elsewhere.
    auto delegate = std::make_shared<RecordingDelegate>();
    auto process = LocalProcess::create(delegate);
    ASSERT_TRUE(process->startProcess(shell("exit 0")));
    // Read while the child may already be gone; the number is needed to recreate a process with
    // the same id.
    const pid_t old = process->shellPid();
    ASSERT_TRUE(pumpUntil([&] { return !delegate->exits().empty(); }));

    pid_t victim = -1;
    for (int attempt = 0; attempt < 20 && victim != old; ++attempt) {
        // The last attempt got a different id, so its process is removed before the next one.
        if (victim > 0) {
            ::kill(victim, SIGKILL);
            ::waitpid(victim, nullptr, 0);
            victim = -1;
        }
        std::ofstream last("/proc/sys/kernel/ns_last_pid");
        // The kernel gives the next process the id after the one written, so old - 1 leads to old.
        // The flush makes the write happen here, where a refusal can still be seen.
        if (!(last << (old - 1) << std::flush)) GTEST_SKIP() << "cannot steer process ids here";
        last.close();
        victim = ::fork();
        if (victim == 0) {
            ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // Another process may take the id between the write and the fork each time, which says nothing
    // about terminate, so the test is skipped.
    if (victim != old) {
        if (victim > 0) {
            ::kill(victim, SIGKILL);
            ::waitpid(victim, nullptr, 0);
        }
        GTEST_SKIP() << "another process took the id first";
    }
    process->terminate();
    // Signals arrive without notice, so a wrong one gets time to end the victim before the check.
    std::this_thread::sleep_for(100ms);
    int status = 0;
    EXPECT_EQ(::waitpid(victim, &status, WNOHANG), 0) << "an unrelated process with the old id was signalled";
    ::kill(victim, SIGKILL);
    ::waitpid(victim, &status, 0);
}

namespace {
// The state letter of /proc/PID/stat ('Z' for an exited, unreaped child); 0 when gone.
char processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    // Reaped between the open and the read: the read fails with ESRCH.
    try {
        stat.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return 0;
    }
    // The command name stands in parentheses and may itself contain spaces or a closing one, so
    // the last one is searched for. In "12 (a) b) S 1" the state S stands two characters after it.
    const auto close = stat.rfind(')');
    // A file that couldn't be opened leaves the text empty, so a process that is gone gives 0 here
    // too.
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}
}  // namespace

TEST_F(LocalProcessTest, ExitWhileReadingIsPausedWaitsForTheUnreadTail) {
    // The child's last bytes sit in the pty while reading is paused for
    // back-pressure; its exit must not be reported before they are read.
    // Exactly the pausing amount comes first, and the tail only once reading
    // has paused: written with the rest, one large read could take it all.
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->setWithhold(true);
    auto process = LocalProcess::create(delegate);
    const std::string go = path("go");
    // The shell's "read x < go" blocks on this pipe until the test opens the other end, which
    // holds back the tail.
    ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
    constexpr std::size_t flood = OutputBacklog::highWaterBytes;
    constexpr std::size_t tail = 5696;
    constexpr std::size_t produced = flood + tail;
    ASSERT_TRUE(process->startProcess(shell("head -c " + std::to_string(flood) + " /dev/zero; read x < '" + go +
                                            "'; head -c " + std::to_string(tail) + " /dev/zero")));
    const pid_t pid = process->shellPid();
    // A 4 MiB flood through the pty is slow under the thread sanitizer on a
    // busy machine; an exit reported early stops reading short of the mark.
    ASSERT_TRUE(pumpUntil([&] { return delegate->unacknowledged() >= OutputBacklog::highWaterBytes; }, 60s))
        << delegate->exits().size() << " exit(s) reported with " << delegate->output().size() << " bytes read";
    // Opens once the child waits at its end of the pipe.
    int fd = -1;
    // A non-blocking open for writing fails while no reader has the pipe open. Success therefore
    // also shows that the shell has finished the flood and reached its read.
    ASSERT_TRUE(pumpUntil([&] { return (fd = ::open(go.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }))
        << "the child never asked for its tail";
    // The newline completes the shell's read, and the tail is written next.
    EXPECT_EQ(::write(fd, "\n", 1), 1);
    ::close(fd);
    // State Z means the child has exited and is not yet collected, so its tail already lies in the
    // terminal with nobody reading it.
    ASSERT_TRUE(pumpUntil([&] { return processState(pid) == 'Z'; })) << "the child did not finish writing";
    pumpFor(300ms);
    EXPECT_TRUE(delegate->exits().empty()) << "exit reported with " << delegate->output().size() << " bytes read";
    // Still the flood alone: the child's exit must not restart reading by itself.
    EXPECT_EQ(delegate->output().size(), flood);

    // New batches acknowledge themselves from here on, and clearing the held ones takes the
    // backlog below the low mark so that the tail can be read.
    delegate->setWithhold(false);
    while (delegate->acknowledgeOldest()) {
    }
    ASSERT_TRUE(pumpUntil([&] { return !delegate->exits().empty(); }));
    EXPECT_EQ(delegate->output().size(), produced);
    // Equal to the full amount only if the exit was reported after the tail.
    EXPECT_EQ(delegate->outputAtExit(), produced);
    EXPECT_EQ(delegate->exits(), std::vector<std::int32_t>{0});
}

TEST_F(LocalProcessTest, StartAfterEndOfFileStillReapsTheOldChild) {
    // End of file frees the object for a new child before the old one's exit
    // was reported; the old child must still be collected, not left a zombie.
    auto delegate = std::make_shared<RecordingDelegate>();
    auto process = LocalProcess::create(delegate);
    // Closing the terminal ends the output at once, while the sleep delays the exit by 0.3
    // seconds, leaving a gap for the second start.
    ASSERT_TRUE(process->startProcess(shell("exec 0<&- 1>&- 2>&-; sleep 0.3")));
    const pid_t old = process->shellPid();
    ASSERT_TRUE(pumpUntil([&] { return !process->running(); }));
    ASSERT_TRUE(process->startProcess(shell("printf second; exec sleep 30")));
    ASSERT_TRUE(pumpUntil([&] { return delegate->output() == "second"; }));
    // State 0 means collected. A child forgotten by the second start would stay in state Z until
    // the timeout.
    EXPECT_TRUE(pumpUntil([&] { return processState(old) == 0; }, 10s))
        << "old child left in state " << processState(old);
    process->terminate();
}
