#include "Tarnwick/Core/Codex/CodexAppServerSupervisor.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "FakeCodexFixture.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

class FakeAccounts : public CodexAccountDirs {
public:
    explicit FakeAccounts(std::string defaultDir) : defaultDir_(std::move(defaultDir)) {}
    std::string defaultDir() const override { return defaultDir_; }
    std::vector<std::string> extras() const override { return {}; }

private:
    std::string defaultDir_;
};

class SupervisorTest : public test::FakeCodexFixture {
protected:
    void SetUp() override {
        FakeCodexFixture::SetUp();
        home = dir.path() + "/home";
        std::filesystem::create_directories(home);
        lane = dir.path() + "/cache/tarnwick/codex/main";
        env.set("CODEX_HOME", home);
    }

    CodexAppServerSupervisor::Services services(bool on = true) {
        CodexAppServerSupervisor::Services s;
        s.path = std::make_shared<FixedLaunchPath>(bin + ":/usr/bin:/bin");
        s.setting = std::make_shared<FixedAppServerSetting>(on);
        s.accounts = std::make_shared<FakeAccounts>(home);
        s.laneDir = [this] { return std::optional(lane); };
        s.lane = "main";
        s.now = [this] { return start + elapsed; };
        s.reapNow = [this](const std::string& keep) { reaps.push_back(keep); };
        return s;
    }

    std::string home;
    std::string lane;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration elapsed{};
    std::vector<std::string> reaps;
};

TEST_F(SupervisorTest, OffMeansNothingRunsAndNothingIsCreated) {
    CodexAppServerSupervisor supervisor(CodexHome{}, services(false));
    EXPECT_EQ(supervisor.ensureRunning(), std::nullopt);
    EXPECT_TRUE(runs().empty());
    EXPECT_FALSE(std::filesystem::exists(lane));
}

TEST_F(SupervisorTest, UnsupportedProgramIsAskedAgainAfterAMinute) {
    env.set("FAKE_CODEX_NO_REMOTE", "1");
    CodexAppServerSupervisor supervisor(CodexHome{}, services());
    EXPECT_EQ(supervisor.ensureRunning(), std::nullopt);
    EXPECT_EQ(runs(), std::vector<std::string>{"run --help"});
    EXPECT_TRUE(logged("codex app-server: probe unsupported — " + bin + "/codex --help exit=0 needle=--remote "
                       "out=Usage: codex [OPTIONS](60s 後に再試行)"))
        << allLogs();
    elapsed = 59s;
    EXPECT_EQ(supervisor.ensureRunning(), std::nullopt);
    EXPECT_EQ(runs().size(), 1u);
    elapsed = 61s;
    env.set("FAKE_CODEX_NO_REMOTE", std::nullopt);
    EXPECT_TRUE(supervisor.ensureRunning());
    EXPECT_TRUE(logged("codex app-server: probe ok"));
    EXPECT_EQ(count("run --help"), 2);
    EXPECT_EQ(count("run app-server --help"), 1);
}

TEST_F(SupervisorTest, StartsThenAnotherSupervisorAdopts) {
    CodexAppServerSupervisor first(CodexHome{}, services());
    auto socket = first.ensureRunning();
    ASSERT_EQ(socket, lane + "/a.sock") << allLogs();
    EXPECT_EQ(first.generation(), 1u);
    EXPECT_FALSE(first.adopted());
    ASSERT_EQ(servedPids().size(), 1u);
    pid_t pid = servedPids()[0];
    EXPECT_TRUE(logged("codex app-server[default]: ready gen=1 pid=" + std::to_string(pid) + " sock=" + *socket));
    EXPECT_EQ(reaps, std::vector<std::string>{CodexAppServerSupervisor::instanceID()});
    EXPECT_EQ(count("run app-server --listen unix://" + *socket), 1);

    std::ifstream in(lane + "/server.json");
    auto meta = nlohmann::ordered_json::parse(in, nullptr, false);
    ASSERT_TRUE(meta.is_object());
    std::vector<std::string> keys;
    for (const auto& [key, value] : meta.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"pid", "startSec", "startUsec", "codexPath", "codexVersion",
                                              "spawnedAt", "lane", "homeKey"}));
    EXPECT_EQ(meta["pid"], pid);
    EXPECT_GT(meta["startSec"].get<std::int64_t>(), 0);
    EXPECT_EQ(meta["codexPath"], bin + "/codex");
    EXPECT_EQ(meta["codexVersion"], "codex-cli 9.9.9");
    EXPECT_EQ(meta["lane"], "main");
    EXPECT_EQ(meta["homeKey"], "default");

    // The same supervisor answers from its live server at once.
    EXPECT_EQ(first.ensureRunning(), socket);
    EXPECT_EQ(first.generation(), 1u);

    CodexAppServerSupervisor second(CodexHome{}, services());
    EXPECT_EQ(second.ensureRunning(), socket);
    EXPECT_TRUE(second.adopted());
    EXPECT_TRUE(logged("codex app-server: adopt gen=1 sock=" + *socket + " pid=" + std::to_string(pid) +
                       " ver=codex-cli 9.9.9"));
    EXPECT_EQ(servedPids().size(), 1u);

    std::filesystem::remove(lane + "/server.json");
    CodexAppServerSupervisor third(CodexHome{}, services());
    EXPECT_EQ(third.ensureRunning(), socket);
    EXPECT_TRUE(logged("codex app-server: adopt gen=1 sock=" + *socket + " (meta なし)"));

    // An adopted server older than the installed program is only noted.
    env.set("FAKE_CODEX_VERSION", "codex-cli 10.0.0");
    // Another path: the version is asked again.
    std::filesystem::create_directories(dir.path() + "/bin2");
    std::filesystem::create_symlink(FAKE_CODEX, dir.path() + "/bin2/codex");
    auto moved = services();
    moved.path = std::make_shared<FixedLaunchPath>(dir.path() + "/bin2");
    nlohmann::json old = {{"pid", pid}, {"startSec", 0}, {"startUsec", 0}, {"codexPath", "x"},
                          {"codexVersion", "codex-cli 9.9.9"}, {"spawnedAt", 0}, {"lane", "main"}};
    std::ofstream(lane + "/server.json") << old.dump();
    CodexAppServerSupervisor fourth(CodexHome{}, moved);
    EXPECT_EQ(fourth.ensureRunning(), socket);
    EXPECT_TRUE(logged("codex app-server: ⚠️ adopt した server は旧バイナリ(codex-cli 9.9.9 → codex-cli 10.0.0)"));
}

