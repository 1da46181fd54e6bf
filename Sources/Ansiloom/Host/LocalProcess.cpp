#include "Ansiloom/Host/LocalProcess.h"

#include "Ansiloom/BaseTypes.h"
#include "Ansiloom/Host/EchoTrace.h"
#include "Ansiloom/Host/ExitReportGate.h"
#include "Ansiloom/Host/OutputDrainBudget.h"
#include "Ansiloom/Host/PseudoTerminalHelpers.h"
#include "Ansiloom/Host/TerminalEnvironment.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ansiloom {

namespace {
// A write that would block waits this long for room, then checks whether
// the master is still wanted.
constexpr int writeWaitMs = 100;
// Without a pidfd the exit is checked this often.
constexpr int exitPollMs = 100;
// A child's last output can still be on its way through the pty when its
// exit is seen; reading goes on until end of file, or until the master has
// been quiet this long (a leftover grandchild may hold the terminal open),
// before the exit is reported, so the report follows all output.
constexpr auto exitOutputGrace = std::chrono::milliseconds(100);

// P_PIDFD: waitid on a pidfd; the libc headers here predate it.
constexpr idtype_t pidfdIdType = static_cast<idtype_t>(3);

// After terminate() nothing watches the child any more, so its exit would
// never be collected and it would stay a zombie for as long as we run. A
// detached waiter collects it; with a pidfd it can only ever collect this
// child, even after its id was reused. A child that ignores SIGTERM keeps
// its waiter parked until it ends.
void reapWhenExited(pid_t pid, int pidfd) {
    UniqueFd own(pidfd >= 0 ? ::fcntl(pidfd, F_DUPFD_CLOEXEC, 0) : -1);
    if (pidfd >= 0 && !own) {
        TARNWICK_LOG(LogCategory::process, "cannot wait for a terminated child: ", std::strerror(errno));
        return;
    }
    std::thread([pid, fd = std::move(own)] {
        siginfo_t info{};
        int r;
        do {
            r = fd ? ::waitid(pidfdIdType, static_cast<id_t>(fd.get()), &info, WEXITED)
                   : ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
        } while (r != 0 && errno == EINTR);
    }).detach();
}

std::string decimalList(std::span<const std::uint8_t> bytes) {
    std::string s = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) s += ", ";
        s += std::to_string(bytes[i]);
    }
    return s + "]";
}

bool isNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK);
}
}  // namespace

// The master descriptor, shared by the object, its reader and queued writes,
// so it is closed only after the last of them lets go.
struct LocalProcess::Channel {
    explicit Channel(UniqueFd fd) : fd(std::move(fd)), nonBlocking(isNonBlocking(this->fd.get())) {}
    UniqueFd fd;
    // Read once: a spawned master is made non-blocking before its channel,
    // and an adopted one comes as its keeper keeps it.
    const bool nonBlocking;
    std::atomic<bool> open{true};  // cleared when the object gives the master up
    std::atomic<int> queued{0};    // writes on the writer queue not finished yet
};

// State of one spawned child's reader thread.
struct LocalProcess::Reader {
    std::shared_ptr<Channel> channel;
    UniqueFd pidfd;  // invalid when the kernel has none: the exit is polled
    UniqueFd wake;   // eventfd: resume, exit handled, stop
    pid_t pid = 0;
    std::int64_t generation = 0;
    std::atomic<bool> stop{false};
    std::atomic<bool> reaped{false};  // the exit report collected the child

    void poke() const {
        std::uint64_t one = 1;
        (void)!::write(wake.get(), &one, sizeof one);
    }
};

