#pragma once
// A fake keeper over a socket pair for the application's keeper client, and a
// recorder that turns the client's callbacks into trace lines.

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include "Tarnwick/Core/Keeper/KeeperClient.h"
#include "TarnwickBase/UniqueFd.h"
#include "TarnwickKeeperProto/KeeperFrameIO.h"
#include "TarnwickKeeperProto/KeeperMessages.h"

namespace keepertest {

namespace kp = tarnwick::keeperproto;
using tarnwick::KeeperClient;
using tarnwick::base::UniqueFd;
using namespace std::chrono_literals;

inline std::vector<std::uint8_t> frame(kp::FrameType type, std::string_view payload = {}) {
    return kp::KeeperFrameIO::frame(type, {reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
}

inline std::vector<std::uint8_t> output(std::size_t n, char fill = 'x') {
    return frame(kp::FrameType::output, std::string(n, fill));
}

template <typename Record>
std::vector<std::uint8_t> record(kp::FrameType type, const Record& r) {
    return frame(type, kp::encodeRecord(r).value());
}

inline std::vector<std::uint8_t> resized(std::uint16_t cols, std::uint16_t rows) {
    return record(kp::FrameType::resized, kp::Size{.cols = cols, .rows = rows});
}

inline std::vector<std::uint8_t> join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline int openFdCount() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

// Runs the event loop until `done` holds or the time runs out. The default
// only bounds a failing wait, so it is generous for a loaded machine.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// The keeper's end of a socket pair; the application's end is `app`.
struct FakeKeeper {
    UniqueFd keeper;
    UniqueFd app;

    FakeKeeper() {
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        keeper.reset(pair[0]);
        app.reset(pair[1]);
    }

    // HELLO with a descriptor (a pipe end standing in for the pty master).
    bool hello(const kp::Hello& h, bool withFD = true) {
        const auto payload = kp::encodeRecord(h).value();
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(payload.data()),
                                                  payload.size());
        if (!withFD) return kp::KeeperFrameIO::sendFrame(keeper.get(), kp::FrameType::hello, bytes);
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return false;
        const bool ok = kp::KeeperFrameIO::sendFrameWithFD(keeper.get(), kp::FrameType::hello, bytes, p[0]);
        ::close(p[0]);
        ::close(p[1]);
        return ok;
    }

    bool send(const std::vector<std::uint8_t>& bytes) { return kp::KeeperFrameIO::writeAll(keeper.get(), bytes); }

    // A handshaken client; state mode when `stateVersion` is 1.
    std::shared_ptr<KeeperClient> client(std::optional<std::int64_t> stateVersion = std::nullopt,
                                         std::optional<std::uint64_t> produced = 0) {
        kp::Hello h{.terminalStateVersion = stateVersion, .pid = 4242, .alive = true, .produced = produced};
        if (!hello(h)) return nullptr;
        return KeeperClient::handshake(app, "0123456789abcdef", false, 500ms);
    }
};

// The client's callbacks as trace lines: "output N", "replayEnd", "state N",
// "resized CxR", "exited CODE" or "exited nil".
struct Recorder {
    std::vector<std::string> trace;
    bool acceptState = true;

    void bind(KeeperClient& c) {
        c.onOutput = [this](std::span<const std::uint8_t> b) { trace.push_back("output " + std::to_string(b.size())); };
        c.onReplayEnd = [this] { trace.push_back("replayEnd"); };
        c.onExited = [this](std::optional<std::int32_t> code) {
            trace.push_back("exited " + (code ? std::to_string(*code) : std::string("nil")));
        };
        c.onTerminalState = [this](const std::vector<std::uint8_t>& s) {
            trace.push_back("state " + std::to_string(s.size()));
            return acceptState;
        };
        c.onResize = [this](const kp::Size& s) {
            trace.push_back("resized " + std::to_string(s.cols) + "x" + std::to_string(s.rows));
        };
    }
};

}  // namespace keepertest
