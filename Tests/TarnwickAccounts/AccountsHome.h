#pragma once
// A private home for the account tests: HOME, the settings and state folders
// inside a temporary folder, no CLAUDE_CONFIG_DIR or CODEX_HOME, and a bin
// folder for fake claude and codex programs on a PATH that alone is searched
// (none of the machine's own agents).

#include <mutex>
#include <string>
#include <vector>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

namespace tarnwick::test {

class AccountsHome {
public:
    AccountsHome();

    const std::string& home() const { return home_; }
    std::string operator/(const std::string& relative) const { return home_ + "/" + relative; }
    // Writes a file under the home, making its folders.
    std::string write(const std::string& relative, const std::string& content) const;
    std::string read(const std::string& relative) const { return folder_.read("home/" + relative); }
    // A fake program in the bin folder: records its arguments and `variable`
    // to "<name>.calls" in the temporary folder, then prints `output`.
    void fakeProgram(const std::string& name, const std::string& variable, const std::string& output = "") const;
    // The calls recorded so far, one line each.
    std::string calls(const std::string& name) const;
    std::string binDir() const { return folder_ / "bin"; }
    const TempFolder& folder() const { return folder_; }

private:
    TempFolder folder_;
    std::string home_;
    ScopedEnv env_;
};

// A .claude.json logged into `uuid`.
std::string loggedInClaudeJSON(const std::string& uuid);

// Lines sent to the debug log while alive.
class DebugLines {
public:
    DebugLines();
    ~DebugLines();
    bool contains(const std::string& fragment) const;

private:
    mutable std::mutex lock_;  // the deletion logs from its worker
    std::vector<std::string> lines_;
};

}  // namespace tarnwick::test
