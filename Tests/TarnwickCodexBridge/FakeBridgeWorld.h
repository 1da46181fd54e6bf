#pragma once
// The rest of the Codex plumbing as the state bridge sees it, scripted: app-
// server sockets and generations per home, observer state, relay starts and
// stops, thread/read answers, a clock, and the scheduled retries (run by the
// test). Every call is recorded as a line.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeWebSocketServer.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Codex/CodexStateBridge.h"

namespace tarnwick::test {

class FakeAccounts : public CodexAccountDirs {
public:
    std::string defaultDir() const override { return "/home/u/.codex"; }
    std::vector<std::string> extras() const override { return dirs; }
    std::vector<std::string> dirs;
};

class FakeBridgeWorld : public testing::Test {
protected:
    using Bridge = CodexStateBridge;
    using Event = Bridge::Event;
    using K = Event::Kind;
    using ThreadStatus = CodexAppServer::ThreadStatus;

    static constexpr const char* paneID = "3F2A9C1E-77B0-4D2B-9E2A-0C1D2E3F4A5B";
    static constexpr const char* pane = "3f2a9c1e";
    static constexpr const char* otherHomeDir = "/home/u/.codex-work";

    void SetUp() override {
        lane = dir.path() + "/main";
        std::filesystem::create_directories(lane);
        accounts->dirs = {otherHomeDir};
        other = CodexHome{otherHomeDir};
        sockets["default"] = lane + "/a.sock";
        sockets[other.key()] = lane + "/" + other.key() + "/a.sock";
        TWDebugLog::setCaptureForTesting([this](std::string_view l) { logs.emplace_back(l); });
    }
    void TearDown() override {
        bridge.reset();
        TWDebugLog::setCaptureForTesting(nullptr);
    }

    Bridge::Services services() {
        Bridge::Services s;
        s.enabled = [this] { return enabled; };
        s.ensureServer = [this](const CodexHome& h, double) -> std::optional<std::string> {
            calls.push_back("ensureServer " + h.key());
            if (!serversUp)
                return std::nullopt;
            return sockets[h.key()];
        };
        s.serverSocket = [this](const CodexHome& h) { return std::optional(sockets[h.key()]); };
        s.serverGeneration = [this](const CodexHome& h) { return serverGen[h.key()]; };
        s.observerGeneration = [this](const CodexHome& h) { return observerGen[h.key()]; };
        s.observerConnected = [this](const CodexHome& h) { return observerUp[h.key()]; };
        s.ensureObserver = [this](const CodexHome& h) { calls.push_back("ensureObserver " + h.key()); };
        s.ensureRelay = [this](const std::string& p, const std::string& d) -> std::optional<std::string> {
            calls.push_back("ensureRelay " + p);
            EXPECT_EQ(d, lane);
            if (!relayStarts)
                return std::nullopt;
            return d + "/p-" + p + ".sock";
        };
        s.killRelay = [this](const std::string& p, const std::string&) { calls.push_back("kill " + p); };
        s.accounts = accounts;
        s.threadRead = [this](const std::string& socket, const std::string& thread) {
            threadReads.fetch_add(1);
            return threadReadAnswer(socket, thread);
        };
        s.now = [this] { return now; };
        s.schedule = [this](std::chrono::milliseconds d, std::function<void()> fn) {
            scheduled.push_back({d, std::move(fn)});
        };
        s.startReaderThread = [this](const std::string& path, const std::string&, std::int64_t gen) {
            calls.push_back("reader " + std::filesystem::path(path).filename().string() + " gen=" +
                            std::to_string(gen));
        };
        return s;
    }

    Bridge& make() {
        bridge = std::make_unique<Bridge>(services());
        return *bridge;
    }
    // A bridge with the pane prepared; calls cleared.
    Bridge& prepared() {
        make();
        EXPECT_TRUE(bridge->prepareRemote(paneID));
        calls.clear();
        logs.clear();
        return *bridge;
    }
    void send(const Event& event) { bridge->handleRelayEvent(paneID, bridge->entry(paneID)->readerGen, event); }
    // A version-3 relay with its terminal UI connected and bound to `thread`
    // by its own request.
    void boundPane(const std::string& thread, std::optional<std::string> upstream = std::nullopt) {
        send({.type = K::hello, .v = 3, .gen = 1, .connected = false});
        send({.type = K::tuiOpened, .gen = 2, .upstream = upstream.value_or(lane + "/a.sock")});
        send({.type = K::threadRequested, .gen = 2, .method = "thread/start"});
        send({.type = K::threadBound, .gen = 2, .threadId = thread, .method = "thread/start"});
    }
    static ThreadStatus status(ThreadStatus::Kind kind, std::vector<std::string> flags = {}) {
        return {.kind = kind, .activeFlags = std::move(flags)};
    }
    static CodexAppServer::Observation statusObservation(const std::string& thread, ThreadStatus s) {
        return {.kind = CodexAppServer::Observation::Kind::threadStatus, .threadId = thread, .status = s};
    }
    int logCount(std::string_view text) const {
        int n = 0;
        for (const auto& l : logs)
            n += l.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    void runScheduled() {
        auto pending = std::move(scheduled);
        scheduled.clear();
        for (auto& [delay, fn] : pending)
            fn();
    }

    TempFolder dir;
    std::string lane;
    std::shared_ptr<FakeAccounts> accounts = std::make_shared<FakeAccounts>();
    CodexHome other;
    bool enabled = true;
    bool serversUp = true;
    bool relayStarts = true;
    std::map<std::string, std::string> sockets;
    std::map<std::string, std::int64_t> serverGen{{"default", 1}};
    std::map<std::string, std::int64_t> observerGen{{"default", 1}};
    std::map<std::string, bool> observerUp{{"default", true}};
    std::vector<std::string> calls;
    std::vector<std::string> logs;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> scheduled;
    std::atomic<int> threadReads{0};
    std::function<base::Result<std::optional<CodexAppServerRPC::ThreadInfo>>(const std::string&, const std::string&)>
        threadReadAnswer = [](const std::string&, const std::string& thread)
        -> base::Result<std::optional<CodexAppServerRPC::ThreadInfo>> {
        return std::optional(CodexAppServerRPC::ThreadInfo{.id = thread, .status = ThreadStatus{
                                                                              .kind = ThreadStatus::Kind::idle}});
    };
    Bridge::Clock::time_point now = Bridge::Clock::time_point{} + std::chrono::hours(1);
    std::unique_ptr<Bridge> bridge;
};

}  // namespace tarnwick::test
