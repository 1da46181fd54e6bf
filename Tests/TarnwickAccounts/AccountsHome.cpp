/*
 * Gives the account tests a throwaway environment: folders in a temporary directory, variables
 * that point at them, and shell scripts standing in for agent programs. A test writes files under
 * the home, runs the code under test, then reads back what a fake recorded. The debug-line
 * recorder works separately, holding a process-wide capture hook for as long as it lives.
 */
#include "AccountsHome.h"

#include <sys/stat.h>

#include <cstdlib>

#include "Support/ProgramFolder.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick::test {

// home_ is made from folder_, so folder_ must stay declared before it.
AccountsHome::AccountsHome() : home_(folder_.mkdir("home")) {
    // The fakes' own needs beside them.
    linkPrograms(folder_, "bin", {"sh", "sleep"});
    env_.set("HOME", home_);
    env_.set("XDG_CONFIG_HOME", folder_.mkdir("config"));
    env_.set("XDG_STATE_HOME", folder_.mkdir("state"));
    env_.set("CLAUDE_CONFIG_DIR", std::nullopt);
    env_.set("CODEX_HOME", std::nullopt);
    // Only the fakes: no agent the machine has installed, wherever it is.
    env_.set("PATH", folder_ / "bin");
    env_.set("TARNWICK_PATH_ONLY", "1");
}

std::string AccountsHome::write(const std::string& relative, const std::string& content) const {
    return folder_.write("home/" + relative, content);
}

// Running the fake `claude` as `claude -x`, with the variable set to /d, appends "-x /d" to
// claude.calls. printf '%s' prints `output` without reading % or backslashes in it, and adds no
// line feed.
void AccountsHome::fakeProgram(const std::string& name, const std::string& variable, const std::string& output) const {
    folder_.write("bin/" + name,
                  "#!/bin/sh\necho \"$* $" + variable + "\" >> '" + (folder_ / (name + ".calls")) + "'\nprintf '%s' '" +
                      output + "'\n",
                  0755);
}

std::string AccountsHome::calls(const std::string& name) const { return folder_.read(name + ".calls"); }

std::string loggedInClaudeJSON(const std::string& uuid) {
    return R"({"oauthAccount":{"accountUuid":")" + uuid + R"("}})";
}

DebugLines::DebugLines() {
    TWDebugLog::setCaptureForTesting([this](std::string_view line) {
        std::lock_guard guard(lock_);
        lines_.emplace_back(line);
    });
}

// The hook holds `this`, so it has to be cleared before lines_ and lock_ go away.
DebugLines::~DebugLines() { TWDebugLog::setCaptureForTesting(nullptr); }

bool DebugLines::contains(const std::string& fragment) const {
    std::lock_guard guard(lock_);
    for (const auto& line : lines_)
        if (line.find(fragment) != std::string::npos) return true;
    return false;
}

}  // namespace tarnwick::test
