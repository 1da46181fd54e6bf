#include "Tarnwick/Core/Codex/Client/CodexWebSocketConnection.h"

#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "TarnwickCodexProto/WebSocketFrameScanner.h"

namespace tarnwick {

namespace {

std::string base64(std::span<const std::uint8_t> bytes) {
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    if (std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t v = bytes[i] << 16;
        if (rest == 2)
            v |= bytes[i + 1] << 8;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += rest == 2 ? table[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            len = 2;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            len = 3;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > s.size())
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
            (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += len;
    }
    return true;
}

timeval toTimeval(double seconds) {
    timeval tv{};
    if (!(seconds > 0))
        return tv;
    double whole = std::floor(seconds);
    tv.tv_sec = static_cast<time_t>(whole);
    tv.tv_usec = static_cast<suseconds_t>(std::lround((seconds - whole) * 1e6));
    if (tv.tv_usec >= 1000000) {
        tv.tv_sec += 1;
        tv.tv_usec -= 1000000;
    }
    return tv;
}

}  // namespace

bool fillRandom(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

CodexWebSocketConnection::CodexWebSocketConnection(tarnwick::base::UniqueFd fd) : fd_(std::move(fd)) {}

std::unique_ptr<CodexWebSocketConnection> CodexWebSocketConnection::open(std::string_view unixPath,
                                                                         double timeoutSeconds,
                                                                         std::optional<uid_t> peerUid) {
    if (unixPath.empty() || unixPath.size() > maxPathBytes)
        return nullptr;
    tarnwick::base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return nullptr;
    timeval tv = toTimeval(timeoutSeconds);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, unixPath.data(), unixPath.size());
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return nullptr;
    // Whatever listens at the path gets our requests: it must be our own user's.
    ucred peer{};
    socklen_t peerLength = sizeof peer;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 || peer.uid != peerUid.value_or(::getuid()))
        return nullptr;
    auto connection = std::make_unique<CodexWebSocketConnection>(std::move(fd));
    if (!connection->handshake())
        return nullptr;
    return connection;
}

void CodexWebSocketConnection::setReadTimeout(double seconds) {
    timeval tv = toTimeval(seconds);
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

std::span<const std::uint8_t> CodexWebSocketConnection::pending() const {
    return std::span<const std::uint8_t>(buf_).subspan(bufStart_);
}

void CodexWebSocketConnection::consume(std::size_t count) {
    bufStart_ += count;
    if (bufStart_ == buf_.size()) {
        buf_.clear();
        bufStart_ = 0;
    } else if (bufStart_ >= readChunk && bufStart_ * 2 >= buf_.size()) {
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(bufStart_));
        bufStart_ = 0;
    }
}

bool CodexWebSocketConnection::fill() {
    std::uint8_t chunk[readChunk];
    ssize_t n;
    do {
        n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    buf_.insert(buf_.end(), chunk, chunk + n);
    return true;
}

bool CodexWebSocketConnection::handshake() {
    std::uint8_t nonce[16];
    if (!fillRandom(nonce))
        return false;
    std::string request = "GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: " +
                          base64(nonce) + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!writeAll(fd_.get(), std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size())))
        return false;
    std::optional<std::size_t> end;
    while (!(end = codexproto::WebSocketFrameScanner::findCRLFCRLF(std::span<const std::uint8_t>(buf_)))) {
        if (buf_.size() > maxHandshakeBytes)
            return false;
        if (!fill())
            return false;
    }
    std::string_view head(reinterpret_cast<const char*>(buf_.data()), *end);
    if (!validUtf8(head) || head.find(" 101 ") == std::string_view::npos)
        return false;
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(*end));
    return true;
}

std::vector<std::uint8_t> CodexWebSocketConnection::encodeTextFrame(std::string_view text, const std::uint8_t key[4]) {
    std::vector<std::uint8_t> frame;
    const std::uint64_t n = text.size();
    frame.reserve(text.size() + 14);
    frame.push_back(0x81);
    if (n <= 125) {
        frame.push_back(static_cast<std::uint8_t>(0x80 | n));
    } else if (n <= 65535) {
        frame.push_back(0xfe);
        frame.push_back(static_cast<std::uint8_t>(n >> 8));
        frame.push_back(static_cast<std::uint8_t>(n));
    } else {
        frame.push_back(0xff);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.push_back(static_cast<std::uint8_t>(n >> shift));
    }
    frame.insert(frame.end(), key, key + 4);
    for (std::size_t i = 0; i < text.size(); ++i)
        frame.push_back(static_cast<std::uint8_t>(text[i]) ^ key[i % 4]);
    return frame;
}

