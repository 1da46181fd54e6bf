#pragma once
// A fake notch companion and a harness that plays the relay around one
// question bridge, for the bridge and exchange tests.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Support/TempFolder.h"
#include "TarnwickBase/UniqueFd.h"
#include "TarnwickCodexProto/BridgeClock.h"
#include "TarnwickCodexProto/CodexHarborQuestions.h"
#include "TarnwickCodexProto/WebSocketFrameScanner.h"
#include "TarnwickKeeperProto/PrivateSocket.h"
#include "WebSocketTestSupport.h"

namespace codextest {

using namespace std::chrono_literals;

// How long a test waits for another thread before it fails.
inline constexpr auto patience = 5s;

// Polls `condition` until it holds or patience runs out.
inline bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

using tarnwick::test::TempFolder;

// One end of a companion connection, read line by line with a timeout.
class CompanionConnection {
public:
    explicit CompanionConnection(tarnwick::base::UniqueFd fd) : fd_(std::move(fd)) {}

    // The next line, or nothing when the peer closed or patience ran out.
    std::optional<std::string> readLine() {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            if (auto at = pending_.find('\n'); at != std::string::npos) {
                std::string line = pending_.substr(0, at);
                pending_.erase(0, at + 1);
                return line;
            }
            if (!waitReadable(deadline)) return std::nullopt;
            char chunk[4096];
            ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            pending_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    std::optional<nlohmann::json> readJson() {
        auto line = readLine();
        if (!line) return std::nullopt;
        auto value = nlohmann::json::parse(*line, nullptr, false);
        if (value.is_discarded()) return std::nullopt;
        return value;
    }
    // True when the bridge closed its side (end of stream) within patience.
    bool closedByPeer() {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            if (!waitReadable(deadline)) return false;
            char chunk[4096];
            ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
            if (n <= 0) return true;
        }
    }
    bool send(std::string_view bytes) {
        return ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    bool sendLine(const std::string& line) { return send(line + "\n"); }

private:
    bool waitReadable(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{.fd = fd_.get(), .events = POLLIN, .revents = 0};
            int rc = ::poll(&p, 1, static_cast<int>(left.count()));
            if (rc > 0) return true;
            if (rc < 0 && errno != EINTR) return false;
        }
    }

    tarnwick::base::UniqueFd fd_;
    std::string pending_;
};

class FakeCompanion {
public:
    explicit FakeCompanion(std::string path) : path_(std::move(path)) { listen(); }

    void listen() {
        auto fd = tarnwick::keeperproto::bindPrivateListener(path_, 64);
        ASSERT_TRUE(fd) << fd.error().detail;
        listener_ = std::move(*fd);
    }
    void stop() {
        listener_.reset();
        std::filesystem::remove(path_);
    }
    // The next connection, or nothing within `wait`.
    std::optional<CompanionConnection> accept(std::chrono::milliseconds wait = patience) {
        pollfd p{.fd = listener_.get(), .events = POLLIN, .revents = 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
        tarnwick::base::UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd) return std::nullopt;
        return CompanionConnection(std::move(fd));
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    tarnwick::base::UniqueFd listener_;
};

// Plays the relay around one bridge: the UI's frames go through
// forwardClient, and everything written towards the app-server is read back
// through a scanner of its own.
class BridgeHarness {
public:
    explicit BridgeHarness(std::string companionPath, std::optional<std::string> thread = "thr-1")
        : clock(std::make_shared<tarnwick::codexproto::ManualBridgeClock>()),
          bridge(std::make_unique<tarnwick::codexproto::CodexHarborQuestions>(
              std::move(companionPath),
              [this](std::string_view bytes) {
                  std::lock_guard guard(mutex_);
                  if (failWrites) return false;
                  for (auto& m : appServer_.feed(bytes)) seen_.push_back(std::move(m));
                  return true;
              },
              clock)) {
        EXPECT_TRUE(bridge->forwardClient(clientHandshake));
        bridge->bind(std::move(thread));
    }

    // A UI message sent whole.
    bool sendFromUI(const nlohmann::json& message) { return bridge->forwardClient(maskedText(message.dump())); }
    void fromServer(const nlohmann::json& message) { bridge->observeServer(message.dump()); }

    // Every text message the app-server received so far.
    std::vector<std::string> received() {
        std::lock_guard guard(mutex_);
        return seen_;
    }
    // Waits for the app-server to have received `count` messages.
    bool waitForReceived(std::size_t count) {
        return eventually([&] { return received().size() >= count; });
    }
    nlohmann::json receivedJson(std::size_t i) { return nlohmann::json::parse(received().at(i)); }

    std::shared_ptr<tarnwick::codexproto::ManualBridgeClock> clock;
    std::unique_ptr<tarnwick::codexproto::CodexHarborQuestions> bridge;
    std::atomic<bool> failWrites{false};

private:
    std::mutex mutex_;
    tarnwick::codexproto::WebSocketFrameScanner appServer_;
    std::vector<std::string> seen_;
};

inline nlohmann::json requestUserInput(nlohmann::json id, std::string thread = "thr-1", std::string turn = "turn-1") {
    return {{"id", std::move(id)},
            {"method", "item/tool/requestUserInput"},
            {"params",
             {{"threadId", thread},
              {"turnId", turn},
              {"itemId", "call-1"},
              {"questions", {{{"id", "q1"}, {"header", "Mode"}, {"question", "Pick one"},
                              {"options", {{{"label", "A"}, {"description", "first"}}, {{"label", "B"}}}}}}}}}};
}

inline nlohmann::json asyncMessage(std::string itemId, std::vector<std::string> titles, std::string thread = "thr-1",
                                   std::string turn = "turn-1") {
    nlohmann::json questions = nlohmann::json::array();
    for (auto& t : titles) questions.push_back({{"title", t}, {"options", {"yes", "no"}}});
    return {{"method", "item/completed"},
            {"params",
             {{"threadId", thread},
              {"turnId", turn},
              {"item", {{"type", "agentMessage"}, {"id", itemId}, {"delivery", "async"}, {"text", "..."},
                        {"questions", questions}}}}}};
}

inline nlohmann::json turnEvent(std::string method, std::string turn, std::string status = "inProgress",
                                std::string thread = "thr-1") {
    return {{"method", method}, {"params", {{"threadId", thread}, {"turn", {{"id", turn}, {"status", status}}}}}};
}

}  // namespace codextest
