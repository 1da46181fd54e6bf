/*
 * Builds WebSocket frames by hand and plays the server's side of a connection. Incoming bytes
 * collect in one buffer per peer, from which the handshake takes the request head and the frame
 * readers take whole frames, leaving any surplus for the next call. The server accepts connections
 * on a single thread and runs the handler for each in turn, so a handler that does not return
 * holds up later clients as well as the destructor.
 */
#include "FakeWebSocketServer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tarnwick::test {

// Uses the shortest length form that fits, with the length in big-endian order: 300 bytes give the
// code 126 followed by 0x01 0x2c.
std::string serverFrame(std::uint8_t opcode, bool fin, std::string_view payload, bool masked) {
    std::string out;
    out += static_cast<char>((fin ? 0x80 : 0) | opcode);
    const std::uint64_t n = payload.size();
    const char maskBit = masked ? static_cast<char>(0x80) : 0;
    if (n <= 125) {
        out += static_cast<char>(maskBit | static_cast<char>(n));
    } else if (n <= 65535) {
        out += static_cast<char>(maskBit | 126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n);
    } else {
        out += static_cast<char>(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out += static_cast<char>(n >> shift);
    }
    static constexpr char key[4] = {0x11, 0x22, 0x33, 0x44};
    if (masked)
        out.append(key, 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        out += masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
    return out;
}

// The length is written as given, with no payload behind it, so a test can announce sizes that
// could never be sent.
std::string frameHeader64(std::uint8_t opcode, std::uint64_t length) {
    std::string out;
    out += static_cast<char>(0x80 | opcode);
    out += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8)
        out += static_cast<char>(length >> shift);
    return out;
}

// Appends whatever one read gives, which may be part of a frame or several at once. End of stream
// and a read error both return false.
bool FakePeer::fill() {
    char chunk[65536];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0)
        return false;
    pending_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

bool FakePeer::handshake(std::string_view reply, std::string_view extra) {
    std::size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
        if (!fill())
            return false;
    head_ = pending_.substr(0, end + 4);
    // Bytes behind the blank line stay in the buffer, as they may already belong to the first
    // frame.
    pending_.erase(0, end + 4);
    // Joined into one write, so that a first frame can reach the client in the same read as the
    // reply.
    write(std::string(reply) + std::string(extra));
    return true;
}

std::optional<std::string> FakePeer::readFrameBytes() {
    for (;;) {
        if (pending_.size() >= 2) {
            auto b1 = static_cast<std::uint8_t>(pending_[1]);
            std::uint64_t len = b1 & 0x7f;
            std::size_t header = 2;
            // Stays false while the extended length field is still incomplete; the frame size must
            // not be computed from the bare code 126 or 127.
            bool ok = true;
            if (len == 126) {
                ok = pending_.size() >= 4;
                if (ok)
                    len = (std::uint64_t(static_cast<std::uint8_t>(pending_[2])) << 8) |
                          static_cast<std::uint8_t>(pending_[3]);
                header = 4;
            } else if (len == 127) {
                ok = pending_.size() >= 10;
                if (ok) {
                    len = 0;
                    for (int i = 2; i < 10; ++i)
                        len = (len << 8) | static_cast<std::uint8_t>(pending_[i]);
                }
                header = 10;
            }
            if (b1 & 0x80)
                header += 4;
            // A masked frame with 5 bytes of text needs 2 + 4 + 5 = 11 bytes; with fewer, more are
            // read and the header is parsed again from the start.
            if (ok && pending_.size() >= header + len) {
                std::string frame = pending_.substr(0, header + len);
                pending_.erase(0, header + len);
                return frame;
            }
        }
        if (!fill())
            return std::nullopt;
    }
}

std::optional<std::string> FakePeer::readText() {
    auto frame = readFrameBytes();
    if (!frame)
        return std::nullopt;
    auto b1 = static_cast<std::uint8_t>((*frame)[1]);
    // Works out the header size again from the length code, without the mask key, which is skipped
    // separately below.
    std::size_t header = (b1 & 0x7f) == 126 ? 4 : (b1 & 0x7f) == 127 ? 10 : 2;
    std::string payload;
    if (b1 & 0x80) {
        const char* key = frame->data() + header;
        for (std::size_t i = header + 4; i < frame->size(); ++i)
            payload += static_cast<char>((*frame)[i] ^ key[(i - header - 4) % 4]);
    } else {
        payload = frame->substr(header);
    }
    return payload;
}

void FakePeer::write(std::string_view bytes, bool byteByByte) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::size_t step = byteByByte ? 1 : bytes.size() - done;
        // Without MSG_NOSIGNAL, writing to a client that has already closed would raise SIGPIPE
        // and end the whole test process. A send may also take only part of the bytes, hence the
        // loop.
        ssize_t n = ::send(fd_, bytes.data() + done, step, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

void FakePeer::waitForClose() {
    while (fill()) {
    }
}

FakeWebSocketServer::FakeWebSocketServer(std::string path, Handler handler)
    : path_(std::move(path)), handler_(std::move(handler)) {
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    ::unlink(path_.c_str());
    // A server that cannot listen stops the test program at once, before a client can fail for a
    // misleading reason.
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 8) != 0)
        std::abort();
    thread_ = std::thread([this] {
        for (;;) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            ++connections_;
            FakePeer peer(fd);
            handler_(peer);
            ::close(fd);
        }
    });
}

// The shutdown makes the blocked accept fail, which ends the thread's loop. The descriptor is
// closed only after the join, so its number cannot be reused while the thread still accepts on it.
FakeWebSocketServer::~FakeWebSocketServer() {
    ::shutdown(listenFd_, SHUT_RDWR);
    thread_.join();
    ::close(listenFd_);
    ::unlink(path_.c_str());
}

}  // namespace tarnwick::test
