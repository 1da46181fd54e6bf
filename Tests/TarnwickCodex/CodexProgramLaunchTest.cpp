/*
 * Runs the launching side of CodexAppServerSupervisor against real files and processes, with a
 * fake codex program steered through environment variables. The tests go from finding the program
 * on a search path, through short runs for help and version text, to a detached server start. The
 * fixture supplies the temporary folder, the environment and the count of recorded runs. Waiting
 * loops have deadlines, so a child that misbehaves fails a test instead of blocking it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "FakeCodexFixture.h"
#include "Tarnwick/Core/Codex/CodexAppServerSupervisor.h"

namespace tarnwick {
namespace {

using Launch = test::FakeCodexFixture;

// The mode is set by chmod after writing, because a file created by a stream has no execute
// permission and the umask does not affect chmod.
void makeProgram(const std::string& path, mode_t mode) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), mode);
}

TEST_F(Launch, FindsTheRealProgram) {
    // The path ending marks this folder as the shim, whose codex is executable but must be passed
    // over in favour of the real one.
    const std::string shim = dir.path() + "/support/tarnwick/codex-shim/bin";
    const std::string real = dir.path() + "/real";
    const std::string plain = dir.path() + "/plain";
    makeProgram(shim + "/codex", 0755);
    makeProgram(real + "/codex", 0755);
    makeProgram(plain + "/codex", 0644);
    std::filesystem::create_directories(dir.path() + "/folder/codex");  // a folder named codex
    // A codex in the current folder must never be picked up through "" or ".".
    makeProgram(dir.path() + "/cwd/codex", 0755);
    // The current folder belongs to the whole process, so it is put back at the end of the test.
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path() + "/cwd");
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> expected;
    };
    // The relative row splits into an empty entry, ".", "cwd" and the real folder; only the last
    // is absolute, so it supplies the result.
    const Case cases[] = {
        {"shim first", shim + ":" + real, real + "/codex"},
        {"shim only", shim, std::nullopt},
        {"not executable", plain + ":" + real, real + "/codex"},
        {"a folder named codex", dir.path() + "/folder:" + real, real + "/codex"},
        {"relative entries", ":.:cwd:" + real, real + "/codex"},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexAppServerSupervisor::codexExecutable(FixedLaunchPath(c.path)), c.expected);
    }
    std::filesystem::current_path(previous);
}

TEST_F(Launch, HelpRunsAreBounded) {
    FixedLaunchPath path(bin);
    auto found = CodexAppServerSupervisor::helpContains(path, {"app-server", "--help"}, "--listen");
    EXPECT_TRUE(found.found);
    EXPECT_EQ(found.detail, "");

    // When no program is found, the detail names the path that was searched, so the log shows why.
    auto missing = CodexAppServerSupervisor::helpContains(FixedLaunchPath(dir.path() + "/none"), {"--help"}, "x");
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.detail, "codex が見つからない PATH=" + dir.path() + "/none");

    env.set("FAKE_CODEX_HANG", "1");
    // The limit of 300 milliseconds ends a run that would otherwise hang, and the same number
    // appears in the detail text.
    auto hung = CodexAppServerSupervisor::helpContains(path, {"--help"}, "--remote", 300);
    env.set("FAKE_CODEX_HANG", std::nullopt);
    EXPECT_FALSE(hung.found);
    EXPECT_EQ(hung.detail, bin + "/codex 時間切れ(300ms)");
}

TEST_F(Launch, VersionIsAskedOncePerPath) {
    FixedLaunchPath path(bin);
    const std::string exe = bin + "/codex";
    EXPECT_EQ(CodexAppServerSupervisor::codexVersion(path, exe), "codex-cli 9.9.9");
    EXPECT_EQ(CodexAppServerSupervisor::codexVersion(path, exe), "codex-cli 9.9.9");
    EXPECT_EQ(count("run --version"), 1);
    const std::string other = dir.path() + "/other/codex";
    std::filesystem::create_directories(dir.path() + "/other");
    std::filesystem::create_symlink(FAKE_CODEX, other);
    env.set("FAKE_CODEX_VERSION", "codex-cli 1.0.0");
    EXPECT_EQ(CodexAppServerSupervisor::codexVersion(path, other), "codex-cli 1.0.0");
    // Asking about the other path displaced the remembered answer for exe, so exe is run again and
    // now reports the changed variable. The runs add up to three: one for exe, one for other and
    // one more for exe.
    EXPECT_EQ(CodexAppServerSupervisor::codexVersion(path, exe), "codex-cli 1.0.0");  // one pair remembered
    EXPECT_EQ(count("run --version"), 3);
}

TEST_F(Launch, DetachedChildrenInheritNothing) {
    const std::string reportPath = dir.path() + "/report";
    env.set("FAKE_CODEX_MODE", "report");
    env.set("FAKE_CODEX_REPORT", reportPath);
    // A descriptor without close-on-exec that a careless spawn would pass on.
    int leaked = ::open("/dev/null", O_RDONLY);
    // A number below 3 would be a standard stream, which the child has anyway, so the check on its
    // descriptors would prove nothing.
    ASSERT_GE(leaked, 3);
    auto pid = CodexAppServerSupervisor::spawnDetached(FixedLaunchPath(bin), bin + "/codex",
                                                       {"app-server", "--listen", "unix://" + dir.path() + "/s.sock"},
                                                       std::nullopt);
    ::close(leaked);
    ASSERT_TRUE(pid);
    // Until its last line is whole: the program may be slow to start on a busy machine.
    std::string report;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The text search comes first, so back() is not called on an empty report. The final newline
    // shows that the descriptor line is complete.
    while (!(report.find("fds=") != std::string::npos && report.back() == '\n') &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(reportPath);
        report.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The child leads its own session, has no terminal, reads end of file on stdin and holds just
    // descriptors 0, 1 and 2, so the leaked one did not reach it.
    EXPECT_EQ(report, "sid=own\ntty=no\nstdin=eof\nfds=0 1 2 \n");
    EXPECT_TRUE(CodexAppServerSupervisor::processExists(*pid));
    ::kill(*pid, SIGKILL);
    // Our own exited child is collected rather than seen as a live zombie.
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls because the kill takes effect asynchronously.
    while (CodexAppServerSupervisor::processExists(*pid) && std::chrono::steady_clock::now() < gone)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(CodexAppServerSupervisor::processExists(*pid));
    // A result of -1 shows that no child is left to wait for, so processExists has already
    // collected it; a zombie would give its pid here.
    EXPECT_EQ(::waitpid(*pid, nullptr, WNOHANG), -1);
}

// A program that cannot be started has to be reported to the caller as no pid, not as the pid of a
// child that failed at once.
TEST_F(Launch, SpawnFailsForAMissingProgram) {
    EXPECT_EQ(CodexAppServerSupervisor::spawnDetached(FixedLaunchPath(bin), dir.path() + "/missing", {}, std::nullopt),
              std::nullopt);
}

}  // namespace
}  // namespace tarnwick
