#include "Tarnwick/Core/Keeper/KeeperClient.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include "Ansiloom/Host/BackgroundThread.h"
#include "Ansiloom/Host/BytePool.h"
#include "Ansiloom/Host/EchoTrace.h"
#include "Ansiloom/Host/OutputDrainBudget.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Cloud/ImproveEvents.h"
#include "Tarnwick/Core/Keeper/KeeperReadInbox.h"
#include "TarnwickKeeperProto/KeeperFrameIO.h"

namespace tarnwick {

namespace kp = keeperproto;
using base::UniqueFd;

namespace {

void setReceiveTimeout(int fd, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

const char* flag(bool b) { return b ? "true" : "false"; }

// The reader runs below the window thread (and above the parsers). The
// scheduler divides the process's share of the machine among the processors
// by the weight of its runnable threads on each: a reader busy at normal
// priority through a burst drew half of it away from the window thread's
// processor, which then waited hundreds of milliseconds to run beside other
// busy programs. Lower, it keeps only a small part, and the window thread
// the rest. The reader does nothing the window waits on but hand keeper
// output over, which a burst's backlog can wait for; at its priority it must
// not take the address-space lock either (see pumpReads).
class KeeperReaderThread final : public QThread {
public:
    static constexpr int niceness = 10;

protected:
    void run() override {
        ansiloom::lowerThisThread(niceness);
        exec();
    }
};

// The one thread that watches every keeper socket; it lives for the process.
QThread* readerThread() {
    static QThread* thread = [] {
        auto* t = new KeeperReaderThread();
        t->setObjectName(QStringLiteral("keeper-reader"));
        t->start();
        // Ended with the application: a reader still deleting its socket
        // watcher while the process tears Qt down would crash the exit.
        qAddPostRoutine([] {
            readerThread()->quit();
            readerThread()->wait();
        });
        return t;
    }();
    return thread;
}

// A chunk's acknowledgement is counted once, however often and from whichever
// threads the consumer calls it.
class AckOnce {
public:
    bool fire() {
        std::lock_guard guard(lock_);
        return !std::exchange(fired_, true);
    }

private:
    std::mutex lock_;
    bool fired_ = false;
};

template <typename F, typename... Args>
void invokeCopy(const F& callback, Args&&... args) {
    // A copy: the callback may close the client, which drops the original.
    if (auto copy = callback) copy(std::forward<Args>(args)...);
}

}  // namespace

const char* frameTypeName(kp::FrameType type) {
    switch (type) {
    case kp::FrameType::hello: return "hello";
    case kp::FrameType::output: return "output";
    case kp::FrameType::replayEnd: return "replayEnd";
    case kp::FrameType::exited: return "exited";
    case kp::FrameType::stateChunk: return "stateChunk";
    case kp::FrameType::stateEnd: return "stateEnd";
    case kp::FrameType::resized: return "resized";
    case kp::FrameType::attach: return "attach";
    case kp::FrameType::detach: return "detach";
    case kp::FrameType::kill: return "kill";
    case kp::FrameType::spawn: return "spawn";
    case kp::FrameType::resize: return "resize";
    }
    return "?";
}

// Watches one socket on the reader thread and posts what it reads to the
// main thread. Owns the socket from startStreaming() until it is deleted.
class KeeperSocketReader : public QObject, public ReadThrottle::Source {
public:
    KeeperSocketReader(UniqueFd socket, std::string id, std::shared_ptr<ReadThrottle> throttle,
                       std::weak_ptr<KeeperClient> client)
        : socket_(std::move(socket)), id_(std::move(id)), throttle_(std::move(throttle)), client_(std::move(client)) {}

    ~KeeperSocketReader() override { delete notifier_; }

    // Reader thread.
    void start() {
        notifier_ = new QSocketNotifier(socket_.get(), QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { pumpReads(); });
        if (!throttle_->setSource(this)) notifier_->setEnabled(false);
    }

