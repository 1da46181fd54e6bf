// The session manager in an isolated test root: when keeping is off, the
// executable's install, stale and unclaimed sessions, background attaches,
// and real keepers started, killed and reaped.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Ansiloom/Terminal/TerminalOptions.h"
#include "KeeperTestSupport.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Keeper/KeeperManager.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "TarnwickKeeperProto/MetaFile.h"
#include "TarnwickKeeperProto/PrivateSocket.h"
#include "TarnwickKeeperProto/SessionPaths.h"

namespace keepertest {
namespace {

using tarnwick::KeeperClosed;
using tarnwick::KeeperManager;

// An isolated keeper root for the second test instance, set for one test.
// With `length`, the root is a folder inside the fresh one whose path has
// exactly that many bytes.
struct IsolatedRoot {
    // The order matters: `root` is built from `folder`, and `env` from `root`. Destruction runs
    // the other way, so the variables are dropped before the folder they point to.
    tarnwick::test::TempFolder folder;
    std::string root;
    tarnwick::test::ScopedEnv env;
    // The subtraction leaves room for the folder's path and one slash. With a length of 80 and a
    // folder path of 20 bytes, the name gets 59 letters, and 20 + 1 + 59 is 80. A length at or
    // below the folder's own size would wrap round, as the type is unsigned.
    explicit IsolatedRoot(std::size_t length = 0)
        : root(length ? folder / std::string(length - folder.path().size() - 1, 'L') : folder.path()),
          env({{"TARNWICK_E2E_SECOND", "1"}, {"TARNWICK_E2E_KEEPER_DIR", root}}) {
        std::filesystem::create_directories(root + "/s");
        // create_directories leaves the mode to the umask, so 0700 is set explicitly.
        std::filesystem::permissions(root + "/s", std::filesystem::perms::owner_all);
    }
    std::string sessions() const { return root + "/s"; }
    std::string file(const std::string& id, const char* suffix) const { return sessions() + "/" + id + suffix; }
};

// metaPath is given only the id, so an IsolatedRoot must be alive before this is called. A failed
// ASSERT returns from this helper only, and the calling test goes on. Passing 2 as the last
// argument makes a meta that recovery leaves out.
void writeMeta(const std::string& id, std::int32_t keeperPid, const std::string& cwd, std::int64_t v = 1) {
    kp::Meta meta{.v = v, .pid = 1, .keeperPid = keeperPid, .shell = "/bin/sh", .cwd0 = cwd,
                  .createdAt = std::chrono::system_clock::now()};
    ASSERT_TRUE(kp::writeMetaFile(kp::metaPath(id), meta));
}

// A socket file with no listener behind it.
void staleSocket(const std::string& id) {
    // The descriptor closes when this function returns, but closing a Unix socket does not remove
    // its path. What stays behind is a file that refuses connections, as after a keeper that died.
    auto listener = kp::bindPrivateListener(kp::socketPath(id), 1);
    ASSERT_TRUE(listener);
}

// Turns the callback into a return value by pumping until it has run or ten seconds have passed. A
// failed start and a timeout both give null, so callers must check the client before using it.
std::shared_ptr<KeeperClient> createReal(KeeperManager& m, const std::string& script) {
    std::shared_ptr<KeeperClient> client;
    bool done = false;
    m.createSession("/bin/sh", {"sh", "-c", script}, {"PATH=/usr/bin:/bin", "TERM=dumb"}, "/tmp",
                    {.rows = 24, .cols = 80}, [&](std::shared_ptr<KeeperClient> c) {
                        client = std::move(c);
                        done = true;
                    });
    pumpUntil([&] { return done; }, 10s);
    return client;
}

// A killed process keeps its /proc entry until its parent waits for it, so state Z counts as not
// running. A missing entry does too.
bool running(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    // The command name sits in parentheses and may itself contain spaces or parentheses, so the
    // search is for the last one. In "42 (sh) S 1" it is at index 6 and the state letter at 8.
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

TEST(KeeperManager, OffWithoutAnIsolatedRootOrWithTooLongASocketPath) {
    {
        // Marked as the second instance but given no folder of its own, which must turn keeping
        // off.
        tarnwick::test::ScopedEnv noRoot({{"TARNWICK_E2E_SECOND", "1"}, {"TARNWICK_E2E_KEEPER_DIR", std::nullopt}});
        EXPECT_FALSE(KeeperManager::enabled());
        KeeperManager m;
        bool created = false, attached = false;
        // Nothing is pumped before the flags are read, so both callbacks have to run inside the
        // calls themselves. Each flag is set only if the answer is the expected empty one.
        m.createSession("/bin/sh", {"sh"}, {}, "/", {}, [&](auto c) { created = c == nullptr; });
        m.attachSessionAsync("0123456789abcdef", 100ms, [&](auto c, bool listening) { attached = !c && !listening; });
        EXPECT_TRUE(created && attached) << "both complete at once";
        EXPECT_TRUE(m.unclaimedSessions().empty());
        EXPECT_TRUE(m.detachedSessions().empty());
    }

    // The control case: the same variables with a short path must turn keeping on, so the result
    // further down is due to length alone.
    IsolatedRoot shortRoot;
    EXPECT_TRUE(KeeperManager::enabled());
    // "<root>/s/0000000000000000.sock" of 104 bytes does not fit an address.
    IsolatedRoot longRoot(104 - std::string("/s/0000000000000000.sock").size());
    // The 22 bytes are a slash, sixteen id digits and ".sock". The root takes 104 - 24 = 80 bytes
    // and "/s" makes 82, so the full socket path has 104.
    EXPECT_EQ(KeeperManager::sessionsDir().size() + 22, 104u);
    EXPECT_FALSE(KeeperManager::enabled());
}

TEST(KeeperManager, ScrollbackSentWithSpawnIsBoundedByTheEngine) {
    tarnwick::test::TempFolder config;
    // Points the settings at a temporary folder, so the user's own scrollback setting is neither
    // read nor changed.
    tarnwick::test::ScopedEnv env("XDG_CONFIG_HOME", config.path());
    struct Case {
        std::optional<std::string> setting;
        std::int64_t sent;
    };
    // Unset, zero, negative and unreadable settings all fall back to 10000. A usable number is
    // sent as it is, up to the engine's maximum, so 5000000 is cut down to that.
    const Case cases[] = {{std::nullopt, 10000}, {"0", 10000},      {"-5", 10000},
                          {"abc", 10000},        {"2000", 2000},    {"5000000", ansiloom::TerminalOptions::maxScrollback}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.value_or("unset"));
        if (c.setting)
            tarnwick::AppSettings::writeString("scrollback", *c.setting);
        else
            tarnwick::AppSettings::remove("scrollback");
        EXPECT_EQ(KeeperManager::spawnScrollback(), c.sent);
    }
    tarnwick::AppSettings::remove("scrollback");
}

TEST(KeeperManager, InstallsTheExecutableOnceAndReplacesItOnlyWhenDifferent) {
    IsolatedRoot r;
    const std::string resource = r.root + "/resource";
    std::ofstream(resource) << "first build";
    // The inode number tells a replacement from a rewrite: writing into the file keeps it, while a
    // rename puts another file at the same path.
    auto inode = [](const std::string& p) {
        struct stat st{};
        ::stat(p.c_str(), &st);
        return st.st_ino;
    };
    KeeperManager m;
    m.resourceOverride = resource;
    auto installed = m.binaryURL();
    ASSERT_TRUE(installed);
    EXPECT_EQ(*installed, r.root + "/bin/tarnwick-keeper-" + KeeperManager::buildName());
    const auto firstInode = inode(*installed);
    std::ofstream(resource) << "second build";
    EXPECT_EQ(m.binaryURL(), installed) << "one install per run";
    EXPECT_EQ(inode(*installed), firstInode);

    // A new manager stands for the next run, since the first one keeps the answer from its first
    // install. The path is the same because the build name has not changed, so only the content
    // can reveal the difference.
    KeeperManager again;
    again.resourceOverride = resource;
    ASSERT_EQ(again.binaryURL(), installed);
    // The old and new files exist side by side until the rename, so they cannot share a number. A
    // keeper still running the old executable goes on using the old file.
    EXPECT_NE(inode(*installed), firstInode) << "replaced through a rename, not rewritten in place";
    const auto secondInode = inode(*installed);
    KeeperManager same;
    same.resourceOverride = resource;
    ASSERT_EQ(same.binaryURL(), installed);
    EXPECT_EQ(inode(*installed), secondInode) << "identical content is left alone";
    // The install goes through a temporary name that carries the process id, and nothing may be
    // left under it.
    EXPECT_FALSE(std::filesystem::exists(r.root + "/bin/.tmp-" + std::to_string(::getpid())));
}

TEST(KeeperManager, OldBuildsGoOnlyWhenNoSessionRuns) {
    IsolatedRoot r;
    const std::string resource = r.root + "/resource";
    std::ofstream(resource) << "build";
    KeeperManager m;
    m.cleanupOldBinaries();  // never installed: nothing to keep, nothing done
    m.resourceOverride = resource;
    ASSERT_TRUE(m.binaryURL());
    // Shares the prefix of the installed builds but not the current build name, so it is due for
    // removal. The text file next to it lacks the prefix and must survive.
    const std::string old = r.root + "/bin/tarnwick-keeper-0.0.1-old";
    const std::string other = r.root + "/bin/notes.txt";
    std::ofstream(old) << "x";
    std::ofstream(other) << "x";
    // An ordinary empty file is enough here: the presence of a ".sock" name is what holds the
    // cleanup back, with no listener behind it.
    std::ofstream(r.file("0123456789abcdef", ".sock")) << "";
    m.cleanupOldBinaries();
    EXPECT_TRUE(std::filesystem::exists(old)) << "a session may still run the old build";
    std::filesystem::remove(r.file("0123456789abcdef", ".sock"));
    m.cleanupOldBinaries();
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_TRUE(std::filesystem::exists(*m.binaryURL()));
}

TEST(KeeperManager, RecoveryListsOnlyLiveUnclaimedSessionsWithAMeta) {
    IsolatedRoot r;
    const std::string stale = "00000000000000a1", live = "00000000000000a2", noMeta = "00000000000000a3",
                      oldMeta = "00000000000000a4", closed = "00000000000000a5", detached = "00000000000000a6";
    staleSocket(stale);
    writeMeta(stale, 1, "/stale");
    std::ofstream(r.file(stale, ".closed")) << "closed\n";
    // Holds the listeners open to the end of the test. If one were closed early, its session would
    // turn into a stale one.
    std::vector<UniqueFd> listeners;
    for (const auto& id : {live, noMeta, oldMeta, closed, detached}) {
        // With room in the backlog, a connect succeeds although nobody here calls accept, so these
        // sessions look alive.
        auto l = kp::bindPrivateListener(kp::socketPath(id), 8);
        ASSERT_TRUE(l);
        listeners.push_back(std::move(l.value()));
    }
    writeMeta(live, 1, "/work/live");
    writeMeta(oldMeta, 1, "/x", 2);
    writeMeta(closed, 1, "/x");
    ASSERT_TRUE(KeeperClosed::record(closed, r.sessions()));
    writeMeta(detached, 1, "/x");
    tarnwick::KeeperDetached::write(detached, {.detachedAt = std::chrono::system_clock::now()}, r.sessions());
    // A planted name that is not an id is never turned into a path.
    std::ofstream(r.sessions() + "/..sock") << "";

    KeeperManager m;
    // This call also cleans up: it removes the files of the session whose socket refuses. It
    // therefore has to come before the file checks below.
    const auto sessions = m.unclaimedSessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].id, live);
    EXPECT_EQ(sessions[0].cwd, "/work/live");
    for (const char* suffix : {".sock", ".json", ".closed"})
        EXPECT_FALSE(std::filesystem::exists(r.file(stale, suffix))) << suffix;
    EXPECT_TRUE(std::filesystem::exists(r.file(noMeta, ".sock"))) << "a connect error other than refused keeps files";

