// codex-proto-probe scan [--chunk N] FILE
//   Feeds FILE (one direction of a WebSocket connection, handshake first) to
//   the frame scanner, N bytes at a time, and prints each text message as a
//   JSON string, one per line, then "disabled" once the scanner gives up.
// codex-proto-probe bridge --thread ID
//   Plays the relay for one connection: forwards a plain client handshake,
//   binds ID, hands every line of standard input to the bridge as a message
//   from the app-server, runs the companion exchange (HARBORLIGHT_SOCKET),
//   and prints every text message the bridge sends towards the app-server,
//   one per line. Ends when standard input ends.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "TarnwickCodexProto/CodexHarborQuestions.h"
#include "TarnwickCodexProto/WebSocketFrameScanner.h"

using namespace tarnwick::codexproto;

namespace {

constexpr int exitUsage = 64;
constexpr int exitNoInput = 66;
// Captures and server lines of a test session; anything larger is a mistake.
constexpr std::size_t maxInputBytes = 256u << 20;

int usage() {
    std::fputs("usage: codex-proto-probe scan [--chunk N] FILE\n"
               "       codex-proto-probe bridge --thread ID\n",
               stderr);
    return exitUsage;
}

int scan(const std::vector<std::string_view>& args) {
    std::size_t chunk = 0;  // 0: the whole file at once
    std::string_view path;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--chunk" && i + 1 < args.size()) {
            std::string_view n = args[++i];
            auto [end, error] = std::from_chars(n.data(), n.data() + n.size(), chunk);
            if (error != std::errc() || end != n.data() + n.size() || chunk == 0) return usage();
        } else if (path.empty() && !args[i].starts_with("--")) {
            path = args[i];
        } else {
            return usage();
        }
    }
    if (path.empty()) return usage();
    std::ifstream file{std::string(path), std::ios::binary};
    if (!file) {
        std::fprintf(stderr, "codex-proto-probe: cannot read %.*s: %s\n", static_cast<int>(path.size()), path.data(),
                     std::strerror(errno));
        return exitNoInput;
    }
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() > maxInputBytes) {
        std::fputs("codex-proto-probe: file too large\n", stderr);
        return exitNoInput;
    }
    WebSocketFrameScanner scanner;
    bool reported = false;
    const std::size_t step = chunk ? chunk : std::max<std::size_t>(bytes.size(), 1);
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        for (const auto& message : scanner.feed(std::string_view(bytes).substr(at, step)))
            std::cout << nlohmann::json(message).dump() << '\n';
        if (scanner.disabled() && !reported) {
            std::cout << "disabled\n";
            reported = true;
        }
    }
    return 0;
}

int bridge(const std::vector<std::string_view>& args) {
    if (args.size() != 2 || args[0] != "--thread") return usage();
    const std::string thread(args[1]);
    WebSocketFrameScanner appServer;
    CodexHarborQuestions questions(std::nullopt, [&](std::string_view bytes) {
        // Called with the bridge's lock held, so lines never interleave.
        for (const auto& message : appServer.feed(bytes)) std::cout << message << '\n';
        std::cout.flush();
        return true;
    });
    constexpr std::string_view handshake =
        "GET /rpc HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!questions.forwardClient(handshake)) return 1;
    questions.bind(thread);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.size() > maxInputBytes) continue;
        questions.observeServer(line);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string_view command = args.front();
    args.erase(args.begin());
    if (command == "scan") return scan(args);
    if (command == "bridge") return bridge(args);
    return usage();
}
