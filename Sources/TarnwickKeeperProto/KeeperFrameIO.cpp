/*
 * Writes and reads frames on a descriptor: a type byte, a little-endian 32-bit payload length,
 * then the payload. Sending builds the whole frame in one buffer and either loops over partial
 * writes or hands it, with a descriptor attached, to a single sendmsg. Reading takes the header
 * first, has cutFrame judge it, and only then reads the payload, so no byte of the next frame is
 * consumed. Nothing is remembered between calls: after a failure the stream may stand in the
 * middle of a frame.
 */
#include "TarnwickKeeperProto/KeeperFrameIO.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tarnwick::keeperproto {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` may take more bytes, or the limit runs out.
bool waitWritable(int fd, std::chrono::milliseconds limit) {
    // Fixed once, so repeated interruptions by signals cannot stretch the wait.
    const auto deadline = Clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Zero milliseconds left still gets one poll that does not block.
        if (left.count() < 0) return false;
        pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r > 0) return true;  // POLLERR/POLLHUP too: the next write reports it
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

bool takeHeader(std::span<const std::uint8_t> header, FrameType& type, std::uint32_t& length) {
    auto cut = cutFrame(header);
    // A header whose payload has yet to be read yields needMore, which is normal here; only an
    // unknown type or an excessive length is refused.
    if (cut.status == FrameCut::Status::unknownType || cut.status == FrameCut::Status::oversize)
        return false;
    type = cut.type;
    length = cut.length;
    return true;
}

}  // namespace

Bytes KeeperFrameIO::frame(FrameType type, std::span<const std::uint8_t> payload) {
    Bytes out;
    out.reserve(payload.size() + frameHeaderSize);
    const auto length = static_cast<std::uint32_t>(payload.size());
    out.push_back(static_cast<std::uint8_t>(type));
    // Lowest byte first: a length of 300 goes out as 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(length >> shift));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The stall limit applies to each wait, not to the whole write, so a slow reader that keeps taking
// bytes is not cut off. On false, some bytes may already have been sent.
bool KeeperFrameIO::writeAll(int fd, std::span<const std::uint8_t> bytes,
                             std::chrono::milliseconds stallLimit) {
    std::size_t done = 0;
    bool socket = true;
    while (done < bytes.size()) {
        const void* at = bytes.data() + done;
        const std::size_t rest = bytes.size() - done;
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE, but send
        // works on sockets only.
        ssize_t n = socket ? ::send(fd, at, rest, MSG_NOSIGNAL) : ::write(fd, at, rest);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) return false;
        // Not a socket: the same bytes are tried again with write, which is then used for the
        // rest.
        if (errno == ENOTSOCK && socket) {
            socket = false;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitWritable(fd, stallLimit)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Succeeds only with the full count. End of stream or an error, including EAGAIN on a non-blocking
// descriptor, discards the bytes already read.
std::optional<Bytes> KeeperFrameIO::readExact(int fd, std::int64_t count) {
    if (count < 0) return std::nullopt;
    Bytes out(static_cast<std::size_t>(count));
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            return std::nullopt;
        }
    }
    return out;
}

std::optional<Frame> KeeperFrameIO::readFrame(int fd) {
    auto header = readExact(fd, frameHeaderSize);
    if (!header) return std::nullopt;
    Frame f;
    std::uint32_t length = 0;
    // Checked before the payload buffer is allocated, so a refused length costs no memory.
    if (!takeHeader(*header, f.type, length)) return std::nullopt;
    if (length == 0) return f;
    auto payload = readExact(fd, length);
    if (!payload) return std::nullopt;
    f.payload = std::move(*payload);
    return f;
}

bool KeeperFrameIO::sendFrame(int fd, FrameType type, std::span<const std::uint8_t> payload) {
    return writeAll(fd, frame(type, payload));
}

// The caller keeps passingFD; the receiver gets its own duplicate.
bool KeeperFrameIO::sendFrameWithFD(int fd, FrameType type, std::span<const std::uint8_t> payload,
                                    int passingFD) {
    Bytes bytes = frame(type, payload);
    iovec iov{.iov_base = bytes.data(), .iov_len = bytes.size()};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &passingFD, sizeof(int));
    ssize_t n;
    do {
        n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    // A short send counts as failure and is not resumed: the descriptor has already travelled with
    // the first part.
    return n >= 0 && static_cast<std::size_t>(n) == bytes.size();
}

std::optional<ReceivedFrame> KeeperFrameIO::readFrameWithFD(int fd) {
    std::uint8_t header[frameHeaderSize] = {};
    // Room for exactly one descriptor: the aligned space would fit two, so
    // the length offered is that of one, and a second is cut off (MSG_CTRUNC).
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int))] = {};
    // Only the header is asked for, since the descriptor arrives with the frame's first bytes; the
    // payload is read afterwards with plain reads.
    iovec iov{.iov_base = header, .iov_len = sizeof header};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = CMSG_LEN(sizeof(int));
    ssize_t n;
    do {
        // Close-on-exec is set as the descriptor is received, leaving no gap in which a spawned
        // child could inherit it.
        n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt;

    // Every descriptor that arrived is owned here at once, so each refusal
    // below closes them all.
    std::vector<tarnwick::base::UniqueFd> arrived;
    tarnwick::base::UniqueFd passed;
    // Noted but not acted on yet: descriptors that did arrive must first be collected below, or
    // they would leak.
    bool refuse = (msg.msg_flags & MSG_CTRUNC) != 0;
    if (msg.msg_controllen >= sizeof(cmsghdr)) {
        bool first = true;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c), first = false) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            if (c->cmsg_len < CMSG_LEN(0)) break;
            // Where CMSG_LEN(0) is 16, a cmsg_len of 20 gives one descriptor and 24 gives two.
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int value;
                std::memcpy(&value, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                if (value >= 0) arrived.emplace_back(value);
            }
            // A descriptor is accepted only alone and in the first control message.
            if (!first || c->cmsg_len > CMSG_LEN(sizeof(int))) refuse = true;
            else if (count == 1 && !arrived.empty()) passed = std::move(arrived.back());
        }
    }
    if (refuse) return std::nullopt;

    std::size_t got = static_cast<std::size_t>(n);
    // recvmsg may return part of the header; if 2 bytes came, the remainder is placed from offset
    // 2.
    if (got < frameHeaderSize) {
        auto rest = readExact(fd, static_cast<std::int64_t>(frameHeaderSize - got));
        if (!rest) return std::nullopt;
        std::memcpy(header + got, rest->data(), rest->size());
    }
    ReceivedFrame f;
    std::uint32_t length = 0;
    if (!takeHeader(header, f.type, length)) return std::nullopt;
    if (length > 0) {
        auto payload = readExact(fd, length);
        if (!payload) return std::nullopt;
        f.payload = std::move(*payload);
    }
    // Handed over only with a complete frame; every earlier return closes it. Stays empty when the
    // sender attached none.
    f.fd = std::move(passed);
    return f;
}

bool KeeperFrameIO::peerIsSameUID(int fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    // The kernel supplies these credentials, recorded when the connection was made, so the peer
    // cannot choose them.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
        return false;
    // A socket without a peer reports pid 0 and the overflow uid; never a match.
    return cred.pid > 0 && cred.uid == ::getuid();
}

bool KeeperFrameIO::isTransientWriteErrno(int error) {
    // EINTR does not count as transient here; the senders above retry it themselves.
    return error == EAGAIN || error == ENOBUFS;
}

}  // namespace tarnwick::keeperproto
