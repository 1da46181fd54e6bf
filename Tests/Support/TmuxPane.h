#pragma once
// What another terminal shows for the same bytes: a private tmux server with
// no configuration runs `cat` on a file in a window of the exact size, and
// capture-pane reads the window's text back (trailing blanks dropped).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace ansiloom::testing {

inline std::string runShell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

inline bool tmuxInstalled() { return !runShell("command -v tmux").empty(); }

// `tag` names the server; use one per file, since a server being killed may
// still hold its socket. cat is quick, but the pane fills asynchronously: the
// capture is polled until it equals `expected` or a few seconds pass, and the
// last capture is returned. `rawOutput` turns off the pane's output
// processing, for bytes that went through a pty's once already (a newline
// the program wrote bare must stay a bare line feed).
inline std::string tmuxCapture(const std::filesystem::path& file, int cols, int rows, const std::string& tag,
                               const std::string& expected, bool rawOutput = false) {
    const std::string socket = "tarnwick-test-" + std::to_string(getpid()) + "-" + tag;
    const std::string tmux = "tmux -L " + socket + " -f /dev/null ";
    runShell(tmux + "start-server \\; set -g status off \\; new-session -d -x " + std::to_string(cols) +
             " -y " + std::to_string(rows) + " '" + (rawOutput ? "stty -opost; " : "") + "cat " +
             file.string() + "; sleep 30' 2>&1");
    std::string captured;
    for (int attempt = 0; attempt < 50; ++attempt) {
        captured = runShell(tmux + "capture-pane -p 2>/dev/null");
        if (captured == expected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    runShell(tmux + "kill-server 2>/dev/null");
    return captured;
}

}  // namespace ansiloom::testing