    // The detached session has a listener and a valid meta, yet it appears only in this list and
    // not among the unclaimed ones.
    const auto listed = m.detachedSessions();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, detached);
    EXPECT_TRUE(listed[0].info);
}

TEST(KeeperManager, BackgroundAttachReportsWhetherTheKeeperStillListens) {
    IsolatedRoot r;
    // `silent` is connectable but never replies, `gone` has only a socket file left, and `closed`
    // has a listener as well as a closed marker.
    const std::string silent = "00000000000000b1", gone = "00000000000000b2", closed = "00000000000000b3";
    auto listener = kp::bindPrivateListener(kp::socketPath(silent), 8);
    ASSERT_TRUE(listener);
    staleSocket(gone);
    writeMeta(gone, 1, "/");
    auto closedListener = kp::bindPrivateListener(kp::socketPath(closed), 8);
    ASSERT_TRUE(KeeperClosed::record(closed, r.sessions()));
    struct Case {
        std::string id;
        bool listening;
    };
    // The marker outweighs the listener, so `closed` is reported as not listening. The malformed
    // id gets the same answer. No client is handed over in any of the four cases, so the flag is
    // what a caller can tell them apart by.
    for (const Case& c : {Case{silent, true}, Case{gone, false}, Case{closed, false}, Case{"../escape", false}}) {
        SCOPED_TRACE(c.id);
        KeeperManager m;
        std::optional<bool> listening;
        std::shared_ptr<KeeperClient> client;
        const auto start = std::chrono::steady_clock::now();
        m.attachSessionAsync(c.id, 200ms, [&](auto cl, bool l) {
            client = cl;
            listening = l;
        });
        ASSERT_TRUE(pumpUntil([&] { return listening.has_value(); }));
        EXPECT_EQ(client, nullptr);
        EXPECT_EQ(*listening, c.listening);
        // Ten times the wait that was asked for, which leaves room for a slow machine but still
        // catches an attach that ignores its timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    }
    // The attach itself removed the leftovers of the dead session, its meta included.
    EXPECT_FALSE(std::filesystem::exists(r.file(gone, ".sock")));
    EXPECT_FALSE(std::filesystem::exists(r.file(gone, ".json")));
}

TEST(KeeperManager, ATenfoldHungRestoreTakesOneWaitNotTen) {
    IsolatedRoot r;
    std::vector<UniqueFd> listeners;
    KeeperManager m;
    int answered = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        // Fifteen characters and one digit make a valid id, so the loop count cannot go above ten
        // without changing this.
        const std::string id = "00000000000000c" + std::to_string(i);
        listeners.push_back(std::move(kp::bindPrivateListener(kp::socketPath(id), 8).value()));
        m.attachSessionAsync(id, 500ms, [&](auto, bool) { ++answered; });
    }
    ASSERT_TRUE(pumpUntil([&] { return answered == 10; }, 10s));
    // One after the other, ten waits of 500 ms would take 5 s. Side by side they take about 0.5 s,
    // so the 3 s bound separates the two.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(KeeperManager, RealKeeperRunsTheShellAndIsReaped) {
    IsolatedRoot r;
    KeeperManager m;
    m.resourceOverride = TARNWICK_KEEPER_PATH;
    // "hello-42" can only appear if a shell worked out the sum, as the script's own text does not
    // contain it. The sleep keeps the shell alive, so the close further down has something to end.
    auto client = createReal(m, "echo hello-$((40+2)); sleep 30");
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(client->isNew);
    EXPECT_TRUE(m.adopted(client->id));
    EXPECT_EQ(m.reaperCount(), 1u);
    std::string out;
    std::optional<std::optional<std::int32_t>> exited;
    client->onOutput = [&](std::span<const std::uint8_t> b) { out.append(b.begin(), b.end()); };
    client->onExited = [&](std::optional<std::int32_t> code) { exited = code; };
    client->onTerminalState = [](const std::vector<std::uint8_t>&) { return true; };
    // Comes after the handlers are set, so the first output already has somewhere to go.
    client->startStreaming();
    ASSERT_TRUE(pumpUntil([&] { return out.find("hello-42") != std::string::npos; }, 10s)) << out;

    // Read while the session is alive, because both process ids are needed once it has ended.
    auto meta = kp::readMetaFile(kp::metaPath(client->id));
    ASSERT_TRUE(meta);
    std::ifstream envFile("/proc/" + std::to_string(meta->keeperPid) + "/environ");
    const std::string environ((std::istreambuf_iterator<char>(envFile)), {});
    // The file holds entries separated by zero bytes, so it is read whole into a string and
    // searched. LANG is not in the list createReal passes, so the keeper's environment is more
    // than a copy of that list.
    EXPECT_NE(environ.find("PATH="), std::string::npos);
    EXPECT_NE(environ.find("LANG="), std::string::npos);
    EXPECT_EQ(std::filesystem::status(kp::metaPath(client->id)).permissions() & std::filesystem::perms::group_all,
              std::filesystem::perms::none);

    client->close(false);  // KILL: the keeper ends the shell and exits
    ASSERT_TRUE(pumpUntil([&] { return m.reaperCount() == 0; }, 10s));
    EXPECT_FALSE(running(meta->keeperPid));
    EXPECT_FALSE(running(meta->pid));
}

