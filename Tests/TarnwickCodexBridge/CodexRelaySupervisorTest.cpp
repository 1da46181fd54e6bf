// The relay supervisor: installing the relay program, starting and reusing
// the built relay, reading its meta, stopping it, and the liveness rule.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "BridgeTestSupport.h"
#include "FakeWebSocketServer.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Codex/CodexAppServerSupervisor.h"
#include "Tarnwick/Core/Codex/CodexRelaySupervisor.h"

namespace tarnwick::test {
namespace {

using Meta = codexproto::CodexRelayProto::Meta;

class CodexRelaySupervisorTest : public testing::Test {
protected:
    void SetUp() override {
        binDir = dir.path() + "/d/tarnwick/codex-relay/bin";
        lane = dir.path() + "/lane";
        std::filesystem::create_directories(lane);
        ::chmod(lane.c_str(), 0700);
        bundle = dir.path() + "/tarnwick-codex-relay";
        writeFile(bundle, "relay build one");
        TWDebugLog::setCaptureForTesting([this](std::string_view l) { logs.emplace_back(l); });
    }
    void TearDown() override { TWDebugLog::setCaptureForTesting(nullptr); }

    CodexRelaySupervisor::Services services(std::string version = "1.0") {
        CodexRelaySupervisor::Services s;
        s.bundledRelay = [this] { return std::optional(bundle); };
        s.binDir = [this] { return std::optional(binDir); };
        s.version = [version] { return version; };
        s.sleep = [](std::chrono::milliseconds) {};
        return s;
    }