namespace {
enum class WriteEnd { done, abandoned, failed };
struct WriteResult {
    WriteEnd end = WriteEnd::done;
    std::size_t written = 0;
    int error = 0;
};

enum class WhenFull { wait, stop };

// With `WhenFull::stop` it ends where the master would block: that write
// returns with what was taken.
WriteResult writeAll(int fd, const std::atomic<bool>& open, std::span<const std::uint8_t> bytes,
                     WhenFull whenFull = WhenFull::wait) {
    WriteResult r;
    while (r.written < bytes.size()) {
        if (!open.load()) {
            r.end = WriteEnd::abandoned;
            return r;
        }
        ssize_t n = ::write(fd, bytes.data() + r.written, bytes.size() - r.written);
        if (n > 0) {
            r.written += static_cast<std::size_t>(n);
            EchoTrace::mark(EchoStage::written);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (whenFull == WhenFull::stop) return r;
            pollfd p{fd, POLLOUT, 0};
            (void)::poll(&p, 1, writeWaitMs);
        } else {
            r.end = WriteEnd::failed;
            r.error = n < 0 ? errno : 0;
            return r;
        }
    }
    return r;
}

}  // namespace

std::shared_ptr<LocalProcess> LocalProcess::create(std::weak_ptr<LocalProcessDelegate> delegate,
                                                   std::shared_ptr<SerialQueue> dispatchQueue) {
    return std::make_shared<LocalProcess>(Private{}, std::move(delegate), std::move(dispatchQueue));
}

LocalProcess::LocalProcess(Private, std::weak_ptr<LocalProcessDelegate> delegate,
                           std::shared_ptr<SerialQueue> dispatchQueue)
    : delegate_(std::move(delegate)),
      dispatchQueue_(std::move(dispatchQueue)),
      mainQueue_(dispatchQueue_ ? nullptr : MainQueue::shared()),
      usesMainQueue_(!dispatchQueue_) {}

LocalProcess::~LocalProcess() {
    stopReader();
    if (channel_) channel_->open.store(false);
    channel_.reset();
    writeQueue_.reset();  // queued writes find the master given up and end
}

SerialQueue& LocalProcess::writer() {
    std::lock_guard lock(writerLock_);
    if (!writeQueue_) writeQueue_ = std::make_unique<SerialQueue>("pty-writer");
    return *writeQueue_;
}

void LocalProcess::stopReader() {
    std::shared_ptr<Reader> reader;
    {
        std::lock_guard lock(pendingLock_);
        reader = reader_;
    }
    if (reader) {
        reader->stop.store(true);
        reader->poke();
    }
    if (!readerThread_.joinable()) return;
    // The reader may be waiting for the delivery queue, or be the caller:
    // there it finishes on its own once it sees the stop flag.
    const bool mustNotWait = readerThread_.get_id() == std::this_thread::get_id() ||
                             (dispatchQueue_ && dispatchQueue_->isOnExecutor());
    if (mustNotWait)
        readerThread_.detach();
    else
        readerThread_.join();
}

