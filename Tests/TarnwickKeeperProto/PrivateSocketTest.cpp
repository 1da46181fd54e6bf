/*
 * Checks on the real file system that keeper folders and sockets belong to their owner alone and
 * that unsuitable paths are refused without being altered. Each test works in its own TempFolder,
 * builds the situation with plain system calls, calls the functions under test and reads the
 * result back with modeOf or lstat. The umask belongs to the whole process, so tests that change
 * it put it back before the first check that can return early.
 */
#include "TarnwickKeeperProto/PrivateSocket.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

#include "Support/TempFolder.h"
#include "TarnwickKeeperProto/KeeperFrameIO.h"
#include "TestSupport.h"

using namespace tarnwick::keeperproto;
using tarnwick::base::UniqueFd;

namespace {
// Uses lstat, so a link is reported as itself and not as its target. The mask keeps the set-id and
// sticky bits, so comparing with 0700 also requires those to be clear. If lstat fails, the failure
// is recorded and 0 is returned.
unsigned modeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}
}  // namespace

TEST(PrivateSocket, EnsurePrivateDirCreatesFoldersOwnerOnly) {
    tarnwick::test::TempFolder tmp;
    // With a umask of 0 nothing is filtered out, so the 0700 found below must come from the
    // function's own request and not from the environment.
    const mode_t old = ::umask(0);
    auto made = ensurePrivateDir(tmp.path() + "/tarnwick/keeper/s/");
    ::umask(old);
    ASSERT_TRUE(made) << made.error().detail;
    // Every level that had to be created is checked, not just the last one.
    for (const char* sub : {"/tarnwick", "/tarnwick/keeper", "/tarnwick/keeper/s"}) {
        SCOPED_TRACE(sub);
        EXPECT_EQ(modeOf(tmp.path() + sub), 0700u);
    }
    // An existing folder others can only read is accepted as it is: it may
    // be the user's home, whose mode is not ours to change.
    ASSERT_EQ(::chmod((tmp.path() + "/tarnwick/keeper/s").c_str(), 0755), 0);
    // 0755 passes because group and others have no write bit; 0770 and 0777 are refused in the
    // next test.
    ASSERT_TRUE(ensurePrivateDir(tmp.path() + "/tarnwick/keeper/s"));
    EXPECT_EQ(modeOf(tmp.path() + "/tarnwick/keeper/s"), 0755u);
}