    bool logged(std::string_view text) const {
        for (const auto& l : logs)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::vector<std::string> installed() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(binDir))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder dir;
    // Relays started here must not look for the notch companion.
    ScopedEnv noCompanion{"HARBORLIGHT_DISABLE", "1"};
    std::string binDir, lane, bundle;
    std::vector<std::string> logs;
};

TEST_F(CodexRelaySupervisorTest, BuildsInstallToTheirOwnFiles) {
    auto digestOne = CodexRelaySupervisor::fileDigest(bundle);
    auto first = CodexRelaySupervisor(services("1.0")).binaryURL();
    writeFile(bundle, "relay build two");
    auto second = CodexRelaySupervisor(services("1.0")).binaryURL();
    auto third = CodexRelaySupervisor(services("dev")).binaryURL();
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(*first, binDir + "/tarnwick-codex-relay-1.0-" + digestOne->substr(0, 8));
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(third->find("tarnwick-codex-relay-dev-") != std::string::npos);
    EXPECT_EQ(installed().size(), 3u) << "older builds stay";
    EXPECT_EQ(readFile(*first), "relay build one");
    struct stat st{};
    ASSERT_EQ(::stat(binDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(second->c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    // Without a version the application counts as "dev".
    auto dev = CodexRelaySupervisor(services("")).binaryURL();
    ASSERT_TRUE(dev);
    EXPECT_EQ(*dev, *third);
}

// A truncated or replaced install must not serve the next pane: the bytes are
// checked whenever the file is reused, by this process or the next.
TEST_F(CodexRelaySupervisorTest, DamagedInstallIsReplaced) {
    CodexRelaySupervisor supervisor(services());
    auto path = supervisor.binaryURL();
    ASSERT_TRUE(path);
    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"truncated", [&] { ::truncate(path->c_str(), 3); }},
        {"replaced", [&] { writeFile(*path, "something else entirely"); }},
        {"not executable", [&] { ::chmod(path->c_str(), 0600); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        EXPECT_EQ(supervisor.binaryURL(), path) << "same process";
        EXPECT_EQ(readFile(*path), "relay build one");
        c.damage();
        EXPECT_EQ(CodexRelaySupervisor(services()).binaryURL(), path) << "next process";
        EXPECT_EQ(readFile(*path), "relay build one");
        struct stat st{};
        ASSERT_EQ(::stat(path->c_str(), &st), 0);
        EXPECT_TRUE(st.st_mode & S_IXUSR);
    }
}

TEST_F(CodexRelaySupervisorTest, InstallNeverWritesThroughAPlantedLink) {
    std::filesystem::create_directories(binDir);
    const std::string victim = dir.path() + "/victim";
    writeFile(victim, "keep me");
    std::filesystem::create_symlink(victim, binDir + "/.tmp-" + std::to_string(::getpid()));
    auto path = CodexRelaySupervisor(services()).binaryURL();
    ASSERT_TRUE(path);
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_EQ(readFile(*path), "relay build one");
}

TEST_F(CodexRelaySupervisorTest, MissingProgramOrFolder) {
    auto s = services();
    s.bundledRelay = [] { return std::optional<std::string>(); };
    EXPECT_FALSE(CodexRelaySupervisor(s).binaryURL());
    EXPECT_TRUE(logged("codex relay: バンドルに tarnwick-codex-relay が無い"));
    s = services();
    writeFile(dir.path() + "/d", "a file where the folder goes");
    EXPECT_FALSE(CodexRelaySupervisor(s).binaryURL());
    EXPECT_TRUE(logged("codex relay: バイナリ設置失敗 "));
}

TEST_F(CodexRelaySupervisorTest, ReadMetaIsBounded) {
    CodexRelaySupervisor supervisor(services());
    Meta meta{.pid = 42, .startSec = 1, .startUsec = 2, .pane = "ab12cd34", .protocolVersion = 3};
    writeFile(lane + "/relay-ab12cd34.json", *meta.encoded());
    EXPECT_EQ(supervisor.readMeta("ab12cd34", lane), meta);
    std::string big = *meta.encoded();
    big.insert(big.size() - 1, ",\"pad\":\"" + std::string(70000 - big.size() - 10, 'x') + "\"");
    writeFile(lane + "/relay-ab12cd34.json", big);
    EXPECT_GE(big.size(), 65536u);
    EXPECT_FALSE(supervisor.readMeta("ab12cd34", lane));
    writeFile(lane + "/relay-ab12cd34.json", "{not json");
    EXPECT_FALSE(supervisor.readMeta("ab12cd34", lane));
}

// The boot time behind /proc start times moves in whole seconds when the
// clock is stepped: one second apart is still the same relay.
TEST_F(CodexRelaySupervisorTest, LivenessAcceptsOneSecondOfDrift) {
    struct Case {
        const char* name;
        std::int64_t sec, usec;
        bool alive;
    };
    const Case cases[] = {
        {"exact", 1000, 500000, true},
        {"one second later", 1001, 500000, true},
        {"one second earlier", 999, 500000, true},
        {"just over a second", 1001, 500001, false},
        {"another process", 1300, 0, false},
    };
    auto s = services();
    s.processStart = [](std::int32_t pid) -> std::optional<CodexRelaySupervisor::StartTime> {
        if (pid != 77)
            return std::nullopt;
        return std::pair<std::int64_t, std::int64_t>{1000, 500000};
    };
    CodexRelaySupervisor supervisor(s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(supervisor.relayAlive({.pid = 77, .startSec = c.sec, .startUsec = c.usec, .pane = "p"}), c.alive);
    }
    EXPECT_FALSE(supervisor.relayAlive({.pid = 78, .startSec = 1000, .startUsec = 500000, .pane = "p"}));
}

TEST_F(CodexRelaySupervisorTest, KillClearsOnlyADeadRelaysSockets) {
    CodexRelaySupervisor supervisor(services());
    // No meta: nothing at all is touched.
    int tui = bindSocket(lane + "/p-ab12cd34.sock");
    int obs = bindSocket(lane + "/o-ab12cd34.sock");
    supervisor.kill("ab12cd34", lane);
    EXPECT_TRUE(std::filesystem::exists(lane + "/p-ab12cd34.sock"));
    EXPECT_TRUE(std::filesystem::exists(lane + "/o-ab12cd34.sock"));

    // A dead relay with a regular file at the TUI path: the file stays.
    ::close(tui);
    std::filesystem::remove(lane + "/p-ab12cd34.sock");
    writeFile(lane + "/p-ab12cd34.sock", "not a socket");
    Meta dead{.pid = 999999, .startSec = 1, .startUsec = 0, .pane = "ab12cd34", .protocolVersion = 3};
    writeFile(lane + "/relay-ab12cd34.json", *dead.encoded());
    writeFile(lane + "/relay-ab12cd34.log", "log");
    writeFile(lane + "/relay-ab12cd34.upstream", "/x/a.sock\n");
    supervisor.kill("ab12cd34", lane);
    EXPECT_EQ(readFile(lane + "/p-ab12cd34.sock"), "not a socket");
    EXPECT_TRUE(logged("codex app-server: " + lane + "/p-ab12cd34.sock は socket でない — 触らない"));
    EXPECT_FALSE(std::filesystem::exists(lane + "/o-ab12cd34.sock"));
    EXPECT_FALSE(std::filesystem::exists(lane + "/relay-ab12cd34.json"));
    EXPECT_TRUE(std::filesystem::exists(lane + "/relay-ab12cd34.log"));
    EXPECT_TRUE(std::filesystem::exists(lane + "/relay-ab12cd34.upstream"));
    ::close(obs);
}

TEST_F(CodexRelaySupervisorTest, StartsReusesAndStopsTheBuiltRelay) {
    bundle = TARNWICK_CODEX_RELAY;
    int spawns = 0;
    auto s = services();
    s.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    s.spawn = [&](const std::string& exe, const std::vector<std::string>& args) {
        ++spawns;
        return CodexAppServerSupervisor::spawnDetached(FixedLaunchPath(), exe, args, std::nullopt);
    };
    CodexRelaySupervisor supervisor(s);
    auto socket = supervisor.ensureRelay("ab12cd34", lane);
    ASSERT_TRUE(socket) << testing::PrintToString(logs);
    EXPECT_EQ(*socket, lane + "/p-ab12cd34.sock");
    // The relay counts as ready once its TUI socket exists; its observer
    // socket and its stop handler follow a moment later (a SIGTERM before
    // the handler would end it without its clean-up). Its accept threads
    // start after the handler: an observer it has logged means both are in.
    int fd = -1;
    ASSERT_TRUE(spinUntil([&] { return (fd = CodexRelaySupervisor::connectUnix(lane + "/o-ab12cd34.sock")) >= 0; }));
    EXPECT_TRUE(spinUntil([&] { return readFile(lane + "/relay-ab12cd34.log").find("observer attach") != std::string::npos; }));
    ::close(fd);
    EXPECT_TRUE(logged("codex relay: up pane=ab12cd34 pid="));
    auto meta = supervisor.readMeta("ab12cd34", lane);
    ASSERT_TRUE(meta);
    EXPECT_TRUE(supervisor.relayAlive(*meta));

    // Reuse counts only the meta and the process: a deleted socket file does
    // not make it start another relay.
    std::filesystem::remove(*socket);
    EXPECT_EQ(supervisor.ensureRelay("ab12cd34", lane), socket);
    EXPECT_EQ(spawns, 1);

    supervisor.kill("ab12cd34", lane);
    EXPECT_TRUE(logged("codex relay: kill pane=ab12cd34 pid=" + std::to_string(meta->pid)));
    EXPECT_TRUE(spinUntil([&] { return !std::filesystem::exists(lane + "/relay-ab12cd34.json"); }));
    EXPECT_FALSE(std::filesystem::exists(lane + "/o-ab12cd34.sock"));
}

TEST_F(CodexRelaySupervisorTest, StartFailures) {
    auto s = services();
    s.spawn = [](const std::string&, const std::vector<std::string>&) { return std::optional<pid_t>(); };
    EXPECT_FALSE(CodexRelaySupervisor(s).ensureRelay("ab12cd34", lane));
    EXPECT_TRUE(logged("codex relay: spawn 失敗 pane=ab12cd34"));
    int polls = 0;
    s.spawn = [](const std::string&, const std::vector<std::string>&) { return std::optional<pid_t>(4242); };
    s.sleep = [&](std::chrono::milliseconds) { ++polls; };
    EXPECT_FALSE(CodexRelaySupervisor(s).ensureRelay("ab12cd34", lane));
    EXPECT_EQ(polls, CodexRelaySupervisor::startPolls);
    EXPECT_TRUE(logged("codex relay: 起動確認できず pane=ab12cd34 pid=4242"));
    EXPECT_EQ(CodexRelaySupervisor::connectUnix("/" + std::string(104, 'x')), -1);
    EXPECT_EQ(CodexRelaySupervisor::connectUnix(lane + "/none.sock"), -1);
}

}  // namespace
}  // namespace tarnwick::test