TEST(KeeperManager, ClosingASessionWithoutAConnectionEndsItsKeeper) {
    IsolatedRoot r;
    KeeperManager m;
    m.resourceOverride = TARNWICK_KEEPER_PATH;
    auto client = createReal(m, "sleep 1000");
    ASSERT_NE(client, nullptr);
    auto meta = kp::readMetaFile(kp::metaPath(client->id));
    ASSERT_TRUE(meta);
    // Drops the connection but not the session, so killSession has only the id to work from.
    client->detach();
    ASSERT_TRUE(KeeperClosed::record(client->id, r.sessions()));
    m.killSession(client->id);
    ASSERT_TRUE(pumpUntil([&] { return m.reaperCount() == 0; }, 10s));
    // The shell is the keeper's child and not this process's, so the reaper count says nothing
    // about it. It may go a moment later, hence the polling.
    EXPECT_TRUE(pumpUntil([&] { return !running(meta->pid); }, 5s)) << "the shell went with its keeper";
}

TEST(KeeperManager, SignalFallbackSparesAProcessThatIsNotOurKeeper) {
    IsolatedRoot r;
    const std::string id = "00000000000000d1";
    auto listener = kp::bindPrivateListener(kp::socketPath(id), 8);  // accepts, never answers
    ASSERT_TRUE(listener);
    // Forked before the meta is written, because the meta has to carry this process id.
    const pid_t stranger = ::fork();
    if (stranger == 0) {
        ::execl("/bin/sleep", "sleep", "30", nullptr);
        ::_exit(127);
    }
    // Names the stranger as the keeper, as would happen if a dead keeper's id had been given to
    // another process.
    writeMeta(id, stranger, "/");
    KeeperManager m;
    m.killSession(id);
    // The condition is never true, so this pumps for the full 1.5 s and gives a signal time to be
    // sent.
    pumpUntil([] { return false; }, 1500ms);
    // The stranger is this process's child and has not been waited for, so a kill would leave it
    // as a zombie. `running` counts that as dead, so the check would notice.
    EXPECT_TRUE(running(stranger));
    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
}

}  // namespace
}  // namespace keepertest
