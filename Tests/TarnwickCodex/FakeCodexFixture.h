/*
 * Gives tests two records to check: the log file that the fake program appends to from its own
 * processes, and the debug lines captured inside the test process. The log also drives the
 * cleanup, since the pids to kill are read back from it. A derived fixture that overrides SetUp or
 * TearDown has to call the ones here as well.
 */
#pragma once
// A folder with a fake "codex" on its own search path, its run log, and the
// debug log captured; every server it started is stopped at the end.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FakeWebSocketServer.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick::test {

class FakeCodexFixture : public testing::Test {
protected:
    void SetUp() override {
        bin = dir.path() + "/bin";
        std::filesystem::create_directories(bin);
        std::filesystem::create_symlink(FAKE_CODEX, bin + "/codex");
        runLog = dir.path() + "/runs.log";
        // Cleared first, so settings from the surrounding environment cannot change how the fake
        // behaves; a test then sets what it needs.
        for (auto name : {"FAKE_CODEX_MODE", "FAKE_CODEX_NO_REMOTE", "FAKE_CODEX_HANG", "FAKE_CODEX_ANSWER_HOME",
                          "FAKE_CODEX_VERSION", "FAKE_CODEX_REPORT"})
            env.set(name, std::nullopt);
        env.set("FAKE_CODEX_LOG", runLog);
        TWDebugLog::setCaptureForTesting([this](std::string_view line) { logs.emplace_back(line); });
    }

    void TearDown() override {
        // The capture holds a pointer to this fixture, so it must be gone before the fixture is.
        TWDebugLog::setCaptureForTesting(nullptr);
        for (pid_t pid : servedPids()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Read afresh on each call because other processes append to the file; with no file yet the
    // list is empty.
    std::vector<std::string> runs() const {
        std::vector<std::string> out;
        std::ifstream in(runLog);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

    int count(std::string_view prefix) const {
        int n = 0;
        for (const auto& line : runs())
            n += line.starts_with(prefix) ? 1 : 0;
        return n;
    }

    std::vector<pid_t> servedPids() const {
        std::vector<pid_t> pids;
        for (const auto& line : runs())
            if (line.starts_with("serve pid="))
                pids.push_back(std::atoi(line.c_str() + 10));
        // The 10 skipped above is the length of "serve pid=", and atoi stops at the space after
        // the number.
        return pids;
    }

    bool logged(std::string_view text) const {
        for (const auto& line : logs)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::string allLogs() const {
        std::string out;
        for (const auto& line : logs)
            out += line + "\n";
        return out;
    }

    TempFolder dir;
    ScopedEnv env;  // the fake's settings, restored after each test
    std::string bin;
    std::string runLog;
    std::vector<std::string> logs;
};

}  // namespace tarnwick::test
