// The reaper over real processes: copies of bash named "codex" posing as
// app-servers of earlier instances.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <thread>

#include "FakeCodexFixture.h"
#include "Tarnwick/Core/Codex/CodexReaperService.h"

namespace tarnwick {
namespace {

class ReaperProcesses : public test::FakeCodexFixture {
protected:
    void SetUp() override {
        FakeCodexFixture::SetUp();
        root = dir.path() + "/codex";
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(dir.path() + "/fake");
        std::filesystem::copy_file("/bin/bash", dir.path() + "/fake/codex");
        fifo = dir.path() + "/hold";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    }
    void TearDown() override {
        for (pid_t pid : started)
            ::kill(pid, SIGKILL);
        // Also whatever a failed check left standing below a shell.
        for (auto name : {"0a1b2c3d", "1a1b2c3d", "2a1b2c3d", "feedf00d"})
            for (pid_t pid : servers(name))
                ::kill(pid, SIGKILL);
        FakeCodexFixture::TearDown();
    }

    // The server's command: a blocking read on a fifo, so no child process is
    // needed to keep it waiting.
    std::string serverCommand(const std::string& instance, bool trapTerm, bool replaceShell = true) {
        return (replaceShell ? "exec -a codex " : "") + dir.path() + "/fake/codex -c '" + (trapTerm ? "trap \"\" TERM; " : "") +
               "read -r x <>" + fifo + "' app-server --listen unix://" + root + "/" + instance + "/a.sock";
    }

    // Started under setsid by a shell that exits at once: its parent is gone.
    void startOrphan(const std::string& instance, bool trapTerm) {
        std::string script = "setsid bash -c \"" + escape(serverCommand(instance, trapTerm)) + "\" </dev/null >/dev/null 2>&1 & echo $!";
        started.push_back(runForPid(script));
    }

    // Kept below a bash that waits for it.
    void startWithLiveParent(const std::string& instance) {
        std::string script = "setsid bash -c \"" + escape(serverCommand(instance, false, false)) + "; true\" </dev/null >/dev/null 2>&1 & echo $!";
        started.push_back(runForPid(script));
    }

    static std::string escape(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '"' || c == '\\' || c == '$')
                out += '\\';
            out += c;
        }
        return out;
    }

    static pid_t runForPid(const std::string& script) {
        FILE* pipe = ::popen(script.c_str(), "r");
        int pid = 0;
        if (pipe) {
            if (std::fscanf(pipe, "%d", &pid) != 1)
                pid = 0;
            ::pclose(pipe);
        }
        return pid;
    }

    // The pids of processes whose command line names this root.
    std::vector<pid_t> servers(const std::string& instance) {
        ProcReaperSystem system;
        std::vector<pid_t> out;
        for (const auto& [pid, proc] : system.processTable())
            if (auto args = system.argv(pid))
                if (CodexOrphanReaper::listenSocketPath(*args, root) == root + "/" + instance + "/a.sock")
                    out.push_back(pid);
        return out;
    }

    std::string root;
    std::string fifo;
    std::vector<pid_t> started;
};

TEST_F(ReaperProcesses, StopsOrphansAndSparesTheRest) {
    startOrphan("0a1b2c3d", false);
    startOrphan("1a1b2c3d", true);
    startWithLiveParent("2a1b2c3d");
    startOrphan("feedf00d", false);  // the kept instance
    for (auto name : {"0a1b2c3d", "1a1b2c3d", "2a1b2c3d", "feedf00d"}) {
        std::filesystem::create_directories(root + "/" + name);
        ::utimensat(AT_FDCWD, (root + "/" + name).c_str(),
                    std::array<timespec, 2>{timespec{1000, 0}, timespec{1000, 0}}.data(), 0);
    }
    // Wait until all four stand as the reaper will see them (exec done,
    // orphans reparented); starting them can be slow on a busy machine.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        bool ready = true;
        for (auto name : {"0a1b2c3d", "1a1b2c3d", "2a1b2c3d", "feedf00d"})
            ready = ready && servers(name).size() == 1;
        if (ready)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto live = servers("2a1b2c3d");
    auto kept = servers("feedf00d");
    ASSERT_EQ(live.size(), 1u);
    ASSERT_EQ(kept.size(), 1u);
    started.insert(started.end(), {live[0], kept[0]});
    auto orphanA = servers("0a1b2c3d");
    auto orphanB = servers("1a1b2c3d");
    ASSERT_EQ(orphanA.size(), 1u);
    ASSERT_EQ(orphanB.size(), 1u);
    started.insert(started.end(), {orphanA[0], orphanB[0]});

    ProcReaperSystem system;
    auto outcome = CodexOrphanReaper::reap("feedf00d", root, system);
    EXPECT_EQ(outcome.orphans, (std::set<pid_t>{orphanA[0], orphanB[0]}));
    EXPECT_TRUE(logged("codex reaper: 孤児 app-server 2 個を回収(TERM 2 / KILL 1 / 残存 0)")) << allLogs();
    EXPECT_TRUE(servers("0a1b2c3d").empty());
    EXPECT_TRUE(servers("1a1b2c3d").empty());
    EXPECT_EQ(servers("2a1b2c3d"), live);
    EXPECT_EQ(servers("feedf00d"), kept);
    // Folders of the stopped servers were old enough to go; the referenced
    // and the kept ones stay.
    EXPECT_FALSE(std::filesystem::exists(root + "/0a1b2c3d"));
    EXPECT_FALSE(std::filesystem::exists(root + "/1a1b2c3d"));
    EXPECT_TRUE(std::filesystem::exists(root + "/2a1b2c3d"));
    EXPECT_TRUE(std::filesystem::exists(root + "/feedf00d"));
}

TEST_F(ReaperProcesses, LinksWithInstanceNamesAreNeverFollowed) {
    std::filesystem::create_directories(dir.path() + "/precious");
    std::ofstream(dir.path() + "/precious/file") << "keep";
    std::filesystem::create_directory_symlink(dir.path() + "/precious", root + "/0a1b2c3d");
    ProcReaperSystem system;
    CodexOrphanReaper::reap("feedf00d", root, system);
    EXPECT_TRUE(std::filesystem::is_symlink(root + "/0a1b2c3d"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/precious/file"));
}

}  // namespace
}  // namespace tarnwick