bool CodexWebSocketConnection::sendText(std::string_view text) {
    std::uint8_t key[4];
    if (!fillRandom(key))
        return false;
    return writeAll(fd_.get(), encodeTextFrame(text, key));
}

CodexWebSocketConnection::Peek CodexWebSocketConnection::peekFrame(std::span<const std::uint8_t> bytes) {
    Peek peek;
    if (bytes.size() < 2)
        return peek;
    Frame& f = peek.frame;
    f.fin = (bytes[0] & 0x80) != 0;
    f.opcode = bytes[0] & 0x0f;
    f.masked = (bytes[1] & 0x80) != 0;
    std::uint64_t length = bytes[1] & 0x7f;
    std::size_t header = 2;
    if (length == 126) {
        if (bytes.size() < 4)
            return peek;
        length = (std::uint64_t(bytes[2]) << 8) | bytes[3];
        header = 4;
    } else if (length == 127) {
        if (bytes.size() < 10)
            return peek;
        length = 0;
        for (int i = 2; i < 10; ++i)
            length = (length << 8) | bytes[i];
        header = 10;
        if (length >> 63) {
            peek.status = PeekStatus::broken;
            return peek;
        }
    }
    if (f.masked) {
        if (bytes.size() < header + 4)
            return peek;
        std::memcpy(f.key, bytes.data() + header, 4);
        header += 4;
    }
    f.payloadLength = length;
    f.headerLength = header;
    peek.status = PeekStatus::frame;
    return peek;
}

// Drops what has arrived of an over-large frame's payload; true when all of
// it is gone.
bool CodexWebSocketConnection::skipOversized() {
    auto take = std::min<std::uint64_t>(skipLeft_, pending().size());
    consume(static_cast<std::size_t>(take));
    skipLeft_ -= take;
    return skipLeft_ == 0;
}

std::optional<std::string> CodexWebSocketConnection::receiveText() {
    if (broken_)
        return std::nullopt;
    for (;;) {
        if (skipLeft_ > 0 && !skipOversized()) {
            if (!fill())
                return std::nullopt;
            continue;
        }
        Peek peek = peekFrame(pending());
        if (peek.status == PeekStatus::broken) {
            broken_ = true;
            return std::nullopt;
        }
        if (peek.status == PeekStatus::frame && peek.frame.payloadLength > maxMessageBytes) {
            // Never buffered: the payload is dropped as it streams in, and a
            // message it was part of is given up.
            consume(peek.frame.headerLength);
            skipLeft_ = peek.frame.payloadLength;
            if (peek.frame.opcode == 0 || peek.frame.opcode == 1) {
                fragment_.clear();
                fragmenting_ = false;
            }
            continue;
        }
        if (peek.status == PeekStatus::incomplete ||
            pending().size() - peek.frame.headerLength < peek.frame.payloadLength) {
            if (!fill())
                return std::nullopt;
            continue;
        }
        const Frame& f = peek.frame;
        auto bytes = pending().subspan(f.headerLength, static_cast<std::size_t>(f.payloadLength));
        std::string payload(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (f.masked)
            for (std::size_t i = 0; i < payload.size(); ++i)
                payload[i] = static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ f.key[i % 4]);
        consume(f.headerLength + bytes.size());
        switch (f.opcode) {
        case 1:
            if (f.fin) {
                fragmenting_ = false;
                fragment_.clear();
                if (!validUtf8(payload))
                    return std::nullopt;
                return payload;
            }
            fragment_ = std::move(payload);
            fragmenting_ = true;
            break;
        case 0:
            if (!fragmenting_)
                break;
            if (fragment_.size() + payload.size() > maxMessageBytes) {
                fragment_.clear();
                fragmenting_ = false;
                break;
            }
            fragment_ += payload;
            if (f.fin) {
                fragmenting_ = false;
                std::string text = std::move(fragment_);
                fragment_.clear();
                if (!validUtf8(text))
                    return std::nullopt;
                return text;
            }
            break;
        case 8:
            broken_ = true;  // the peer is done; nothing after it is read
            return std::nullopt;
        default:
            break;  // binary, ping, pong, reserved: dropped, pings unanswered
        }
    }
}

}  // namespace tarnwick
