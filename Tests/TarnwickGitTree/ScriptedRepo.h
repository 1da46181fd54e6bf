#pragma once
// Repositories built by shell scripts for the git tree tests, and a wait
// that turns the event loop until the model has published.

#include <chrono>
#include <functional>
#include <string>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

namespace tarnwick::test {

// A fixed identity and dates, and no user or system config, for the
// scripts and for the git the code under test runs.
class GitIdentity {
public:
    GitIdentity();

private:
    ScopedEnv env_;
};

// Runs a shell script in `dir`; fails the test when it fails.
void sh(const std::string& dir, const std::string& script);
// The standard output of a shell command in `dir`, trailing line feed dropped.
std::string output(const std::string& dir, const std::string& command);

// A repository with one commit of a.txt ("one\n") on branch main.
class ScriptedRepo {
public:
    ScriptedRepo();
    const std::string& root() const { return root_; }
    std::string head() const { return output(root_, "git rev-parse HEAD"); }
    void run(const std::string& script) const { sh(root_, script); }
    std::string out(const std::string& command) const { return output(root_, command); }
    const TempFolder& folder() const { return temp_; }

private:
    TempFolder temp_;
    std::string root_;
};

// Turns the event loop until `done` or the timeout; returns `done()`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace tarnwick::test