TEST(PrivateSocket, UnsafeFoldersAreRefusedAndLeftAlone) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> make;  // returns the folder to check
        // Zero also marks rows where the path is a link or a file, for which a folder mode says
        // nothing.
        unsigned modeAfter;                                   // 0: not examined
    } cases[] = {
        {"symbolic link to a private folder",
         [](const std::string& root) {
             ::mkdir((root + "/real").c_str(), 0700);
             ::symlink((root + "/real").c_str(), (root + "/link").c_str());
             // The target is a proper 0700 folder that would pass under its own name, so the link
             // is the one reason to refuse.
             return root + "/link";
         },
         0},
        {"writable by others",
         [](const std::string& root) {
             ::mkdir((root + "/open").c_str(), 0700);
             ::chmod((root + "/open").c_str(), 0777);
             // The mode is set with chmod because the one given to mkdir is reduced by the umask.
             return root + "/open";
         },
         0777},
        {"writable by the group",
         [](const std::string& root) {
             ::mkdir((root + "/group").c_str(), 0700);
             ::chmod((root + "/group").c_str(), 0770);
             return root + "/group";
         },
         0770},
        {"a file, not a folder",
         [](const std::string& root) {
             UniqueFd f(::open((root + "/file").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
             return root + "/file";
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tarnwick::test::TempFolder tmp;
        std::string dir = c.make(tmp.path());
        EXPECT_FALSE(checkPrivateDir(dir));
        EXPECT_FALSE(ensurePrivateDir(dir));
        // Binding has to check the folder itself: a caller may come here without having called
        // ensurePrivateDir first.
        EXPECT_FALSE(bindPrivateListener(dir + "/x.sock", 1));
        if (c.modeAfter) {
            // An unchanged mode shows that ensurePrivateDir refused the folder and did not tighten
            // it to make it pass.
            EXPECT_EQ(modeOf(dir), c.modeAfter);
        }
    }
}

TEST(PrivateSocket, FolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    tarnwick::test::TempFolder tmp;
    const std::string dir = tmp.path() + "/theirs";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    // The mode stays 0700, so only the owner is wrong. Root could still create files here, which
    // means the refusal must come from comparing owners and not from a permission error.
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(checkPrivateDir(dir));
    EXPECT_FALSE(ensurePrivateDir(dir));
    EXPECT_FALSE(bindPrivateListener(dir + "/x.sock", 1));
}

TEST(PrivateSocket, ListenerSocketIsOwnerOnlyWhateverTheUmask) {
    tarnwick::test::TempFolder tmp;
    const std::string path = tmp.path() + "/cli.sock";
    const mode_t old = ::umask(0);
    auto listener = bindPrivateListener(path, 4);
    // One call both restores the old mask and returns the one in force, so any value but 0 means
    // that binding changed the umask and left it so.
    EXPECT_EQ(::umask(old), 0u) << "umask not restored";
    ASSERT_TRUE(listener) << listener.error().detail;
    EXPECT_EQ(modeOf(path), 0600u);
    // Without this flag a program started by the process would inherit the listener.
    EXPECT_EQ(::fcntl(listener->get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

    // The listening socket queues the connection, so this returns before accept4 is called and one
    // thread can play both sides.
    auto client = connectLocalSocket(path);
    ASSERT_TRUE(client) << client.error().detail;
    UniqueFd server(::accept4(listener->get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(server.valid());
    EXPECT_TRUE(KeeperFrameIO::peerIsSameUID(server.get()));
    EXPECT_TRUE(KeeperFrameIO::peerIsSameUID(client->get()));
}

TEST(PrivateSocket, StaleSocketIsReplacedOtherFilesAreNot) {
    tarnwick::test::TempFolder tmp;
    const std::string sock = tmp.path() + "/a.sock";
    { auto first = bindPrivateListener(sock, 1); ASSERT_TRUE(first); }
    // The first listener is closed; its file remains and is replaced.
    auto second = bindPrivateListener(sock, 1);
    // Closing a Unix socket does not remove its file, and a plain bind on an existing path fails
    // with EADDRINUSE, so success here means the leftover was cleared first.
    ASSERT_TRUE(second) << second.error().detail;
    EXPECT_TRUE(connectLocalSocket(sock));

    const std::string file = tmp.path() + "/b.sock";
    UniqueFd f(::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    EXPECT_FALSE(bindPrivateListener(file, 1));
    struct stat st{};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    // Still a regular file, so the failed bind did not unlink it.
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(PrivateSocket, SocketPathsAreLimitedTo103Bytes) {
    tarnwick::test::TempFolder tmp;
    // With a folder path of 20 bytes the prefix is 21, so 103 - 21 - 5 = 77 fill characters are
    // added. The length must be at least the prefix plus 5; below that the unsigned subtraction
    // wraps.
    auto pathOfLength = [&](std::size_t length) {
        std::string p = tmp.path() + "/";
        p += std::string(length - p.size() - 5, 'x');
        return p + ".sock";
    };
    struct Case {
        std::size_t length;
        bool fits;
    } cases[] = {{103, true}, {104, false}, {107, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string path = pathOfLength(c.length);
        ASSERT_EQ(path.size(), c.length);
        auto listener = bindPrivateListener(path, 1);
        EXPECT_EQ(listener.hasValue(), c.fits);
        if (!listener) {
            EXPECT_EQ(listener.error().code, ENAMETOOLONG);
        }
        // The listener must still be open here, or the path that fits would have nobody to connect
        // to.
        auto client = connectLocalSocket(path);
        EXPECT_EQ(client.hasValue(), c.fits);
        if (!client) {
            EXPECT_EQ(client.error().code, c.fits ? 0 : ENAMETOOLONG);
        }
    }
    EXPECT_FALSE(connectLocalSocket(""));
    EXPECT_FALSE(connectLocalSocket(tmp.path() + "/nobody-listens.sock"));
}
