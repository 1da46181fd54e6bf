/*
 * Builds throwaway git repositories through the shell and waits on the Qt event loop. sh checks
 * the exit status and discards the output; output returns the text and ignores the status. A
 * GitIdentity has to exist before the scripts run, because they inherit the environment it sets.
 */
#include "ScriptedRepo.h"

#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace tarnwick::test {

GitIdentity::GitIdentity() {
    for (const char* who : {"AUTHOR", "COMMITTER"}) {
        env_.set(std::string("GIT_") + who + "_NAME", "tester");
        env_.set(std::string("GIT_") + who + "_EMAIL", "tester@example.com");
        // One date for every commit: the same tree always makes the same
        // stash commit.
        env_.set(std::string("GIT_") + who + "_DATE", "2024-01-01T00:00:00Z");
    }
    env_.set("GIT_CONFIG_NOSYSTEM", "1");
    env_.set("GIT_CONFIG_GLOBAL", "/dev/null");
}

void sh(const std::string& dir, const std::string& script) {
    // The parentheses make the redirection cover the whole script, and nothing runs when cd fails.
    const std::string cmd = "cd '" + dir + "' && (" + script + ") >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << script;
}

std::string output(const std::string& dir, const std::string& command) {
    const std::string cmd = "cd '" + dir + "' && " + command + " 2>/dev/null";
    std::string text;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
        ::pclose(p);
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

ScriptedRepo::ScriptedRepo() {
    sh(temp_.path(), "git init -q -b main . && printf 'one\\n' > a.txt && git add a.txt && git commit -qm one");
    // Git's own spelling of the root can differ from the folder's path, for instance where a
    // symbolic link is resolved.
    root_ = output(temp_.path(), "git rev-parse --show-toplevel");
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeout.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, since the last event pass may have fulfilled the condition just as time ran
    // out.
    return done();
}

}  // namespace tarnwick::test