TEST_F(SupervisorTest, ForeignOrEmptyHomesAtTheSocket) {
    struct Case {
        const char* name;
        std::optional<std::string> rawDir;
        std::string answer;
        bool adopted;
    };
    const std::string other = dir.path() + "/other";
    std::filesystem::create_directories(other);
    const Case cases[] = {
        {"another folder", std::nullopt, other, false},
        {"empty answer, default home", std::nullopt, "", true},
        {"same folder written another way", std::nullopt, dir.path() + "/home/../home/.", true},
        {"empty answer, another home", other, "", false},
        {"another home, its own folder", other, other, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        CodexHome codexHome{c.rawDir};
        std::string runtime = CodexLanes::runtimeDir(lane, codexHome);
        std::filesystem::create_directories(runtime);
        test::FakeWebSocketServer server(runtime + "/a.sock", [&](test::FakePeer& peer) {
            if (!peer.handshake())
                return;
            peer.readText();
            peer.sendText(R"({"id":0,"result":{"codexHome":")" + c.answer + R"("}})");
            peer.waitForClose();
        });
        CodexAppServerSupervisor supervisor(codexHome, services());
        auto socket = supervisor.ensureRunning();
        EXPECT_EQ(socket.has_value(), c.adopted) << allLogs();
        if (!c.adopted) {
            EXPECT_TRUE(logged("codex app-server[" + codexHome.key() + "]: " + runtime + "/a.sock は別ホーム(" +
                               c.answer + ")を向いている — adopt しない"))
                << allLogs();
        }
        EXPECT_EQ(count("run app-server --listen"), 0);
    }
}

TEST_F(SupervisorTest, ServerDyingWhileStartingLeavesNothingBehind) {
    env.set("FAKE_CODEX_MODE", "dieLater");
    CodexAppServerSupervisor supervisor(CodexHome{}, services());
    EXPECT_EQ(supervisor.ensureRunning(), std::nullopt);
    EXPECT_EQ(supervisor.consecutiveFailures(), 1);
    EXPECT_TRUE(logged("codex app-server: ready にならない — 諦める(fail-open)"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(lane + "/a.sock")));
    EXPECT_EQ(supervisor.socketPath(), std::nullopt);
    ASSERT_EQ(servedPids().size(), 1u);
    // Reaped, not a zombie that still answers signal 0.
    errno = 0;
    EXPECT_NE(::kill(servedPids()[0], 0), 0);
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(SupervisorTest, BacksOffAfterFailedStarts) {
    env.set("FAKE_CODEX_MODE", "die");
    CodexAppServerSupervisor supervisor(CodexHome{}, services());
    struct Step {
        double at;  // seconds since the test's start
        bool attempts;
    };
    // Waits of 1, 2, 4, 8, 16, 32, then 60 s after each failure.
    const Step steps[] = {{0, true},     {1.5, false},  {2.5, true},   {6.4, false},  {6.6, true},  {14.5, false},
                          {14.7, true},  {30.6, false}, {30.8, true},  {62.7, false}, {62.9, true}, {122.8, false},
                          {123.0, true}, {182.9, false}, {183.1, true}};
    int attempts = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at);
        elapsed = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(step.at));
        EXPECT_EQ(supervisor.ensureRunning(), std::nullopt);
        attempts += step.attempts ? 1 : 0;
        EXPECT_EQ(count("serve "), attempts);
        EXPECT_EQ(supervisor.consecutiveFailures(), attempts);
    }
}

