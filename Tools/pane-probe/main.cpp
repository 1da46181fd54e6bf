// pane-probe: what the pane readers make of things, as JSON.
//   screen [--size CxR] [--kind K] FILE     screen readings and prompt marks
//   pty [--until-secret] [--size CxR] [--timeout S] -- CMD...
//                                           one line per secret prompt begun
//   match PATTERN [--chunk N|--chunk-random SEED] FILE
//                                           the context line; exit 1 when none
//   paste                                   stdin as one command line, or null
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalOptions.h"
#include "PaneProbe.h"
#include "Tarnwick/Core/TypedLine/PasteNormalizer.h"
#include "Tarnwick/Core/TypedLine/PtySnapshot.h"

using namespace tarnwick;
using namespace tarnwick::paneprobe;

namespace {

// Input files are recordings and hand-made screens; a mistake such as a
// device or a huge log should fail, not fill memory.
constexpr std::size_t maxInputBytes = 256 * 1024 * 1024;
// Random chunks are small so that sequences and characters are cut often.
constexpr std::size_t randomChunkMost = 16;

// Returns 2, which leaves 1 free to mean that match found nothing.
int usage() {
    std::cerr << "usage: pane-probe screen [--size CxR] [--kind claude|codex|gemini] FILE\n"
                 "       pane-probe pty [--until-secret] [--size CxR] [--timeout SECONDS] -- CMD...\n"
                 "       pane-probe match PATTERN [--chunk N|--chunk-random SEED] FILE\n"
                 "       pane-probe paste < TEXT\n";
    return 2;
}

// Gives none only when the input passes the limit; empty input gives an empty string.
std::optional<std::string> readAll(std::istream& in) {
    std::string data;
    char buffer[65536];
    // A short last read sets the stream's fail state but still delivers bytes, so gcount decides
    // too. For 70000 bytes the first read gives 65536, the second fails with 4464 in the buffer,
    // and the third gives 0 and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        data.append(buffer, static_cast<std::size_t>(in.gcount()));
        // Checked after each append, so the data can pass the limit by at most one buffer before
        // reading stops.
        if (data.size() > maxInputBytes) return std::nullopt;
    }
    return data;
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "pane-probe: cannot read " << path << "\n";
        return std::nullopt;
    }
    auto data = readAll(in);
    if (!data) std::cerr << "pane-probe: " << path << " is larger than " << maxInputBytes << " bytes\n";
    return data;
}

int screenCommand(const std::vector<std::string>& args) {
    ScreenSize size;
    AgentKind kind = AgentKind::claude;
    std::optional<std::string> file;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // An option in last place has no value, fails this test and ends in usage, since the file
        // branch refuses names that start with "--". A repeated option replaces the earlier value,
        // but a second file is an error.
        if (args[i] == "--size" && i + 1 < args.size()) {
            auto parsed = parseSize(args[++i]);
            if (!parsed) return usage();
            size = *parsed;
        } else if (args[i] == "--kind" && i + 1 < args.size()) {
            auto parsed = parseKind(args[++i]);
            if (!parsed) return usage();
            kind = *parsed;
        } else if (!file && !args[i].starts_with("--")) {
            file = args[i];
        } else {
            return usage();
        }
    }
    if (!file) return usage();
    auto bytes = readFile(*file);
    if (!bytes) return 2;
    std::cout << readScreen(*bytes, size, kind).dump(2) << "\n";
    return 0;
}

