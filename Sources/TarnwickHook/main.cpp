// tarnwick-hook: turns one hook invocation of a coding agent into one JSON
// line on the application's hook socket. Apart from a launch that cannot
// exec and a lone --help or --version typed by a person, every path exits 0
// and prints nothing: the agent must never wait on or be disturbed by us.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TarnwickBase/DataFolder.h"
#include "TarnwickHook/HookSocket.h"
#include "TarnwickHook/HookTool.h"
#include "TarnwickHook/ParentTty.h"

namespace {

using namespace tarnwick::hook;

// Far beyond any hook payload (tool results included); a runaway writer must
// not exhaust memory. A longer payload is dropped.
constexpr std::size_t maxPayloadBytes = 256u * 1024 * 1024;

constexpr const char* usageText =
    "usage: tarnwick-hook [EVENT [AGENT]]        (Claude Code; the payload on standard input)\n"
    "       tarnwick-hook --agent codex|gemini   (the payload on standard input)\n"
    "       tarnwick-hook --codex-notify JSON\n"
    "       tarnwick-hook run COMMAND [ARGS...]  (announce COMMAND to tarnwick, then exec it)\n"
    "       tarnwick-hook --help | --version\n"
    "Run by the coding agents' hooks: sends one line to tarnwick's hook socket and\n"
    "exits 0 without printing, whether or not tarnwick is running.\n"
    "TARNWICK_HOOK_DISABLE=1 turns it off. See tarnwick-hook(1).\n";

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

std::optional<std::string> currentDirectory() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::optional<std::string>(buf) : std::nullopt;
}

double now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::optional<std::string> readStdin() {
    std::string text;
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        if (text.size() + static_cast<std::size_t>(n) > maxPayloadBytes) return std::nullopt;
        text.append(buf, static_cast<std::size_t>(n));
    }
}

void send(const Line& line) {
    sendLine(tarnwick::encodeHookLine(line), tarnwick::base::hookSocketPath());  // closed on return
}

int runShim(const std::vector<std::string>& args) {
    std::vector<std::string> command(args.begin() + 2, args.end());
    if (!disabledBy(std::getenv("TARNWICK_HOOK_DISABLE"))) {
        Context context;
        if (::isatty(STDIN_FILENO)) {
            if (const char* name = ::ttyname(STDIN_FILENO)) context.tty = name;
        }
        context.cwd = currentDirectory();
        context.paneToken = env("TARNWICK_PANE_TOKEN");
        context.now = now();
        send(shimLine(command, ::getpid(), context));
    }

    std::vector<char*> argv;
    for (auto& part : command) argv.push_back(part.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    std::fprintf(stderr, "tarnwick-hook run: exec 失敗: %s\n", command.front().c_str());
    return 127;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // Only alone: "tarnwick-hook EVENT" takes its first argument as the event.
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) return std::fputs(usageText, stdout) < 0 ? 1 : 0;
    if (args.size() == 2 && args[1] == "--version")
        return std::printf("tarnwick-hook %s\n", TARNWICK_PROJECT_VERSION) < 0 ? 1 : 0;
    Mode mode = selectMode(args);
    if (mode == Mode::launchShim) return runShim(args);
    if (disabledBy(std::getenv("TARNWICK_HOOK_DISABLE"))) return 0;

    std::optional<nlohmann::json> payload;
    if (mode == Mode::codexNotify) {
        payload = payloadFromNotification(args.back());
    } else if (auto text = readStdin()) {
        payload = payloadFromStdin(*text);
    }
    if (!payload) return 0;

    Context context;
    context.ppid = ::getppid();
    context.tty = parentTty(static_cast<pid_t>(context.ppid));
    context.cwd = currentDirectory();
    context.paneToken = env("TARNWICK_PANE_TOKEN");
    context.codexThreadId = env("CODEX_THREAD_ID");
    context.now = now();
    send(hookLine(args, mode == Mode::codexNotify, *payload, context));
    return 0;
}
