#include "TarnwickKeeperProto/KeeperFrameIO.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "Support/TempFolder.h"
#include "TarnwickKeeperProto/PrivateSocket.h"
#include "TestSupport.h"

using namespace tarnwick::keeperproto;
using tarnwick::base::UniqueFd;
using prototest::openFds;
using prototest::socketPair;

namespace {

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes header(std::uint8_t type, std::uint32_t length) {
    return {type, std::uint8_t(length), std::uint8_t(length >> 8), std::uint8_t(length >> 16),
            std::uint8_t(length >> 24)};
}

// Writes from another thread so a reader can take frames larger than the
// socket buffer; then closes the write side.
class Feeder {
public:
    Feeder(int fd, Bytes bytes)
        : thread_([fd, bytes = std::move(bytes)] {
              KeeperFrameIO::writeAll(fd, bytes, std::chrono::milliseconds(2000));
              ::shutdown(fd, SHUT_WR);
          }) {}
    ~Feeder() { thread_.join(); }

private:
    std::thread thread_;
};

bool sendWithFds(int fd, const Bytes& bytes, std::initializer_list<int> fds) {
    iovec iov{.iov_base = const_cast<std::uint8_t*>(bytes.data()), .iov_len = bytes.size()};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(c), fds.begin(), sizeof(int) * fds.size());
    return ::sendmsg(fd, &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Both read paths answer the same for frames without descriptors.
std::optional<Frame> readWith(bool withFd, int fd) {
    if (!withFd) return KeeperFrameIO::readFrame(fd);
    auto f = KeeperFrameIO::readFrameWithFD(fd);
    if (!f) return std::nullopt;
    EXPECT_FALSE(f->fd.valid());
    return Frame{f->type, std::move(f->payload)};
}

double threadCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace

TEST(KeeperFrame, HeaderIsTypeThenLittleEndianLength) {
    struct Case {
        const char* name;
        FrameType type;
        Bytes payload;
        Bytes head;
    } cases[] = {
        {"empty replayEnd", FrameType::replayEnd, {}, {0x03, 0, 0, 0, 0}},
        {"300-byte output", FrameType::output, Bytes(300, 'x'), {0x02, 0x2C, 0x01, 0, 0}},
        {"largest payload", FrameType::stateChunk, Bytes(0x100000, 1), {0x05, 0, 0, 0x10, 0}},
        {"json spawn", FrameType::spawn, text("{}"), {0x13, 2, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes f = KeeperFrameIO::frame(c.type, c.payload);
        EXPECT_EQ(f, concat(c.head, c.payload));
    }
}

TEST(KeeperFrameType, OnlyTheTwelveTableBytesAreFrameTypes) {
    const std::set<int> known = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x12, 0x13, 0x14};
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        auto type = frameTypeFromByte(std::uint8_t(b));
        ASSERT_EQ(type.has_value(), known.count(b) == 1);
        if (type) {
            EXPECT_EQ(static_cast<int>(*type), b);
        }
    }
}

TEST(KeeperFrameIO, ReadersTakeWholeFramesAndRefuseBadHeaders) {
    const Bytes marker = text("NEXT");
    struct Case {
        const char* name;
        Bytes stream;
        std::optional<Frame> expected;
        Bytes leftUnread;  // what the reader must not have consumed
    } cases[] = {
        {"empty payload reads nothing more", concat(header(0x03, 0), marker), Frame{FrameType::replayEnd, {}}, marker},
        {"payload", concat(concat(header(0x02, 3), text("abc")), marker), Frame{FrameType::output, text("abc")}, marker},
        {"exactly 1 MiB", concat(header(0x05, 0x100000), Bytes(0x100000, 7)),
         Frame{FrameType::stateChunk, Bytes(0x100000, 7)}, {}},
        {"1 MiB + 1 leaves payload unread", concat(header(0x02, 0x100001), marker), std::nullopt, marker},
        {"type 0x00", concat(header(0x00, 0), marker), std::nullopt, marker},
        {"type 0x08", concat(header(0x08, 0), marker), std::nullopt, marker},
        {"type 0x0F", concat(header(0x0F, 0), marker), std::nullopt, marker},
        {"type 0x15", concat(header(0x15, 0), marker), std::nullopt, marker},
        {"type 0xFF", concat(header(0xFF, 0), marker), std::nullopt, marker},
        {"end of stream", {}, std::nullopt, {}},
        {"end of stream in header", {0x02, 0x05, 0x00}, std::nullopt, {}},
        {"end of stream in payload", concat(header(0x02, 10), text("abcd")), std::nullopt, {}},
    };
    for (bool withFd : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withFd ? " (readFrameWithFD)" : " (readFrame)"));
            auto pair = socketPair();
            std::optional<Frame> got;
            {
                Feeder feeder(pair.a.get(), c.stream);
                got = readWith(withFd, pair.b.get());
                if (!c.expected && c.leftUnread.empty()) continue;
                auto rest = KeeperFrameIO::readExact(pair.b.get(), std::int64_t(c.leftUnread.size()));
                ASSERT_TRUE(rest);
                EXPECT_EQ(*rest, c.leftUnread);
            }
            ASSERT_EQ(got.has_value(), c.expected.has_value());
            if (got) {
                EXPECT_EQ(got->type, c.expected->type);
                EXPECT_EQ(got->payload, c.expected->payload);
            }
        }
    }
}