Result<void> LocalProcess::startProcess(const Spawn& spawn) {
    if (running_.load()) return Error{EBUSY, "a child is already running"};

    winsize size{};
    if (auto d = delegate_.lock()) size = d->getWindowSize();
    std::vector<std::string> argv;
    argv.push_back(spawn.execName.value_or(spawn.executable));
    argv.insert(argv.end(), spawn.args.begin(), spawn.args.end());
    std::vector<std::string> env = spawn.environment ? *spawn.environment : terminalEnvironment("xterm-256color", true);

    auto eventFd = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!eventFd) return Error{errno, std::string("eventfd failed: ") + std::strerror(errno)};
    auto child = PseudoTerminalHelpers::fork(spawn.executable, argv, env, spawn.currentDirectory, size);
    if (!child) {
        TARNWICK_LOG(LogCategory::process, "spawn of ", spawn.executable, " failed: ", child.error().detail);
        return child.error();
    }
    const int flags = ::fcntl(child->master.get(), F_GETFL);
    (void)::fcntl(child->master.get(), F_SETFL, flags | O_NONBLOCK);

    std::shared_ptr<Reader> previous;
    {
        std::lock_guard lock(pendingLock_);
        previous = reader_;
    }
    stopReader();  // an earlier child's reader may still wait for its exit
    // A child whose output ended but whose exit was not reported yet is no
    // longer watched once the new one starts: collect it when it ends.
    if (previous && !previous->reaped.load()) reapWhenExited(previous->pid, previous->pidfd.get());
    auto reader = std::make_shared<Reader>();
    reader->pid = child->pid;
    reader->wake = std::move(eventFd);
    if (auto pidfd = openPidfd(child->pid))
        reader->pidfd = std::move(*pidfd);
    else
        TARNWICK_LOG(LogCategory::process, pidfd.error().detail, "; polling for the exit");
    const int master = child->master.get();
    reader->channel = std::make_shared<Channel>(std::move(child->master));
    {
        std::lock_guard lock(pendingLock_);
        reader->generation = ++ioGeneration_;
        reader_ = reader;
    }
    channel_ = reader->channel;
    isAdopted_.store(false);
    running_.store(true);
    childfd_.store(master);
    shellPid_.store(child->pid);
    readerThread_ = std::thread(&LocalProcess::readLoop, weak_from_this(), reader);
    return {};
}

bool LocalProcess::startAdopted(UniqueFd&& master, pid_t shellPid) {
    if (running_.load() || !master.valid() || shellPid <= 0) return false;
    stopReader();
    {
        std::lock_guard lock(pendingLock_);
        ++ioGeneration_;
        reader_.reset();
    }
    const int fd = master.get();
    channel_ = std::make_shared<Channel>(std::move(master));
    isAdopted_.store(true);
    childfd_.store(fd);
    shellPid_.store(shellPid);
    running_.store(true);
    return true;
}

void LocalProcess::detach() {
    if (!isAdopted_.load()) return;
    childfd_.store(-1);
    running_.store(false);
    if (!channel_) return;
    channel_->open.store(false);
    // The close waits behind every write queued before it; with none ever
    // queued it closes now.
    std::lock_guard lock(writerLock_);
    if (!writeQueue_) {
        channel_.reset();
        return;
    }
    writeQueue_->async([channel = std::move(channel_)]() mutable { channel.reset(); });
}

void LocalProcess::terminate() {
    if (isAdopted_.load()) {
        detach();
        return;
    }
    std::shared_ptr<Reader> reader;
    {
        std::lock_guard lock(pendingLock_);
        ++ioGeneration_;  // late reads and the exit report are ignored
        reader = reader_;
    }
    stopReader();
    if (channel_) channel_->open.store(false);
    channel_.reset();
    childfd_.store(-1);
    if (shellPid_.load() != 0 && reader) {
        if (reader->pidfd) {
            // Harmless after the exit was reaped: the pidfd cannot name a newer process.
            if (auto sent = signalThroughPidfd(reader->pidfd.get(), SIGTERM); !sent)
                TARNWICK_LOG(LogCategory::process, sent.error().detail);
            reapWhenExited(reader->pid, reader->pidfd.get());
        } else if (running_.load()) {
            // Not reaped yet, so the id cannot have been reused.
            (void)::kill(reader->pid, SIGTERM);
            reapWhenExited(reader->pid, -1);
        }
    }
    running_.store(false);
}

