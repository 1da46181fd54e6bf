#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include <QTimer>

#include <gtest/gtest.h>

#include "QuotaTestKit.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Quota/ClaudeTokenRefresher.h"

namespace tarnwick {
namespace {

using Outcome = ClaudeTokenRefresher::Outcome;
using Kind = Outcome::Kind;

// A fake CLI: its behaviour comes from $CLAUDE_CONFIG_DIR/mode (its own
// environment is filtered, so a file is the only way in). It records each
// start, its environment and its folder.
constexpr const char* fakeClaude = R"sh(#!/bin/sh
dir="$CLAUDE_CONFIG_DIR"
echo run >> "$dir/runs"
env > "$dir/env"
pwd > "$dir/cwd"
case "$(cat "$dir/mode")" in
  touch) sleep 1; touch "$dir/.credentials.json"; exec sleep 30 ;;
  exit) exit 3 ;;
  *) exec sleep 30 ;;
esac
)sh";

class RefresherFixture : public testing::Test {
protected:
    void SetUp() override {
        ClaudeTokenRefresher::setLogger([](const std::string& line) { TWDebugLog::log(line); });
        home.folder().write("bin/claude", fakeClaude, 0755);
        home.set("PATH", (home.folder() / "bin") + ":" + home.toolsDir());
        configDir = home.folder().mkdir("home/.claude-work");
        home.folder().write("home/.claude-work/.credentials.json", "{}");
        // The file's date must move visibly when the fake touches it.
        std::filesystem::last_write_time(configDir + "/.credentials.json",
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    void mode(const std::string& m) { home.folder().write("home/.claude-work/mode", m); }
    int runs() const {
        const std::string text = home.folder().read("home/.claude-work/runs");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    Outcome refresh(double timeout) {
        return test::awaitResult<Outcome>([&](std::function<void(Outcome)> done) {
            ClaudeTokenRefresher::refresh(configDir, service, timeout, std::move(done));
        });
    }

    test::QuotaHome home;
    test::LogLines logs;
    std::string configDir;
    const std::string service = "Claude Code-credentials-0badcafe";
};

TEST_F(RefresherFixture, ItemChangedByTheChildIsRefreshed) {
    mode("touch");
    EXPECT_EQ(refresh(10), Outcome{.kind = Kind::refreshed});
    EXPECT_EQ(runs(), 1);
    EXPECT_TRUE(logs.contains("tokenRefresh(.claude-work): トークン更新 "));
    // The child ran outside HOME, with the listed variables only.
    const std::string cwd = home.folder().read("home/.claude-work/cwd");
    EXPECT_EQ(cwd.find(home.home()), std::string::npos) << cwd;
    EXPECT_NE(cwd.find("claude-token-refresh."), std::string::npos) << cwd;
    std::set<std::string> names;
    std::istringstream env(home.folder().read("home/.claude-work/env"));
    for (std::string line; std::getline(env, line);) names.insert(line.substr(0, line.find('=')));
    names.erase("PWD");  // the shell's own
    names.erase("SHLVL");
    names.erase("_");
    const std::set<std::string> allowed{"HOME",
                                        "USER",
                                        "LOGNAME",
                                        "PATH",
                                        "LANG",
                                        "LC_ALL",
                                        "TMPDIR",
                                        "SHELL",
                                        "HTTP_PROXY",
                                        "HTTPS_PROXY",
                                        "NO_PROXY",
                                        "ALL_PROXY",
                                        "http_proxy",
                                        "https_proxy",
                                        "no_proxy",
                                        "SSL_CERT_FILE",
                                        "SSL_CERT_DIR",
                                        "NODE_EXTRA_CA_CERTS",
                                        "TERM",
                                        "TARNWICK_HOOK_DISABLE",
                                        "HARBORLIGHT_DISABLE",
                                        "CLAUDE_CONFIG_DIR"};
    for (const auto& name : names) EXPECT_TRUE(allowed.count(name)) << name;
    EXPECT_TRUE(names.count("CLAUDE_CONFIG_DIR"));
    EXPECT_TRUE(names.count("HARBORLIGHT_DISABLE"));
    EXPECT_FALSE(names.count("XDG_DATA_HOME"));
}

TEST_F(RefresherFixture, UnchangedItemOrEarlyExitTimesOut) {
    mode("never");
    EXPECT_EQ(refresh(1.5), Outcome{.kind = Kind::timedOut});
    EXPECT_TRUE(logs.contains("s 待っても項目が動かず — 打ち切り"));
    mode("exit");
    EXPECT_EQ(refresh(10), Outcome{.kind = Kind::timedOut});
    EXPECT_TRUE(logs.contains("claude が先に終了 status=768"));
    EXPECT_EQ(runs(), 2);
}

TEST_F(RefresherFixture, MissingItemOrProgramFailsAtOnce) {
    std::filesystem::remove(configDir + "/.credentials.json");
    EXPECT_EQ(refresh(10), (Outcome{.kind = Kind::launchFailed, .message = "no credentials"}));
    home.folder().write("home/.claude-work/.credentials.json", "{}");
    home.set("PATH", home.toolsDir());
    EXPECT_EQ(refresh(10), (Outcome{.kind = Kind::launchFailed, .message = "claude not found"}));
    EXPECT_EQ(runs(), 0);
}

TEST_F(RefresherFixture, ConcurrentCallsShareOneChild) {
    mode("touch");
    std::vector<Outcome> outcomes;
    QEventLoop loop;
    for (int i = 0; i < 2; ++i)
        ClaudeTokenRefresher::refresh(configDir, service, 10, [&](Outcome o) {
            outcomes.push_back(o);
            if (outcomes.size() == 2) loop.quit();
        });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0], Outcome{.kind = Kind::refreshed});
    EXPECT_EQ(outcomes[1], outcomes[0]);
    EXPECT_EQ(runs(), 1);
}

TEST_F(RefresherFixture, LeaseHeldElsewhereWaitsForTheItem) {
    mode("touch");
    std::filesystem::create_directories(ClaudeTokenRefresher::leaseDirectory());
    // flock belongs to the open file: this descriptor is "another process".
    const int fd = ::open(ClaudeTokenRefresher::leasePath(service).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    QTimer::singleShot(1000, [&] { home.folder().write("home/.claude-work/.credentials.json", "{\"new\":1}"); });
    EXPECT_EQ(refresh(10), Outcome{.kind = Kind::refreshed});
    EXPECT_EQ(runs(), 0);
    EXPECT_TRUE(logs.contains("別プロセスが更新中 — 起動せず項目の更新を待つ"));
    EXPECT_TRUE(logs.contains("別プロセスが更新した"));
    ::close(fd);
}

TEST(ClaudeTokenRefresher, ExecutableSearchSkipsRelativeFolders) {
    test::QuotaHome home;
    home.folder().write("cwd/claude", "#!/bin/sh\n", 0755);
    home.folder().write("abs/claude", "#!/bin/sh\n", 0755);
    home.folder().write("home/.local/bin/claude", "#!/bin/sh\n", 0755);
    home.folder().write("plain/claude", "not executable", 0644);
    const std::string abs = home.folder() / "abs";
    const std::string plain = home.folder() / "plain";
    struct Case {
        const char* name;
        std::string path;
        std::string found;
    };
    const Case cases[] = {
        {"absolute entry", "::" + abs, abs + "/claude"},
        {"relative entries skipped", ".:cwd:" + plain, home.home() + "/.local/bin/claude"},
        {"empty PATH falls back", "", home.home() + "/.local/bin/claude"},
    };
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(home.folder().path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClaudeTokenRefresher::claudeExecutable(c.path, home.home()), c.found);
    }
    std::filesystem::current_path(old);
}

TEST(ClaudeTokenRefresher, LeaseNameAndScratchFolder) {
    test::QuotaHome home;
    EXPECT_EQ(ClaudeTokenRefresher::leasePath("Claude Code-credentials"),
              home.folder() / "data/harborlight/token-refresh/Claude_Code-credentials.lock");
    home.set("TMPDIR", home.folder().mkdir("home/tmp"));
    auto scratch = ClaudeTokenRefresher::makeScratchDirectory(home.home());
    ASSERT_TRUE(scratch);
    EXPECT_EQ(scratch->rfind("/tmp/claude-token-refresh.", 0), 0u) << *scratch;
    std::filesystem::remove(*scratch);
}

}  // namespace
}  // namespace tarnwick