TEST_F(SupervisorTest, AnotherHomeGetsFileCredentialsAndOneCodexHome) {
    const std::string raw = dir.path() + "/work-home";
    std::filesystem::create_directories(raw);
    CodexHome codexHome{raw};
    CodexAppServerSupervisor supervisor(codexHome, services());
    auto socket = supervisor.ensureRunning();
    ASSERT_EQ(socket, lane + "/" + codexHome.key() + "/a.sock") << allLogs();
    EXPECT_EQ(count("run app-server --listen unix://" + *socket + " -c cli_auth_credentials_store=\"file\""), 1);
    EXPECT_EQ(count("serve pid=" + std::to_string(servedPids()[0]) + " homes=1 home=" + raw), 1);
    EXPECT_TRUE(logged("codex app-server[" + codexHome.key() + "]: ready gen=1"));
}

TEST_F(SupervisorTest, RuntimeFolderRules) {
    // A folder that exists with wider permissions is narrowed.
    std::filesystem::create_directories(lane);
    ::chmod(lane.c_str(), 0755);
    CodexAppServerSupervisor supervisor(CodexHome{}, services());
    ASSERT_TRUE(supervisor.ensureRunning());
    struct stat st{};
    ASSERT_EQ(::stat(lane.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A runtime folder replaced by a link, even to a folder of ours, is refused.
    const std::string raw = dir.path() + "/linked-home";
    CodexHome linked{raw};
    std::filesystem::create_directories(dir.path() + "/target");
    std::filesystem::create_directory_symlink(dir.path() + "/target", lane + "/" + linked.key());
    CodexAppServerSupervisor refused(linked, services());
    EXPECT_EQ(refused.ensureRunning(), std::nullopt);
    EXPECT_TRUE(logged("codex app-server: runtime dir が不正(symlink/所有者)— 諦める"));
    EXPECT_EQ(refused.consecutiveFailures(), 0);
}

TEST_F(SupervisorTest, SomethingElseAtTheSocketPathIsLeftAlone) {
    std::filesystem::create_directories(lane);
    std::ofstream(lane + "/a.sock") << "not a socket";
    CodexAppServerSupervisor supervisor(CodexHome{}, services());
    EXPECT_EQ(supervisor.ensureRunning(), std::nullopt);
    EXPECT_TRUE(logged("codex app-server: " + lane + "/a.sock は socket でない — 触らない"));
    EXPECT_EQ(count("run app-server --listen"), 1);  // the start went on
    EXPECT_TRUE(std::filesystem::is_regular_file(lane + "/a.sock"));
}

TEST_F(SupervisorTest, DanglingLinkOfOursIsRemovedBeforeAStart) {
    std::filesystem::create_directories(lane);
    std::filesystem::create_symlink(dir.path() + "/gone.sock", lane + "/a.sock");
    CodexAppServerSupervisor supervisor(CodexHome{}, services());
    EXPECT_EQ(supervisor.ensureRunning(), lane + "/a.sock") << allLogs();
    EXPECT_FALSE(logged("は socket でない"));
}

TEST_F(SupervisorTest, PathTooLongForASocket) {
    lane = dir.path() + "/" + std::string(100, 'l');
    CodexAppServerSupervisor supervisor(CodexHome{}, services());
    EXPECT_EQ(supervisor.ensureRunning(), std::nullopt);
    EXPECT_TRUE(logged("codex app-server: socket path が長すぎる (" + std::to_string(lane.size() + 7) + "B)"));
    EXPECT_EQ(count("run app-server --listen"), 0);
}

TEST(CodexAppServerSupervisorRegistry, HomesWithOneKeyShareASupervisor) {
    auto& a = CodexAppServerSupervisor::forHome(CodexHome{"/x/.codex-a"});
    EXPECT_EQ(&a, &CodexAppServerSupervisor::forHome(CodexHome{"/x/.codex-a"}));
    EXPECT_NE(&a, &CodexAppServerSupervisor::forHome(CodexHome{"/x/.codex-b"}));
    EXPECT_EQ(&CodexAppServerSupervisor::shared(), &CodexAppServerSupervisor::forHome(CodexHome{}));
    const auto& id = CodexAppServerSupervisor::instanceID();
    EXPECT_EQ(id.size(), 8u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(CodexAppServerSupervisorSameDir, Normalises) {
    test::TempFolder dir;
    std::filesystem::create_directories(dir.path() + "/real");
    std::filesystem::create_directory_symlink(dir.path() + "/real", dir.path() + "/link");
    const char* home = std::getenv("HOME");
    struct Case {
        std::string a, b;
        bool same;
    };
    const Case cases[] = {
        {dir.path() + "/real", dir.path() + "/link", true},
        {dir.path() + "/real/", dir.path() + "/./real", true},
        {dir.path() + "/x/../real", dir.path() + "/real", true},
        {"~/", std::string(home ? home : "/"), true},
        {dir.path() + "/real", dir.path() + "/other", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(CodexAppServerSupervisor::sameDir(c.a, c.b), c.same);
    }
}

}  // namespace
}  // namespace tarnwick
