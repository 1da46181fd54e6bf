#pragma once
// A scripted WebSocket server on a unix socket for the client tests: each
// connection is handed to the test's handler on the server's thread, which
// writes exactly the bytes the case needs.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tarnwick::test {

// An unmasked server frame (or masked with a fixed key).
std::string serverFrame(std::uint8_t opcode, bool fin, std::string_view payload, bool masked = false);
// A text frame with an explicit 64-bit length field and no payload.
std::string frameHeader64(std::uint8_t opcode, std::uint64_t length);

class FakePeer {
public:
    explicit FakePeer(int fd) : fd_(fd) {}
    static constexpr std::string_view upgradeReply =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";

    // Reads the request head and answers `reply` (+ `extra` in the same write).
    bool handshake(std::string_view reply = upgradeReply, std::string_view extra = {});
    // One client frame, unmasked; nothing when the client went away.
    std::optional<std::string> readText();
    // The raw bytes of the next client frame (header included).
    std::optional<std::string> readFrameBytes();
    void write(std::string_view bytes, bool byteByByte = false);
    void sendText(std::string_view text) { write(serverFrame(1, true, text)); }
    // Waits until the client closes (or a read fails).
    void waitForClose();
    const std::string& requestHead() const { return head_; }

private:
    bool fill();
    int fd_;
    std::string pending_;
    std::string head_;
};

class FakeWebSocketServer {
public:
    using Handler = std::function<void(FakePeer&)>;
    FakeWebSocketServer(std::string path, Handler handler);
    ~FakeWebSocketServer();
    const std::string& path() const { return path_; }
    int connections() const { return connections_.load(); }

private:
    std::string path_;
    Handler handler_;
    int listenFd_ = -1;
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace tarnwick::test