// Replies of the terminal (device attributes, cursor reports) go back to the
// program, which may wait for them before it draws.
class PtyDelegate : public ansiloom::TerminalDelegate {
public:
    // Set once the pty exists, which is after the terminal has been given this delegate; until
    // then a write fails and the reply is dropped.
    int fd = -1;
    void handle(ansiloom::Terminal&, ansiloom::TerminalEvent&& event) override {
        const auto* send = std::get_if<ansiloom::events::Send>(&event);
        if (!send) return;
        const std::vector<std::uint8_t>& data = send->data;
        std::size_t done = 0;
        while (done < data.size()) {
            // A write may take only part of the reply, so the loop goes on from what was accepted
            // and gives up at the first error.
            const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
};

Json snapshotJson(const PtySnapshot& s) {
    return Json{{"echoOff", s.echoOff},
                {"icanon", s.icanon},
                {"altBuffer", s.altBuffer},
                {"bracketedPaste", s.bracketedPaste}};
}

int ptyCommand(const std::vector<std::string>& args) {
    bool untilSecret = false;
    ScreenSize size;
    double timeoutSeconds = 10;
    std::size_t i = 0;
    // Stops at the first "--", so options that belong to the command are never read as ours.
    for (; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--until-secret") {
            untilSecret = true;
        } else if (args[i] == "--size" && i + 1 < args.size()) {
            auto parsed = parseSize(args[++i]);
            if (!parsed) return usage();
            size = *parsed;
        } else if (args[i] == "--timeout" && i + 1 < args.size()) {
            try {
                timeoutSeconds = std::stod(args[++i]);
            } catch (...) {
                return usage();
            }
        } else {
            return usage();
        }
    }
    // Covers both a missing "--", where i equals the size, and a "--" with no command after it.
    if (i + 1 >= args.size()) return usage();
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must stay unchanged until execvp. The cast
    // only satisfies its signature.
    for (std::size_t k = i + 1; k < args.size(); ++k) argv.push_back(const_cast<char*>(args[k].c_str()));
    argv.push_back(nullptr);

    PtyDelegate delegate;
    ansiloom::TerminalOptions options;
    options.cols = size.cols;
    options.rows = size.rows;
    ansiloom::Terminal terminal(&delegate, options);
    // The pty gets the same size as the terminal, so the program lays out its output for the grid
    // that will be read.
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(size.cols);
    ws.ws_row = static_cast<unsigned short>(size.rows);
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, &ws);
    if (child < 0) {
        std::cerr << "pane-probe: forkpty failed: " << std::strerror(errno) << "\n";
        return 2;
    }
    if (child == 0) {
        // Runs in the child only, so the probe's own environment keeps its TERM.
        setenv("TERM", "xterm-256color", 1);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. 127 is the shell's status for a command not found, and
        // _exit skips the exit handlers and stream buffers copied from the parent.
        _exit(127);
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    // Must come before the first feed, which can already produce replies.
    delegate.fd = master;

    PtyStateProbe probe;
    int secretPrompts = 0;
    bool timedOut = false;
    // The steady clock keeps the limit right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    char buffer[65536];
    for (;;) {
        // Cut to whole milliseconds, so less than one millisecond left already counts as timed
        // out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd pfd{master, POLLIN, 0};
        // Also probe while quiet: a prompt printed just after a probe would
        // otherwise wait for more output.
        const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 250)));
        // An interrupted poll is not an error: ready is then -1, the read is skipped, and the
        // probe still runs before the next round.
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;  // EIO: the child side is gone
            terminal.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
        // Runs after the feed, so the probe sees the descriptor together with a screen that
        // includes the bytes just read.
        if (probe.refresh(master, terminal)) {
            ++secretPrompts;
            // Flushed at once, so a reader on a pipe learns of the prompt while the program is
            // still waiting at it.
            std::cout << Json{{"secretPromptBegan", true}, {"snapshot", snapshotJson(probe.current())}}.dump()
                      << "\n"
                      << std::flush;
            if (untilSecret) break;
        }
    }
    ::kill(child, SIGHUP);
    ::close(master);
    int status = 0;
    // Both signals go out before waitpid, because the process id cannot be reused until the child
    // has been reaped. SIGKILL makes sure that a program still waiting at its prompt, or one that
    // ran out of time, does not hold up the wait.
    if (timedOut || untilSecret) ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    // The snapshot is the probe's last one; closedDescriptor shows what a snapshot of descriptor
    // -1 reads with the same terminal.
    Json end{{"secretPrompts", secretPrompts},
             {"timedOut", timedOut},
             {"snapshot", snapshotJson(probe.current())},
             {"closedDescriptor", snapshotJson(PtySnapshot::probe(-1, terminal))}};
    // Null when a signal ended the child, as after SIGKILL; 127 can mean that the command could
    // not be started. The probe itself returns 0 either way.
    end["exit"] = WIFEXITED(status) ? Json(WEXITSTATUS(status)) : Json(nullptr);
    std::cout << end.dump() << "\n";
    return 0;
}

int matchCommand(const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    // The first argument is taken as the pattern whatever it looks like, even when it begins with
    // "--".
    const std::string pattern = args[0];
    Chunking chunking;
    // Needed because the default size cannot be told from the same number given by the user.
    bool sizeGiven = false;
    std::optional<std::string> file;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if ((args[i] == "--chunk" || args[i] == "--chunk-random") && i + 1 < args.size()) {
            const std::string& value = args[i + 1];
            unsigned long parsed = 0;
            try {
                std::size_t used = 0;
                parsed = std::stoul(value, &used);
                // stoul stops at the first character that is not a digit, so "12k" would pass as
                // 12; here used is 2, the length is 3, and it is refused.
                if (used != value.size()) return usage();
            } catch (...) {
                return usage();
            }
            if (args[i] == "--chunk") {
                if (parsed == 0) return usage();
                chunking.size = parsed;
                sizeGiven = true;
            } else {
                // Only the low 32 bits of the seed are kept. 0 is a valid seed, as the optional
                // itself says whether chunks are random.
                chunking.random = static_cast<std::uint32_t>(parsed);
            }
            ++i;
        } else if (!file) {
            file = args[i];
        } else {
            return usage();
        }
    }
    if (!file) return usage();
    // Decided after all arguments are read, so their order does not matter: --chunk-random alone
    // gives chunks of 1 to 16 bytes, and with --chunk 100 it gives 1 to 100.
    if (chunking.random && !sizeGiven) chunking.size = randomChunkMost;
    auto bytes = readFile(*file);
    if (!bytes) return 2;
    const MatchOutcome outcome = matchStream(pattern, *bytes, chunking);
    Json out{{"matched", outcome.context ? Json(*outcome.context) : Json(nullptr)},
             {"chunk", outcome.context ? Json(outcome.chunkSeq) : Json(nullptr)},
             {"observedNewlines", outcome.observedNewlines},
             {"largestWindowBytes", outcome.largestWindow}};
    std::cout << out.dump() << "\n";
    return outcome.context ? 0 : 1;
}

// Prints null when the text does not collapse to a line, which still counts as success; only input
// over the limit returns 2.
int pasteCommand() {
    auto text = readAll(std::cin);
    if (!text) return 2;
    const auto line = PasteNormalizer::collapseContinuations(*text);
    std::cout << Json{{"collapseContinuations", line ? Json(*line) : Json(nullptr)}}.dump() << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    // With argc equal to 2 both ends are the same and the list is empty; the check above rules out
    // a smaller argc.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "screen") return screenCommand(args);
    if (command == "pty") return ptyCommand(args);
    if (command == "match") return matchCommand(args);
    if (command == "paste" && args.empty()) return pasteCommand();
    return usage();
}