void LocalProcess::send(std::span<const std::uint8_t> data) {
    if (!running_.load() || !channel_) return;
    EchoTrace::mark(EchoStage::sent);
    const std::shared_ptr<Channel>& channel = channel_;
    // What a non-blocking master takes at once goes straight to it from the
    // sender's thread: the hop to the writer queue was a fifth of a
    // millisecond of every key's echo. Only while nothing waits on the queue,
    // so the bytes keep their call order; what it does not take goes behind,
    // and the sender never waits.
    WriteResult now;
    if (channel->nonBlocking && channel->queued.load() == 0)
        now = writeAll(channel->fd.get(), channel->open, data, WhenFull::stop);
    const std::span<const std::uint8_t> rest = data.subspan(now.written);
    std::vector<std::uint8_t> bytes(rest.begin(), rest.end());
    if (isAdopted_.load()) {
        if (bytes.empty() || now.end == WriteEnd::failed) return;
        channel->queued.fetch_add(1);
        writer().async([channel, bytes = std::move(bytes)] {
            (void)writeAll(channel->fd.get(), channel->open, bytes);
            channel->queued.fetch_sub(1);
        });
        return;
    }
    const std::int64_t tag = sendCount_.fetch_add(1);
    if (debugIO_.load())
        Log::write(LogCategory::process,
                   logConcat("[SEND-", std::to_string(tag), "] Queuing data to client: ", decimalList(data), " "));
    total_ += static_cast<std::int64_t>(now.written);
    if (now.end == WriteEnd::failed || bytes.empty()) {
        if (now.end == WriteEnd::failed)
            TARNWICK_LOG(LogCategory::process, "Error writing data to the child, errno=", std::to_string(now.error));
        if (debugIO_.load())
            Log::write(LogCategory::process,
                       logConcat("[SEND-", std::to_string(tag), "] completed bytes=", std::to_string(total_.load())));
        return;
    }
    channel->queued.fetch_add(1);
    writer().async(ifAlive(weak_from_this(), [channel, bytes = std::move(bytes), tag](LocalProcess& self) {
        WriteResult r = writeAll(channel->fd.get(), channel->open, bytes);
        channel->queued.fetch_sub(1);
        self.total_ += static_cast<std::int64_t>(r.written);
        if (r.end == WriteEnd::failed)
            TARNWICK_LOG(LogCategory::process, "Error writing data to the child, errno=", std::to_string(r.error));
        if (self.debugIO_.load())
            Log::write(LogCategory::process, logConcat("[SEND-", std::to_string(tag),
                                                       "] completed bytes=", std::to_string(self.total_.load())));
    }));
}

void LocalProcess::setHostLogging(std::optional<std::string> directory) {
    std::lock_guard lock(dumpLock_);
    loggingDir_ = std::move(directory);
}

void LocalProcess::writeDump(std::span<const std::uint8_t> data) {
    std::lock_guard lock(dumpLock_);
    if (!loggingDir_) return;
    const std::string path = *loggingDir_ + "/log-" + std::to_string(logFileCounter_);
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const bool ok = fd && ::write(fd.get(), data.data(), data.size()) == static_cast<ssize_t>(data.size());
    if (ok)
        ++logFileCounter_;
    else
        TARNWICK_LOG(LogCategory::process, "Got error while logging data dump to ", path, ": ", std::strerror(errno));
}

bool LocalProcess::mayRead() const {
    std::lock_guard lock(pendingLock_);
    return running_.load() && !backlog_.readPaused();
}