TEST(KeeperFrameIO, ReadFrameCompletesAFrameSplitAtEveryByte) {
    const Bytes frame = KeeperFrameIO::frame(FrameType::resize, text("{\"cols\":80}"));
    for (std::size_t split = 1; split < frame.size(); ++split) {
        SCOPED_TRACE(split);
        auto pair = socketPair();
        std::thread writer([&] {
            ASSERT_TRUE(KeeperFrameIO::writeAll(pair.a.get(), std::span(frame).first(split)));
            // Give the reader the chance to see the first part on its own.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ASSERT_TRUE(KeeperFrameIO::writeAll(pair.a.get(), std::span(frame).subspan(split)));
        });
        auto got = KeeperFrameIO::readFrame(pair.b.get());
        writer.join();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->type, FrameType::resize);
        EXPECT_EQ(got->payload, text("{\"cols\":80}"));
    }
}

TEST(KeeperFrameIO, DescriptorArrivingWithTheFirstBytesStaysWithTheFrame) {
    const Bytes frame = KeeperFrameIO::frame(FrameType::hello, text("{\"v\":1}"));
    for (std::size_t split = 1; split < frame.size(); ++split) {
        SCOPED_TRACE(split);
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        UniqueFd pipeRead(pipeFds[0]), pipeWrite(pipeFds[1]);
        auto pair = socketPair();
        // The kernel ends a read at the bytes that carry descriptors, so the
        // reader sees the first part alone.
        ASSERT_TRUE(sendWithFds(pair.a.get(), Bytes(frame.begin(), frame.begin() + split), {pipeWrite.get()}));
        ASSERT_TRUE(KeeperFrameIO::writeAll(pair.a.get(), std::span(frame).subspan(split)));

        auto got = KeeperFrameIO::readFrameWithFD(pair.b.get());
        ASSERT_TRUE(got);
        EXPECT_EQ(got->type, FrameType::hello);
        EXPECT_EQ(got->payload, text("{\"v\":1}"));
        ASSERT_TRUE(got->fd.valid());
        EXPECT_EQ(::fcntl(got->fd.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        // It is the same pipe: bytes written through it come out of the read end.
        ASSERT_EQ(::write(got->fd.get(), "k", 1), 1);
        char c = 0;
        ASSERT_EQ(::read(pipeRead.get(), &c, 1), 1);
        EXPECT_EQ(c, 'k');
    }
}

TEST(KeeperFrameIO, SendFrameWithFDPassesTheDescriptorAndKeepsItsOwn) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    UniqueFd pipeRead(pipeFds[0]), pipeWrite(pipeFds[1]);
    auto pair = socketPair();
    ASSERT_TRUE(KeeperFrameIO::sendFrameWithFD(pair.a.get(), FrameType::hello, text("{}"), pipeWrite.get()));
    EXPECT_NE(::fcntl(pipeWrite.get(), F_GETFD), -1);
    auto got = KeeperFrameIO::readFrameWithFD(pair.b.get());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->type, FrameType::hello);
    ASSERT_TRUE(got->fd.valid());
    EXPECT_NE(got->fd.get(), pipeWrite.get());
    struct stat mine{}, theirs{};
    ASSERT_EQ(::fstat(pipeWrite.get(), &mine), 0);
    ASSERT_EQ(::fstat(got->fd.get(), &theirs), 0);
    EXPECT_EQ(mine.st_ino, theirs.st_ino);
}

