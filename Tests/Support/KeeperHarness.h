#pragma once
// The application's side of the keeper, for end-to-end tests: starts the
// daemon with descriptor 3, speaks frames to it, and cleans up after itself.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Support/TempFolder.h"
#include "TarnwickBase/UniqueFd.h"
#include "TarnwickKeeper/KeeperSession.h"
#include "TarnwickKeeperProto/KeeperFrameIO.h"
#include "TarnwickKeeperProto/KeeperMessages.h"

namespace keepertest {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;
namespace kp = tarnwick::keeperproto;

// A sessions folder below a fresh /tmp folder whose name passes the
// isolated-test-root rule; removed with everything in it.
class TempSessions {
public:
    const std::string& root() const { return root_.path(); }
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& id, const char* suffix) const { return dir_ + "/" + id + suffix; }

private:
    tarnwick::test::TempFolder root_;
    std::string dir_ = root_ / "s";
};

kp::Spawn shellSpawn(const std::string& script);

// One frame-speaking connection (embryo or attach).
class Connection {
public:
    explicit Connection(tarnwick::base::UniqueFd fd) : fd_(std::move(fd)) {}
    int fd() const { return fd_.get(); }
    void close() { fd_.reset(); }

    bool send(kp::FrameType type, const std::string& payload = {});
    bool sendRaw(const std::vector<std::uint8_t>& bytes);
    template <typename Record>
    bool sendRecord(kp::FrameType type, const Record& record) {
        auto json = kp::encodeRecord(record);
        return json && send(type, json.value());
    }

    // HELLO with its descriptor; nothing when another frame or none came.
    struct HelloFrame {
        kp::Hello hello;
        tarnwick::base::UniqueFd master;
    };
    std::optional<HelloFrame> readHello(Millis timeout = 30s);  // a keeper starting on a busy machine
    // The next frame, from a buffer filled by bulk reads.
    std::optional<kp::Frame> next(Millis timeout = 10s);
    // True when the peer closed the connection before sending any further byte.
    bool closedWithoutFrame(Millis timeout = 5s);
    // True when the peer closed the connection; frames still coming are skipped.
    bool waitClosed(Millis timeout = 5s);

private:
    tarnwick::base::UniqueFd fd_;
    std::vector<std::uint8_t> buf_;
};

// What a client gathered from a stream of frames.
struct Received {
    std::string output;        // OUTPUT payloads joined
    std::string state;         // STATE_CHUNK payloads joined: one checkpoint container
    // One entry per frame other than OUTPUT and STATE_CHUNK: "replayEnd", "exited 129", "resized", ...
    std::vector<std::string> trace;
    struct Resized {
        kp::Size size;
        std::size_t outputBefore = 0;  // OUTPUT bytes received before it
    };
    std::vector<Resized> resized;
    bool timedOut = false;
};
// Reads frames until `done` says so or the time runs out.
template <typename Done>
Received receive(Connection& c, Done done, Millis timeout = 20s);

class KeeperProcess {
public:
    // Starts the daemon with `args`; `appEnd`, when given, receives the
    // application's end of the socket pair handed over as descriptor 3.
    static std::optional<KeeperProcess> launch(const std::vector<std::string>& args,
                                               tarnwick::base::UniqueFd* appEnd);
    // Starts a session in `sessions` and sends SPAWN.
    static std::optional<KeeperProcess> start(const TempSessions& sessions, const std::string& id,
                                              const kp::Spawn& spawn, std::optional<Connection>& embryo,
                                              std::vector<std::string> extraArgs = {});
    KeeperProcess(KeeperProcess&& other) noexcept;
    KeeperProcess& operator=(KeeperProcess&&) = delete;
    ~KeeperProcess();

    pid_t pid() const { return pid_; }
    // The exit status once the process ended within `timeout`.
    std::optional<int> waitExit(Millis timeout = 15s);

private:
    explicit KeeperProcess(pid_t pid) : pid_(pid) {}
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

std::optional<Connection> attach(const std::string& sockPath, const kp::Attach& request);
// The terminal-state client: an ATTACH asking for terminal-state transfer.
std::optional<Connection> attachState(const std::string& sockPath);
// RESIZE to cols x rows with the given generation.
bool sendResize(Connection& c, std::uint16_t cols, std::uint16_t rows, std::optional<std::uint64_t> generation = {});
std::string readFile(const std::string& path);
bool waitFor(const auto& condition, Millis timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ::usleep(20000);
    }
    return true;
}
bool exists(const std::string& path);
// A pidfd for `pid` while it is a child of `parent` (or its zombie), else
// none. The keeper's child is not ours to reap: once the keeper collected it
// its bare id is free, and with ids wrapping at 32768 on a busy machine a
// signal sent to it later hit whatever process had the id by then.
tarnwick::base::UniqueFd holdChildOf(pid_t pid, pid_t parent);
// Ends the process `pidfd` names if it still runs.
void killStray(const tarnwick::base::UniqueFd& pidfd);

template <typename Done>
Received receive(Connection& c, Done done, Millis timeout) {
    Received r;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(r)) {
        auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timedOut = true;
            break;
        }
        auto frame = c.next(left);
        if (!frame) {
            r.timedOut = true;
            break;
        }
        if (frame->type == kp::FrameType::output) {
            r.output.append(frame->payload.begin(), frame->payload.end());
        } else if (frame->type == kp::FrameType::stateChunk) {
            r.state.append(frame->payload.begin(), frame->payload.end());
        } else if (frame->type == kp::FrameType::resized) {
            auto size = kp::decodeRecord<kp::Size>(std::span<const std::uint8_t>(frame->payload));
            r.resized.push_back({size ? size.value() : kp::Size{}, r.output.size()});
            r.trace.push_back("resized");
        } else if (frame->type == kp::FrameType::exited) {
            auto exited = kp::decodeRecord<kp::Exited>(std::span<const std::uint8_t>(frame->payload));
            r.trace.push_back("exited " + (exited ? std::to_string(exited->code) : std::string("?")));
        } else {
            r.trace.push_back(tarnwick::keeper::frameTypeName(frame->type));
        }
    }
    return r;
}

}  // namespace keepertest