    // Throttle's lock held; any thread.
    void setReading(bool on) override {
        if (QThread::currentThread() == thread()) {
            if (notifier_) notifier_->setEnabled(on);
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, on] { if (notifier_) notifier_->setEnabled(on); }, Qt::QueuedConnection);
    }

private:
    // Cuts off the frame `batch` ends inside, if any, and returns it. Bad
    // frames stay in the batch: the client reports them.
    static std::vector<std::uint8_t> cutPartialFrame(std::vector<std::uint8_t>& batch) {
        std::size_t whole = 0;
        while (whole < batch.size()) {
            const auto cut = kp::cutFrame({batch.data() + whole, batch.size() - whole});
            if (cut.status == kp::FrameCut::Status::frame) {
                whole += cut.consumed;
                continue;
            }
            if (cut.status != kp::FrameCut::Status::needMore) return {};
            break;
        }
        std::vector<std::uint8_t> tail(batch.begin() + static_cast<std::ptrdiff_t>(whole), batch.end());
        batch.resize(whole);
        return tail;
    }

    void pumpReads() {
        if (done_) return;
        // Batches hold whole frames, so the window thread never joins two.
        // Storage the window thread gave back, so it frees none of ours. A
        // large frame in progress grows its own.
        const bool largeFrame = carry_.size() > KeeperClient::readChunk;
        std::vector<std::uint8_t> batch = largeFrame ? std::exchange(carry_, {}) : std::vector<std::uint8_t>{};
        const std::size_t carried = largeFrame ? batch.size() : carry_.size();
        // One read buffer for every socket this thread watches: a wake-up
        // neither allocates nor clears one.
        thread_local std::vector<std::uint8_t> buffer(KeeperClient::readChunk);
        ssize_t last = 0;
        int lastErrno = 0;
        bool ended = false;
        while (true) {
            const ssize_t n = ::read(socket_.get(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n <= 0) {
                last = n;
                lastErrno = n < 0 ? errno : 0;
                ended = true;
                break;
            }
            ansiloom::EchoTrace::mark(ansiloom::EchoStage::read);
            if (batch.capacity() == 0) {
                // A read that filled the buffer begins a burst, whose
                // batches go into storage the pool's thread made ready: they
                // map nothing from this thread, which a page fault or an
                // allocation of the window thread's would wait for while it
                // is kept off a processor. A short read (an echo, a prompt)
                // takes a read's storage, as before, which has room for the
                // next short ones to join, and has none made ready.
                const bool burst = static_cast<std::size_t>(n) == buffer.size();
                batch = ansiloom::BytePool::shared().take(
                    burst ? KeeperClient::fullChunk
                          : std::max(KeeperClient::readChunk, carry_.size() + static_cast<std::size_t>(n)));
                batch.insert(batch.end(), carry_.begin(), carry_.end());
                carry_.clear();
            }
            // Grown in pool storage: the reader neither maps nor frees
            // storage for a burst's batches once the pool has filled.
            ansiloom::BytePool::shared().append(batch, std::span(buffer.data(), static_cast<std::size_t>(n)),
                                                KeeperClient::maxBatch + KeeperClient::readChunk);
            if (static_cast<std::size_t>(n) < buffer.size() || batch.size() >= KeeperClient::maxBatch) break;
            // The next read might not fit the storage made ready: the rest
            // waits for the next batch, which the socket's watch asks for.
            if (!largeFrame && batch.capacity() - batch.size() < buffer.size()) break;
        }
        // Nothing read: the frame begun stays where it was.
        if (batch.capacity() == 0) batch = std::exchange(carry_, {});
        auto* app = QCoreApplication::instance();
        const auto received = static_cast<std::int64_t>(batch.size() - carried);
        if (!ended) {
            if (received > 0) throttle_->noteReceived(received);
            carry_ = cutPartialFrame(batch);
            if (batch.empty()) return ansiloom::BytePool::shared().giveBack(batch);
            if (inbox_->add(std::move(batch)) && app)
                QMetaObject::invokeMethod(
                    app,
                    [client = client_, inbox = inbox_] {
                        auto batches = inbox->take();
                        if (auto c = client.lock()) c->consume(std::move(batches));
                    },
                    Qt::QueuedConnection);
            return;
        }
        done_ = true;
        TWDebugLog::log("keeper[" + id_ + "]: pumpReads EOF n=" + std::to_string(last) +
                        (last < 0 ? " errno=" + std::to_string(lastErrno) : ""));
        if (received > 0) throttle_->noteReceived(received);
        throttle_->noteEOF();
        if (notifier_) notifier_->setEnabled(false);
        // The end goes after every read still waiting in the inbox: a hop
        // already posted takes them first, else this one does.
        inbox_->add(std::move(batch));
        if (app)
            QMetaObject::invokeMethod(
                app,
                [client = client_, inbox = inbox_] {
                    auto batches = inbox->take();
                    if (auto c = client.lock()) c->finishReading(std::move(batches));
                },
                Qt::QueuedConnection);
    }

    UniqueFd socket_;
    std::string id_;
    std::shared_ptr<ReadThrottle> throttle_;
    std::weak_ptr<KeeperClient> client_;
    QSocketNotifier* notifier_ = nullptr;
    std::shared_ptr<KeeperReadInbox> inbox_ = std::make_shared<KeeperReadInbox>();
    bool done_ = false;
    std::vector<std::uint8_t> carry_;  // the start of a frame the last batch ended inside
};

std::optional<KeeperClient::HelloResult> KeeperClient::readHello(int socket, const std::string& id, bool isNew,
                                                                 std::chrono::milliseconds timeout) {
    setReceiveTimeout(socket, timeout);
    auto frame = kp::KeeperFrameIO::readFrameWithFD(socket);
    setReceiveTimeout(socket, std::chrono::milliseconds(0));
    if (!frame) {
        TWDebugLog::log("keeper[" + id + "]: HELLO が来ない");
        improve::keeperHelloMissing();
        return std::nullopt;
    }
    std::optional<kp::Hello> hello;
    if (frame->type == kp::FrameType::hello) {
        auto decoded = kp::decodeRecord<kp::Hello>(frame->payload);
        if (decoded) hello = decoded.value();
    }
    // The session's socket is in our private folder, but the peer must still be
    // one of our own processes before we type into its terminal.
    const bool samePeer = kp::KeeperFrameIO::peerIsSameUID(socket);
    if (!hello || hello->v != kp::version || !frame->fd || !hello->alive || !samePeer) {
        const int fd = frame->fd ? frame->fd.get() : -1;
        TWDebugLog::log("keeper[" + id + "]: HELLO 不成立 type=" + frameTypeName(frame->type) +
                        " fd=" + std::to_string(fd));
        improve::keeperHelloRefused(static_cast<bool>(frame->fd));
        return std::nullopt;  // the descriptor closes with the frame
    }
    TWDebugLog::log("keeper[" + id + "]: hello pid=" + std::to_string(hello->pid) +
                    " ringDropped=" + flag(hello->ringDropped) + " new=" + flag(isNew));
    improve::keeperHelloAccepted(isNew, hello->ringDropped);
    return HelloResult{.hello = *hello, .master = std::move(frame->fd)};
}

std::shared_ptr<KeeperClient> KeeperClient::make(UniqueFd socket, std::string id, bool isNew, HelloResult hello) {
    return std::make_shared<KeeperClient>(Private{}, std::move(socket), std::move(id), isNew, std::move(hello));
}

std::shared_ptr<KeeperClient> KeeperClient::handshake(UniqueFd& socket, const std::string& id, bool isNew,
                                                      std::chrono::milliseconds timeout) {
    auto hello = readHello(socket.get(), id, isNew, timeout);
    if (!hello) return nullptr;
    return make(std::move(socket), id, isNew, std::move(*hello));
}

KeeperClient::KeeperClient(Private, UniqueFd socket, std::string sessionID, bool newSession, HelloResult hello)
    : id(std::move(sessionID)),
      isNew(newSession),
      shellPid(hello.hello.pid),
      ringDropped(hello.hello.ringDropped),
      produced(hello.hello.produced),
      resumeApplied(hello.hello.resumeApplied),
      terminalStateVersion(hello.hello.terminalStateVersion),
      masterFD(std::move(hello.master)),
      socket_(std::move(socket)),
      socketFD_(socket_.get()),
      throttle_(std::make_shared<ReadThrottle>()),
      context_(std::make_unique<QObject>()) {}

KeeperClient::~KeeperClient() {
    if (reader_) {
        throttle_->releaseForCancel();
        reader_->deleteLater();  // closes the socket on the reader thread
    }
}

void KeeperClient::startStreaming() {
    if (closed_ || reader_ || !socket_) return;
    streamStartAt_ = Clock::now();
    const int flags = ::fcntl(socket_.get(), F_GETFL);
    if (flags >= 0) ::fcntl(socket_.get(), F_SETFL, flags | O_NONBLOCK);
    throttle_->setTag(id);
    ansiloom::BytePool::shared().keepReady(fullChunk, fullChunksReady);
    reader_ = new KeeperSocketReader(std::move(socket_), id, throttle_, weak_from_this());
    reader_->moveToThread(readerThread());
    QMetaObject::invokeMethod(reader_, [r = reader_] { r->start(); }, Qt::QueuedConnection);
}

void KeeperClient::take(std::vector<std::uint8_t> bytes) {
    // Reader batches are queued as they come, not copied onto what is left:
    // a burst's megabytes are not moved again on the window thread.
    if (bytes.empty()) return;
    queuedBytes_ += bytes.size();
    queued_.push_back(std::move(bytes));
    if (inStart_ >= inBuf_.size()) nextBatch();
}

bool KeeperClient::nextBatch() {
    if (queued_.empty()) return false;
    std::vector<std::uint8_t> next = std::move(queued_.front());
    queued_.pop_front();
    queuedBytes_ -= next.size();
    if (inStart_ >= inBuf_.size()) {
        std::vector<std::uint8_t> parsed = std::exchange(inBuf_, std::move(next));
        ansiloom::BytePool::shared().giveBack(parsed);
    } else {
        // A frame cut between batches (only where the bytes did not come
        // from the reader, which hands over whole frames).
        inBuf_.erase(inBuf_.begin(), inBuf_.begin() + static_cast<std::ptrdiff_t>(inStart_));
        inBuf_.insert(inBuf_.end(), next.begin(), next.end());
    }
    inStart_ = 0;
    return true;
}

void KeeperClient::consume(std::vector<std::uint8_t> bytes) {
    std::vector<std::vector<std::uint8_t>> batches;
    batches.push_back(std::move(bytes));
    consume(std::move(batches));
}

void KeeperClient::consume(std::vector<std::vector<std::uint8_t>> batches) {
    if (closed_) return;
    for (auto& bytes : batches) take(std::move(bytes));
    if (replayDone_)
        drainLive();
    else
        KeeperReplayPump::shared().schedule(shared_from_this());
}

void KeeperClient::finishReading(std::vector<std::uint8_t> lastBatch) {
    std::vector<std::vector<std::uint8_t>> batches;
    batches.push_back(std::move(lastBatch));
    finishReading(std::move(batches));
}

void KeeperClient::finishReading(std::vector<std::vector<std::uint8_t>> lastBatches) {
    if (closed_) return;
    for (auto& bytes : lastBatches) take(std::move(bytes));
    eofPending_ = true;
    drainLive();
}

// A reader batch (up to 4 MiB) went to the terminal in one event, however
// many other panes printed meanwhile: the output shares the frame's time
// with every other terminal, as local processes' output does.
void KeeperClient::drainLive() {
    if (closed_) return;
    auto keep = shared_from_this();
    auto& budget = ansiloom::OutputDrainBudget::shared();
    const auto start = Clock::now();
    const auto allowed = budget.grant(start);
    if (allowed <= std::chrono::nanoseconds(0)) {
        queueLiveDrain(budget.untilNextWindow(start));
        return;
    }
    liveDeadline_ = start + allowed;
    const bool more = drainFrames(unlimited);
    liveDeadline_.reset();
    budget.spend(Clock::now() - start);
    if (more)
        queueLiveDrain(std::chrono::nanoseconds(0));
    else if (eofPending_)
        finishEOF();
}

void KeeperClient::queueLiveDrain(std::chrono::nanoseconds after) {
    if (liveDrainQueued_ || closed_) return;
    liveDrainQueued_ = true;
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(after), context_.get(), [weak = weak_from_this()] {
        if (auto c = weak.lock()) {
            c->liveDrainQueued_ = false;
            c->drainLive();
        }
    });
}

// One drainFrames call's bookkeeping.
struct KeeperClient::Walk {
    std::size_t offset = 0;
    std::size_t counted = 0;
    std::int64_t leased = 0;
    std::size_t budget = 0;
};

bool KeeperClient::drainFrames(std::size_t budget) {
    if (closed_) return false;
    auto keep = shared_from_this();
    Walk walk{.offset = inStart_, .budget = budget};
    bool budgetStop = false;
    // A paced replay tick leaves the output after the replay to the
    // time-shared passes.
    bool toLivePasses = replayDone_ && budget != unlimited;
    std::size_t consumed = 0;
    for (;;) {
        while (!closed_ && inBuf_.size() - walk.offset >= kp::frameHeaderSize) {
            const auto cut = kp::cutFrame({inBuf_.data() + walk.offset, inBuf_.size() - walk.offset});
            if (cut.status == kp::FrameCut::Status::unknownType) {
                TWDebugLog::log("keeper[" + id + "]: 未知フレーム — 切断");
                finishEOF();
                break;
            }
            if (cut.status == kp::FrameCut::Status::oversize) {
                TWDebugLog::log("keeper[" + id + "]: 過大フレーム — 切断");
                finishEOF();
                break;
            }
            if (cut.status == kp::FrameCut::Status::needMore) break;
            if (!replayDone_ && walk.counted >= walk.budget) {
                budgetStop = true;
                break;
            }
            if (toLivePasses) break;
            const auto now = Clock::now();
            // At least one frame a pass, so a slow consumer still moves on.
            if (liveDeadline_ && consumed + (walk.offset - inStart_) > 0 && now >= *liveDeadline_) {
                budgetStop = true;
                break;
            }
            lastFrameAt_ = now;
            const std::size_t frameStart = walk.offset;
            walk.offset += cut.consumed;
            const bool stateMissing = stateProtocol() && !receivedTerminalState_;
            switch (cut.type) {
                case kp::FrameType::output:
                    if (stateMissing) {
                        finishEOF();
                        break;
                    }
                    deliverOutput(walk, cut.payload, frameStart);
                    break;
                case kp::FrameType::replayEnd: {
                    if (replayDone_ || stateMissing) {
                        finishEOF();
                        break;
                    }
                    replayDone_ = true;
                    const double ms =
                        streamStartAt_
                            ? std::chrono::duration<double, std::milli>(Clock::now() - *streamStartAt_).count()
                            : -1.0;
                    char line[160];
                    std::snprintf(line, sizeof line, "]: replay done bytes=%lld frames=%lld %.0fms",
                                  static_cast<long long>(replayBytes_), static_cast<long long>(replayFrames_), ms);
                    TWDebugLog::log("keeper[" + id + line);
                    invokeCopy(onReplayEnd);
                    toLivePasses = budget != unlimited;
                    break;
                }
                case kp::FrameType::exited: {
                    sawExited_ = true;
                    std::optional<std::int32_t> code;
                    if (auto decoded = kp::decodeRecord<kp::Exited>(cut.payload)) code = decoded->code;
                    TWDebugLog::log("keeper[" + id + "]: exited code=" + (code ? std::to_string(*code) : "?"));
                    invokeCopy(onExited, code);
                    closeSocket();
                    break;
                }
                case kp::FrameType::stateChunk:
                    if (!stateProtocol() || replayDone_ || receivedTerminalState_ ||
                        stateData_.size() + cut.payload.size() > maxStateBytes) {
                        finishEOF();
                        break;
                    }
                    stateData_.insert(stateData_.end(), cut.payload.begin(), cut.payload.end());
                    walk.counted += cut.payload.size();
                    break;
                case kp::FrameType::stateEnd: {
                    bool applied = false;
                    if (stateProtocol() && !replayDone_ && !receivedTerminalState_ && !stateData_.empty() &&
                        onTerminalState) {
                        auto apply = onTerminalState;
                        applied = apply(stateData_);
                    }
                    if (!applied) {
                        finishEOF();
                        break;
                    }
                    receivedTerminalState_ = true;
                    stateData_.clear();
                    stateData_.shrink_to_fit();
                    break;
                }
                case kp::FrameType::resized: {
                    std::optional<kp::Size> size;
                    if (stateProtocol())
                        if (auto decoded = kp::decodeRecord<kp::Size>(cut.payload)) size = decoded.value();
                    if (!size || size->cols < 2 || size->cols > 4096 || size->rows < 1 || size->rows > 4096) {
                        finishEOF();
                        break;
                    }
                    ++resizedFramesSeen_;
                    invokeCopy(onResize, *size);
                    break;
                }
                case kp::FrameType::hello:
                case kp::FrameType::attach:
                case kp::FrameType::detach:
                case kp::FrameType::kill:
                case kp::FrameType::spawn:
                case kp::FrameType::resize:
                    TWDebugLog::log("keeper[" + id + "]: プロトコル違反 type=" + frameTypeName(cut.type) + " — 切断");
                    finishEOF();
                    break;
            }
        }
        consumed += walk.offset - inStart_;
        inStart_ = walk.offset;
        // The next queued batch once this one holds no whole frame.
        const bool exhausted = !closed_ && !budgetStop &&
                               kp::cutFrame({inBuf_.data() + walk.offset, inBuf_.size() - walk.offset}).status ==
                                   kp::FrameCut::Status::needMore;
        if (!exhausted || !nextBatch()) break;
        walk.offset = inStart_;
    }
    // Parsed bytes leave the buffer's front only when they are the larger
    // part: a paced replay of many megabytes is then not moved once per tick.
    if (inStart_ >= inBuf_.size()) {
        inBuf_.clear();
        inStart_ = 0;
    } else if (inStart_ > inBuf_.size() / 2) {
        inBuf_.erase(inBuf_.begin(), inBuf_.begin() + static_cast<std::ptrdiff_t>(inStart_));
        inStart_ = 0;
    }
    throttle_->noteConsumed(static_cast<std::int64_t>(consumed) - walk.leased);
    if (toLivePasses && !closed_ && bufferedBytes() > 0) queueLiveDrain(std::chrono::nanoseconds(0));
    return budgetStop;
}

void KeeperClient::deliverOutput(Walk& walk, std::span<const std::uint8_t> first, std::size_t frameStart) {
    auto count = [&](std::size_t n) {
        if (replayDone_) return;
        replayBytes_ += static_cast<std::int64_t>(n);
        ++replayFrames_;
        walk.counted += n;
    };
    count(first.size());
    // The output frames that follow join this one; their payloads are copied
    // once, into the chunk handed on, after the walk has found them all.
    auto& payloads = joined_;
    payloads.assign(1, first);
    std::size_t total = first.size();
    while (!closed_ && total < coalesceLimit && (replayDone_ || walk.counted < walk.budget)) {
        const auto next = kp::cutFrame({inBuf_.data() + walk.offset, inBuf_.size() - walk.offset});
        if (next.status != kp::FrameCut::Status::frame || next.type != kp::FrameType::output) break;
        payloads.push_back(next.payload);
        total += next.payload.size();
        walk.offset += next.consumed;
        count(next.payload.size());
    }
    // Once for the frames joined, not a clock read for each of them.
    if (payloads.size() > 1) lastFrameAt_ = Clock::now();
    // The payloads point into inBuf_, which nothing above reallocates.
    std::vector<std::uint8_t> chunk =
        ansiloom::BytePool::shared().take(total >= coalesceLimit ? std::max(total, fullChunk) : total);
    for (const auto payload : payloads) chunk.insert(chunk.end(), payload.begin(), payload.end());
    payloads.clear();
    if (onOutputLeased) {
        const auto frameBytes = static_cast<std::int64_t>(walk.offset - frameStart);
        walk.leased += frameBytes;
        auto ack = std::make_shared<AckOnce>();
        std::function<void()> done = [throttle = throttle_, ack, frameBytes] {
            if (ack->fire()) throttle->noteConsumed(frameBytes);
        };
        invokeCopy(onOutputLeased, std::move(chunk), std::move(done));
    } else if (onOutput) {
        invokeCopy(onOutput, std::span<const std::uint8_t>(chunk));
    }
}

void KeeperClient::finishEOF() {
    if (closed_) return;
    auto keep = shared_from_this();
    if (!sawExited_) {
        TWDebugLog::log("keeper[" + id + "]: EOF(EXITED なし)→ terminated(nil)");
        invokeCopy(onExited, std::nullopt);
    }
    closeSocket();
}

void KeeperClient::closeSocket() {
    if (closed_) return;
    closed_ = true;
    onTerminalState = nullptr;
    onResize = nullptr;
    onOutput = nullptr;
    onOutputLeased = nullptr;
    onReplayEnd = nullptr;
    onExited = nullptr;
    if (reader_) {
        throttle_->releaseForCancel();
        reader_->deleteLater();
        reader_ = nullptr;
    } else {
        socket_.reset();
    }
    socketFD_ = -1;
    stateData_.clear();
}

bool KeeperClient::writeControl(kp::FrameType type) {
    if (closed_ || socketFD_ < 0) return false;
    const auto bytes = kp::KeeperFrameIO::frame(type, {});
    return kp::KeeperFrameIO::writeAll(socketFD_, bytes);
}

void KeeperClient::sendResize(const kp::Size& size) {
    if (closed_ || !stateProtocol()) return;
    if (size.cols < 2 || size.cols > 4096 || size.rows < 1 || size.rows > 4096) return;
    kp::KeeperFrameIO::sendJSON(socketFD_, kp::FrameType::resize, size);
    armResizeWatchdog();
}

void KeeperClient::armResizeWatchdog() {
    if (!replayDone_ || closed_) return;
    const int token = ++resizeWatchdogToken_;
    const int seen = resizedFramesSeen_;
    const auto armedAt = Clock::now();
    std::weak_ptr<KeeperClient> weak = weak_from_this();
    QTimer::singleShot(resizeWatchdogDelay, context_.get(), [weak, token, seen, armedAt] {
        auto c = weak.lock();
        if (!c || c->closed_ || c->resizeWatchdogToken_ != token) return;
        if (c->resizedFramesSeen_ > seen) return;
        if (c->lastFrameAt_ >= armedAt) {
            c->armResizeWatchdog();
            return;
        }
        TWDebugLog::log("keeper[" + c->id +
                        "]: RESIZE に RESIZED が 8s 返らず他フレームも無し → 出力半分死の疑い、切断して再アタッチ");
        improve::keeperResizeWatchdog(c->id);
        c->finishEOF();
    });
}

void KeeperClient::detach() { close(true); }

void KeeperClient::close(bool detachOnly) {
    if (closed_) return;
    writeControl(detachOnly ? kp::FrameType::detach : kp::FrameType::kill);
    closeSocket();
}

}  // namespace tarnwick