TEST(KeeperFrameIO, RefusedFramesCloseEveryReceivedDescriptor) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    UniqueFd p0(pipeFds[0]), p1(pipeFds[1]);
    struct Case {
        const char* name;
        Bytes withFds;  // sent together with the descriptors
        std::vector<int> fds;
        Bytes after;  // sent afterwards, then end of stream
    } cases[] = {
        {"unknown type", header(0x08, 0), {p0.get()}, {}},
        {"oversize", header(0x01, 0x100001), {p0.get()}, {}},
        {"end of stream in header", {0x01, 0x02}, {p0.get()}, {}},
        {"end of stream in payload", header(0x01, 8), {p0.get()}, text("abc")},
        {"two descriptors (control data cut off)", KeeperFrameIO::frame(FrameType::hello, text("{}")),
         {p0.get(), p1.get()}, {}},
        {"three descriptors", KeeperFrameIO::frame(FrameType::hello, text("{}")), {p0.get(), p1.get(), p0.get()}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pair = socketPair();
        const auto before = openFds();
        iovec iov{.iov_base = const_cast<std::uint8_t*>(c.withFds.data()), .iov_len = c.withFds.size()};
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int) * 3)] = {};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * c.fds.size());
        cmsghdr* cm = CMSG_FIRSTHDR(&msg);
        cm->cmsg_level = SOL_SOCKET;
        cm->cmsg_type = SCM_RIGHTS;
        cm->cmsg_len = CMSG_LEN(sizeof(int) * c.fds.size());
        std::memcpy(CMSG_DATA(cm), c.fds.data(), sizeof(int) * c.fds.size());
        ASSERT_EQ(::sendmsg(pair.a.get(), &msg, 0), ssize_t(c.withFds.size()));
        if (!c.after.empty()) {
            ASSERT_TRUE(KeeperFrameIO::writeAll(pair.a.get(), c.after));
        }
        ::shutdown(pair.a.get(), SHUT_WR);

        EXPECT_FALSE(KeeperFrameIO::readFrameWithFD(pair.b.get()));
        EXPECT_EQ(openFds(), before);
    }
}

TEST(KeeperFrameIO, SendFrameWithFDReportsAShortSend) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    UniqueFd p0(pipeFds[0]), p1(pipeFds[1]);
    auto pair = socketPair();
    int small = 4096;
    ASSERT_EQ(::setsockopt(pair.a.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_EQ(::fcntl(pair.a.get(), F_SETFL, O_NONBLOCK), 0);
    EXPECT_FALSE(KeeperFrameIO::sendFrameWithFD(pair.a.get(), FrameType::hello, Bytes(0x100000, 'h'), p1.get()));
    EXPECT_NE(::fcntl(p1.get(), F_GETFD), -1);
}

TEST(KeeperFrameIO, EmptyWritesAndReadsMakeNoSystemCall) {
    // -1 would fail any system call.
    EXPECT_TRUE(KeeperFrameIO::writeAll(-1, {}));
    auto empty = KeeperFrameIO::readExact(-1, 0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_FALSE(KeeperFrameIO::readExact(-1, 1));
    EXPECT_FALSE(KeeperFrameIO::readExact(-1, -1));
}

// A full non-blocking socket used to be retried at once, burning a CPU for as
// long as the peer did not read.
TEST(KeeperFrameIO, WriteAllWaitsForAFullSocketWithoutSpinning) {
    auto pair = socketPair();
    ASSERT_EQ(::fcntl(pair.a.get(), F_SETFL, O_NONBLOCK), 0);
    Bytes big(4 << 20);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = std::uint8_t(i * 131);
    Bytes received;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto all = KeeperFrameIO::readExact(pair.b.get(), std::int64_t(big.size()));
        if (all) received = std::move(*all);
    });
    double cpu0 = threadCpuSeconds();
    bool ok = KeeperFrameIO::writeAll(pair.a.get(), big);
    double cpu = threadCpuSeconds() - cpu0;
    reader.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(received, big);
    EXPECT_LT(cpu, 0.15) << "writer spun while the socket was full";
}

TEST(KeeperFrameIO, WriteAllGivesUpOnAPeerThatStopsReading) {
    auto pair = socketPair();
    ASSERT_EQ(::fcntl(pair.a.get(), F_SETFL, O_NONBLOCK), 0);
    EXPECT_FALSE(KeeperFrameIO::writeAll(pair.a.get(), Bytes(4 << 20), std::chrono::milliseconds(100)));
}

