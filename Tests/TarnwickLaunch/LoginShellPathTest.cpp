/*
 * Covers how the PATH for child processes is put together: asking the user's login shell, caching
 * its answer and merging it with the inherited PATH and the standard folders. The query tests
 * start real shells with HOME set to a temporary folder, so the profile they read is the test's
 * own. The cache tests pass in their own query function, which lets them count runs and hold an
 * answer back.
 */
#include "Tarnwick/Core/Launch/LoginShellPath.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Each folder gets a leading colon, so the result can be appended directly to an expected head.
std::string standardTail() {
    std::string tail;
    for (const auto& d : LoginShellPath::standardDirs()) tail += ":" + d;
    return tail;
}

TEST(LoginShellPathTest, MergesLoginBaseAndStandardFolders) {
    struct Case {
        const char* name;
        std::optional<std::string> login, base;
        std::string expectedHead;  // before the standard folders
    };
    // Login folders come before base ones, and the first occurrence stays: "/a:/b:/a" with "/b:/c"
    // gives /a, /b, /c. A new row must not use a standard folder in its head, as that folder would
    // then be missing from the tail.
    const Case cases[] = {
        {"duplicates dropped in order", "/a:/b:/a", "/b:/c", "/a:/b:/c"},
        {"no login answer", std::nullopt, "/usr/bin:/bin", "/usr/bin:/bin"},
        {"spaces trimmed before the duplicate test", " /a :/b", "/a\t:/c", "/a:/b:/c"},
        {"empty components dropped", "/a::/b:", "::", "/a:/b"},
        {"the shim folder never passes", "/x/tarnwick/codex-shim/bin:/a", "/h/.local/share/tarnwick/codex-shim/bin",
         "/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoginShellPath::childPath(c.login, c.base), c.expectedHead + standardTail());
    }
    // A standard folder already listed is not repeated.
    const std::string local = LoginShellPath::standardDirs()[1];
    const std::string merged = LoginShellPath::childPath(local, std::nullopt);
    // The first and last match coincide only if the folder occurs once.
    EXPECT_EQ(merged.find(local), merged.rfind(local));
}

class LoginShellQueryTest : public testing::Test {
protected:
    // A login bash reads ~/.bash_profile from this HOME.
    void profile(const std::string& text) { home.write(".bash_profile", text); }
    // Must be declared before homeEnv, whose initializer uses its path: members are initialized in
    // order of declaration.
    test::TempFolder home;
    test::ScopedEnv homeEnv{"HOME", home.path()};
};

TEST_F(LoginShellQueryTest, APlainProfileGivesItsPath) {
    profile("PATH=/opt/x/bin:/usr/bin:/bin\n");
    EXPECT_EQ(LoginShellPath::queryLoginShell("/bin/bash", 5000ms), "/opt/x/bin:/usr/bin:/bin");
}

TEST_F(LoginShellQueryTest, ABannerPrintingProfileIsRejected) {
    // The banner lands on the same output as the answer, so the whole answer is dropped and not
    // just its first line.
    profile("echo 'Welcome back!'\nPATH=/usr/bin:/bin\n");
    EXPECT_EQ(LoginShellPath::queryLoginShell("/bin/bash", 5000ms), std::nullopt);
}

// Covers a shell that exits with an error, one that cannot be started, and one that answers with
// text that is no absolute path.
TEST_F(LoginShellQueryTest, FailuresAreRejected) {
    profile("exit 3\n");
    EXPECT_EQ(LoginShellPath::queryLoginShell("/bin/bash", 5000ms), std::nullopt);
    EXPECT_EQ(LoginShellPath::queryLoginShell(home / "no-such-shell", 5000ms), std::nullopt);
    profile("PATH=nothing-like-a-path\n");
    EXPECT_EQ(LoginShellPath::queryLoginShell("/bin/bash", 5000ms), std::nullopt);
}

// Stands a pipe whose writer stays open in for our standard input, as a
// terminal the user never types into would be.
class HeldStandardInput {
public:
    HeldStandardInput() {
        saved_ = ::dup(STDIN_FILENO);
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
        // Keeping the write end open is what makes a read block; once it closed, the reader would
        // get end of file and the profile would carry on.
        writer_ = fds[1];
    }
    // Puts the real standard input back before closing the saved copy, so later tests do not
    // inherit the pipe.
    ~HeldStandardInput() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
        ::close(writer_);
    }

private:
    int saved_ = -1, writer_ = -1;
};

TEST_F(LoginShellQueryTest, AProfileWaitingForInputIsKilledAtTheTimeoutAndTheFailureKept) {
    profile("read answer\nPATH=/usr/bin:/bin\n");
    HeldStandardInput stdinHeld;
    std::atomic<int> runs{0};
    LoginShellPath::Cache cache([&](std::chrono::milliseconds timeout) {
        ++runs;
        return LoginShellPath::queryLoginShell("/bin/bash", timeout);
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(cache.get(300ms), std::nullopt);
    const auto took = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the shell was really waiting and did not fail early. The upper
    // one allows the kill grace plus two seconds for a busy machine.
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 300ms + LoginShellPath::killGrace + 2s);
    // Cached: answered at once, the shell not asked again.
    EXPECT_EQ(cache.get(300ms), std::nullopt);
    EXPECT_EQ(runs.load(), 1);
}

TEST(LoginShellPathCacheTest, CallersDuringAWarmQueryWaitForItInsteadOfAskingAgain) {
    std::atomic<int> runs{0};
    std::atomic<bool> release{false};
    LoginShellPath::Cache cache([&](std::chrono::milliseconds) -> std::optional<std::string> {
        ++runs;
        while (!release) std::this_thread::sleep_for(1ms);
        return "/a:/b";
    });
    // Must return while the query is still blocked, since release is set further down on this same
    // thread.
    cache.warm(5000ms);
    std::vector<std::thread> callers;
    std::atomic<int> answered{0};
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] {
            if (cache.get(5000ms) == std::optional<std::string>("/a:/b")) ++answered;
        });
    // Gives the callers time to reach get. None can have an answer before the release, however
    // slowly the threads start.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(answered.load(), 0);
    release = true;
    for (auto& t : callers) t.join();
    EXPECT_EQ(answered.load(), 4);
    // One run for warm and four callers: they all shared the query already under way.
    EXPECT_EQ(runs.load(), 1);
    cache.warm(5000ms);  // already answered: nothing runs
    EXPECT_EQ(runs.load(), 1);
}

TEST(LoginShellPathTest, FishIsAskedWithItsOwnCommand) {
    // PATH is a list in fish, so it is joined with colons to get the form that other shells print.
    EXPECT_EQ(LoginShellPath::queryArguments("/usr/bin/fish"),
              (std::vector<std::string>{"-lc", "string join : $PATH"}));
    EXPECT_EQ(LoginShellPath::queryArguments("/bin/zsh"), (std::vector<std::string>{"-lc", "printf %s \"$PATH\""}));

    // A stand-in named fish records what it was asked and answers like fish.
    test::TempFolder dir;
    // The script writes its arguments one to a line into a file beside itself. It has to be named
    // fish, because the command is chosen by the shell's name.
    dir.write("fish",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\nprintf '/f/bin:/usr/bin'\n", 0755);
    EXPECT_EQ(LoginShellPath::queryLoginShell(dir / "fish", 5000ms), "/f/bin:/usr/bin");
    EXPECT_EQ(dir.read("args"), "-lc\nstring join : $PATH\n");
}

}  // namespace
}  // namespace tarnwick