LocalProcess::ReadOutcome LocalProcess::readOnce(const std::weak_ptr<LocalProcess>& weakSelf, Reader& reader,
                                                 std::vector<std::uint8_t>& buffer) {
    ssize_t n;
    do {
        n = ::read(reader.channel->fd.get(), buffer.data(), buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadOutcome::again;
    auto self = weakSelf.lock();
    if (!self) return ReadOutcome::endOfFile;
    // Linux reports a master whose slave side is closed everywhere as EIO, not
    // as end of file; any other error ends reading the same way.
    if (n <= 0) {
        self->markEndOfFile(reader.generation);
        return ReadOutcome::endOfFile;
    }
    EchoTrace::mark(EchoStage::read);
    std::vector<std::uint8_t> data(buffer.begin(), buffer.begin() + n);
    self->childProcessRead(std::move(data), reader.generation);
    return ReadOutcome::data;
}

void LocalProcess::readLoop(std::weak_ptr<LocalProcess> weakSelf, std::shared_ptr<Reader> reader) {
    std::vector<std::uint8_t> buffer(readSize);
    bool endOfFile = false;
    bool exitPosted = false;
    ExitReportGate exitGate(exitOutputGrace);
    using Clock = std::chrono::steady_clock;

    auto canRead = [&] {
        auto self = weakSelf.lock();
        return self && self->mayRead();
    };
    auto postExit = [&] {
        exitPosted = true;
        if (auto self = weakSelf.lock())
            self->postToDeliveryQueue(ifAlive(weakSelf, [generation = reader->generation](LocalProcess& p) {
                p.processTerminated(generation);
            }));
    };

    bool wasReading = true;
    while (!reader->stop.load()) {
        const bool reading = !endOfFile && canRead();
        // Reading resumes after a pause: the unread tail comes first, so the
        // grace before the exit report starts now, not when the exit was seen.
        if (exitGate.seen() && reading && !wasReading) exitGate.restart(Clock::now());
        wasReading = reading;
        if (exitPosted && !reading) break;
        // While reading is paused the unread tail waits in the pty: the exit
        // waits with it until reading resumes and drains the master.
        if (!exitPosted && exitGate.mayReport(reading, endOfFile)) {
            postExit();
            continue;
        }
        if (!reading && !weakSelf.lock()) break;

        pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = {reader->wake.get(), POLLIN, 0};
        const int masterSlot = reading ? static_cast<int>(count++) : -1;
        if (masterSlot >= 0) fds[masterSlot] = {reader->channel->fd.get(), POLLIN, 0};
        const int pidSlot = !exitGate.seen() && reader->pidfd ? static_cast<int>(count++) : -1;
        if (pidSlot >= 0) fds[pidSlot] = {reader->pidfd.get(), POLLIN, 0};
        int timeout = -1;
        if (!exitGate.seen() && !reader->pidfd) timeout = exitPollMs;
        if (exitGate.seen() && reading) timeout = exitGate.pollTimeoutMs(Clock::now());
        const int ready = ::poll(fds, count, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (reader->stop.load()) break;
        if (masterSlot >= 0 && ready >= 0) exitGate.masterPolled(fds[masterSlot].revents != 0, Clock::now());

        if (fds[0].revents) {
            std::uint64_t ignored;
            (void)!::read(reader->wake.get(), &ignored, sizeof ignored);
        }
        if (masterSlot >= 0 && fds[masterSlot].revents) {
            const ReadOutcome outcome = readOnce(weakSelf, *reader, buffer);
            if (outcome == ReadOutcome::endOfFile) endOfFile = true;
            // Output after the exit keeps the report waiting for a quiet master.
            if (outcome == ReadOutcome::data && exitGate.seen()) exitGate.restart(Clock::now());
        }
        if (!exitGate.seen()) {
            bool exited = false;
            if (pidSlot >= 0) {
                exited = fds[pidSlot].revents != 0;
            } else if (!reader->pidfd) {
                siginfo_t info{};
                exited = ::waitid(P_PID, static_cast<id_t>(reader->pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                         info.si_pid == reader->pid;
            }
            if (exited) exitGate.exitSeen(Clock::now());
        }
    }
}

bool LocalProcess::childProcessRead(std::vector<std::uint8_t> data, std::int64_t generation) {
    {
        std::lock_guard lock(pendingLock_);
        if (generation != ioGeneration_) return false;
    }
    if (debugIO_.load()) {
        total_ += static_cast<std::int64_t>(data.size());
        Log::write(LogCategory::process, logConcat("[READ] count=", std::to_string(data.size()),
                                                   " received from host total=", std::to_string(total_.load())));
    }
    writeDump(data);

    if (!usesMainQueue_) {
        (void)dispatchQueue_->sync([&] {
            if (auto d = delegate_.lock()) d->dataReceived(std::span<const std::uint8_t>(data));
        });
        return true;
    }
    bool keepReading;
    bool scheduleDrain = false;
    {
        std::lock_guard lock(pendingLock_);
        keepReading = backlog_.append(data, true);
        if (!pendingScheduled_) pendingScheduled_ = scheduleDrain = true;
    }
    if (scheduleDrain) mainQueue_->post(ifAlive(weak_from_this(), [](LocalProcess& p) { p.drainReceivedData(); }));
    return keepReading;
}

void LocalProcess::markEndOfFile(std::int64_t generation) {
    {
        std::lock_guard lock(pendingLock_);
        if (generation != ioGeneration_) return;
    }
    childfd_.store(-1);
    running_.store(false);
}

void LocalProcess::drainReceivedData() {
    auto& budget = OutputDrainBudget::shared();
    const auto start = std::chrono::steady_clock::now();
    auto again = ifAlive(weak_from_this(), [](LocalProcess& p) { p.drainReceivedData(); });
    std::chrono::nanoseconds wait;
    {
        std::lock_guard lock(pendingLock_);
        wait = backlog_.deliveryWait(start, lastDrain_, drainGap);
    }
    if (wait > std::chrono::nanoseconds(0)) {
        // More joins the batch meanwhile; pendingScheduled_ stays set.
        mainQueue_->postAfter(wait, std::move(again));
        return;
    }
    const auto allowed = std::min(pendingTimeSlice, budget.grant(start));
    if (allowed <= std::chrono::nanoseconds(0)) {
        // Other terminals used this frame's share; pendingScheduled_ stays set.
        mainQueue_->postAfter(budget.untilNextWindow(start), std::move(again));
        return;
    }
    lastDrain_ = start;
    std::unique_lock lock(pendingLock_);
    while (auto batch = backlog_.takeBatch()) {
        lock.unlock();
        const auto length = static_cast<std::int64_t>(batch->size());
        if (auto d = delegate_.lock()) {
            d->receiveOutput(std::move(*batch), [weak = weak_from_this(), length] {
                if (auto p = weak.lock()) p->noteConsumed(length);
            });
        }
        if (const auto used = std::chrono::steady_clock::now() - start; used >= allowed) {
            // Give the main queue back; pendingScheduled_ stays set.
            budget.spend(used);
            mainQueue_->post(std::move(again));
            return;
        }
        lock.lock();
    }
    backlog_.reset();
    pendingScheduled_ = false;
    lock.unlock();
    budget.spend(std::chrono::steady_clock::now() - start);
}

void LocalProcess::noteConsumed(std::int64_t count) {
    std::shared_ptr<Reader> reader;
    {
        std::lock_guard lock(pendingLock_);
        if (!backlog_.consumed(count)) return;
        reader = reader_;
    }
    if (reader) reader->poke();
}

void LocalProcess::postToDeliveryQueue(Task task) {
    if (usesMainQueue_)
        mainQueue_->post(std::move(task));
    else
        (void)dispatchQueue_->async(std::move(task));
}

void LocalProcess::processTerminated(std::int64_t generation) {
    std::shared_ptr<Reader> reader;
    bool outputPending;
    {
        std::lock_guard lock(pendingLock_);
        if (generation != ioGeneration_) return;
        outputPending = pendingScheduled_;
        reader = reader_;
    }
    if (outputPending) {
        // Output still being handed over goes first.
        postToDeliveryQueue(ifAlive(weak_from_this(), [generation](LocalProcess& p) { p.processTerminated(generation); }));
        return;
    }
    int status = 0;
    if (::waitpid(shellPid_.load(), &status, WNOHANG) <= 0) status = 0;
    if (reader) reader->reaped.store(true);
    if (auto d = delegate_.lock()) d->processTerminated(*this, status);
    running_.store(false);
    if (reader) reader->poke();  // the reader ends once it sees the exit handled
}

}  // namespace ansiloom