TEST(KeeperFrameIO, WriteAllToAClosedPeerFailsWithoutSIGPIPE) {
    auto old = ::signal(SIGPIPE, SIG_DFL);
    auto pair = socketPair();
    pair.b.reset();
    EXPECT_FALSE(KeeperFrameIO::writeAll(pair.a.get(), text("lost")));
    EXPECT_FALSE(KeeperFrameIO::sendFrame(pair.a.get(), FrameType::kill, {}));
    EXPECT_FALSE(KeeperFrameIO::sendFrameWithFD(pair.a.get(), FrameType::hello, {}, 0));
    ::signal(SIGPIPE, old);
}

TEST(KeeperFrameIO, WriteAllWritesToPipesToo) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    UniqueFd r(pipeFds[0]), w(pipeFds[1]);
    ASSERT_TRUE(KeeperFrameIO::sendFrame(w.get(), FrameType::detach, {}));
    auto got = KeeperFrameIO::readFrame(r.get());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->type, FrameType::detach);
}

TEST(KeeperFrameIO, SendJSONCarriesTheEncodedRecord) {
    auto pair = socketPair();
    ASSERT_TRUE(KeeperFrameIO::sendJSON(pair.a.get(), FrameType::exited, Exited{.code = 127}));
    auto got = KeeperFrameIO::readFrame(pair.b.get());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->type, FrameType::exited);
    EXPECT_EQ(got->payload, text("{\"code\":127}"));
    // A program name that is not UTF-8 arrives as it was.
    Spawn bytes{.exe = "\xff\xfe"};
    ASSERT_TRUE(KeeperFrameIO::sendJSON(pair.a.get(), FrameType::spawn, bytes));
    got = KeeperFrameIO::readFrame(pair.b.get());
    ASSERT_TRUE(got);
    auto spawn = decodeRecord<Spawn>(got->payload);
    ASSERT_TRUE(spawn);
    EXPECT_EQ(spawn->exe, bytes.exe);
}

TEST(KeeperFrameIO, PeerUIDCheck) {
    auto pair = socketPair();
    EXPECT_TRUE(KeeperFrameIO::peerIsSameUID(pair.a.get()));

    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    UniqueFd r(pipeFds[0]), w(pipeFds[1]);
    EXPECT_FALSE(KeeperFrameIO::peerIsSameUID(r.get()));

    UniqueFd unconnected(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_FALSE(KeeperFrameIO::peerIsSameUID(unconnected.get()));
}

TEST(KeeperFrameIO, PeerOfAnotherUserIsRefused) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    tarnwick::test::TempFolder dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
    const std::string path = dir.path() + "/peer.sock";
    auto listener = bindPrivateListener(path, 1);
    ASSERT_TRUE(listener) << listener.error().detail;
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        auto fd = connectLocalSocket(path);
        if (!fd) ::_exit(3);
        char c;
        [[maybe_unused]] auto n = ::read(fd->get(), &c, 1);
        ::_exit(0);
    }
    UniqueFd accepted(::accept4(listener->get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted.valid());
    EXPECT_FALSE(KeeperFrameIO::peerIsSameUID(accepted.get()));
    accepted.reset();
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(KeeperFrameIO, TransientWriteErrnos) {
    struct Case {
        int error;
        bool transient;
    } cases[] = {{EAGAIN, true}, {ENOBUFS, true}, {EPIPE, false}, {EINTR, false}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(KeeperFrameIO::isTransientWriteErrno(c.error), c.transient);
    }
}

TEST(KeeperFrameCut, CutsFramesOutOfABuffer) {
    using S = FrameCut::Status;
    const Bytes two = concat(KeeperFrameIO::frame(FrameType::output, text("ab")), header(0x11, 0));
    struct Case {
        const char* name;
        Bytes buffer;
        S status;
        std::size_t consumed;
        Bytes payload;
    } cases[] = {
        {"empty", {}, S::needMore, 0, {}},
        {"part of a header", {0x02, 0x01, 0x00, 0x00}, S::needMore, 0, {}},
        {"header without its payload", header(0x02, 3), S::needMore, 0, {}},
        {"1 MiB announced, not all here", concat(header(0x05, 0x100000), Bytes(10)), S::needMore, 0, {}},
        {"first of two frames", two, S::frame, 7, text("ab")},
        {"empty frame", header(0x11, 0), S::frame, 5, {}},
        {"unknown type", header(0x15, 0), S::unknownType, 0, {}},
        {"oversize", header(0x02, 0x100001), S::oversize, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cut = cutFrame(c.buffer);
        EXPECT_EQ(cut.status, c.status);
        EXPECT_EQ(cut.consumed, c.consumed);
        EXPECT_EQ(Bytes(cut.payload.begin(), cut.payload.end()), c.payload);
    }
}
