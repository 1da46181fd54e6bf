// codex-screen-probe read FILE [--question Q] [--option O]...
//   What the question-screen and working-footer readers make of a screen text.
// codex-screen-probe answer [--trace] [--wait S] --question Q [--option O]... --answer A -- COMMAND...
//   Runs COMMAND as the foreground job of an interactive bash on a pty,
//   waits for the question and types the answer as a pane would; --trace
//   prints each new screen and each send to standard error; --wait is how
//   long the question may take to appear (10 s).
// codex-screen-probe image N --prompt P --thread T --home DIR
//   The image file behind placeholder N of a sent prompt.

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <pty.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalOptions.h"
#include "Tarnwick/Core/Codex/CodexImagePreview.h"
#include "Tarnwick/Core/Codex/CodexQuestionAnswer.h"
#include "Tarnwick/Core/Codex/CodexQuestionScreen.h"
#include "Tarnwick/Core/Codex/CodexWorkingFooter.h"
#include "Tarnwick/Core/Grid/GridText.h"

using namespace tarnwick;
using Json = nlohmann::json;

namespace {

// A screen dump larger than this is not a terminal screen.
constexpr std::streamsize kMaxScreenBytes = 4 << 20;
// The terminal model and the pty's window size both take these two values. They must agree, or
// COMMAND would lay out its screen for one size while the readers see it wrapped at another.
constexpr int kCols = 100;
constexpr int kRows = 30;
constexpr int kDefaultQuestionWaitSeconds = 10;

int usage() {
    std::cerr << "usage: codex-screen-probe read FILE [--question Q] [--option O]...\n"
                 "       codex-screen-probe answer [--trace] [--wait S] --question Q [--option O]... --answer A -- COMMAND...\n"
                 "       codex-screen-probe image N --prompt P --thread T --home DIR\n";
    return 2;
}

// Absent becomes null and an empty string stays "", so the two can be told apart. Control bytes
// turn into visible text: ESC comes back as the four characters \x1B, whose backslash JSON then
// doubles. Bytes from 0x80 up pass through unchanged, which keeps UTF-8 text whole.
Json orNull(const std::optional<std::string>& s) {
    if (!s) return nullptr;
    std::string hex;
    for (unsigned char c : *s) {
        // Four characters of an escape such as \x7F plus the terminating null.
        char b[5];
        std::snprintf(b, sizeof b, c < 0x20 || c == 0x7f ? "\\x%02X" : "%c", c);
        hex += b;
    }
    return hex;
}

int readCommand(const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    std::string question;
    std::vector<std::string> options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--question" && i + 1 < args.size())
            question = args[++i];
        else if (args[i] == "--option" && i + 1 < args.size())
            options.push_back(args[++i]);
        else
            return usage();
    }
    std::ifstream in(args[0], std::ios::binary);
    if (!in) {
        std::cerr << "codex-screen-probe: cannot read " << args[0] << "\n";
        return 1;
    }
    // One byte more than the limit is requested, so a file of exactly the limit passes and a
    // longer one shows itself without being read to its end.
    std::string text(static_cast<std::size_t>(kMaxScreenBytes) + 1, '\0');
    in.read(text.data(), kMaxScreenBytes + 1);
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > static_cast<std::size_t>(kMaxScreenBytes)) {
        std::cerr << "codex-screen-probe: " << args[0] << " is too large for a screen\n";
        return 1;
    }
    ScreenLines lines;
    std::istringstream ss(text);
    // Padding blanks and a carriage return are cut from each line, then empty lines from the
    // bottom: "Yes  \r" becomes "Yes". Blank lines between text stay, so the rows keep their
    // positions relative to each other.
    for (std::string line; std::getline(ss, line);) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();

    Json out;
    // The editor can only be looked for by its question, so without --question this field is null
    // whatever the screen holds. The other readers need just the lines.
    const auto ed = question.empty() ? std::nullopt : CodexQuestionScreen::editor(lines, question, options);
    out["editor"] = ed ? Json{{"highlighted", ed->highlighted},
                              {"textOnly", ed->textOnly},
                              {"typedText", ed->typedText},
                              {"hasFreeRow", ed->hasFreeRow},
                              {"notesLayout", ed->notesLayout}}
                       : Json(nullptr);
    out["navigation"] = {{"next", orNull(CodexQuestionScreen::navigation(lines, false))},
                         {"previous", orNull(CodexQuestionScreen::navigation(lines, true))}};
    const auto pending = CodexQuestionScreen::pendingCount(lines);
    out["pendingCount"] = pending ? Json(*pending) : Json(nullptr);
    out["openKey"] = orNull(CodexQuestionScreen::openKey(lines));
    out["isRunning"] = CodexWorkingFooter::isRunning(lines);
    out["isIdle"] = CodexWorkingFooter::isIdle(lines);
    std::cout << out.dump() << "\n";
    return 0;
}

// Exits with 0 when an image file was found and 1 when not; the JSON line is printed in both
// cases, with null for no file.
int imageCommand(const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    int number = 0;
    try {
        number = std::stoi(args[0]);
    } catch (...) {
        return usage();
    }
    std::string prompt, thread, home;
    for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--prompt") prompt = args[i + 1];
        else if (args[i] == "--thread") thread = args[i + 1];
        else if (args[i] == "--home") home = args[i + 1];
        else return usage();
    }
    // The number plus complete name and value pairs makes an odd count. "3 --thread T --home" has
    // four arguments: the loop stops before the dangling --home, and the even count rejects it
    // here. An empty prompt is allowed.
    if (args.size() % 2 == 0 || thread.empty() || home.empty()) return usage();
    const auto file = CodexImagePreview::resolve(number, prompt, thread, home);
    std::cout << Json{{"image", file ? Json(*file) : Json(nullptr)}}.dump() << "\n";
    return file ? 0 : 1;
}

// Replies of the terminal go back to the program.
class PtyDelegate : public ansiloom::TerminalDelegate {
public:
    // Stays -1 until the pane's constructor sets it; it has to be set before the terminal is fed,
    // since feeding is what produces replies.
    int fd = -1;
    void handle(ansiloom::Terminal&, ansiloom::TerminalEvent&& event) override {
        // Only bytes meant for the program matter here; other terminal events are dropped.
        const auto* send = std::get_if<ansiloom::events::Send>(&event);
        if (!send) return;
        const std::vector<std::uint8_t>& data = send->data;
        std::size_t done = 0;
        while (done < data.size()) {
            // A write may accept only part of the data. If 200 of 500 bytes are taken, the next
            // round starts at offset 200 with 300 left.
            const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
};

// A headless terminal on a pty, made into the pane answering needs.
class PtyPane : public CodexAnswerPane {
public:
    // The terminal keeps talking to the delegate, so delegate_ is declared before terminal_: it is
    // built first and destroyed last.
    PtyPane(int master, pid_t shell) : master_(master), shell_(shell), terminal_(&delegate_, options()) {
        delegate_.fd = master;
    }
    static ansiloom::TerminalOptions options() {
        ansiloom::TerminalOptions o;
        o.cols = kCols;
        o.rows = kRows;
        return o;
    }
    ansiloom::Terminal& terminal() { return terminal_; }

    // Tracing happens here because this is where the screen is sampled. Only a screen that differs
    // from the last printed one is shown, so repeated polling doesn't flood standard error.
    ScreenLines screenLines() override {
        ScreenLines lines = GridText::visibleLines(terminal_);
        if (trace && lines != lastTraced_) {
            lastTraced_ = lines;
            std::cerr << "--- screen\n";
            for (const auto& line : lines) std::cerr << line << "\n";
        }
        return lines;
    }
    ScreenLines promptBoxLines() override { return GridText::promptBoxLines(terminal_); }
    // Typed answers take the same path as the terminal's own replies, so both share one write loop
    // and reach the program in the order they were issued.
    void send(const std::string& bytes) override {
        if (trace) std::cerr << "--- send " << orNull(bytes).dump() << "\n";
        delegate_.handle(terminal_, ansiloom::events::Send{{bytes.begin(), bytes.end()}});
    }
    bool hasProcess() const override { return true; }
    int childFd() const override { return master_; }
    int shellPid() const override { return shell_; }
    // Asked on the master side, this gives the foreground group of the pty's session, which
    // changes as bash starts and ends its job.
    int foregroundProcessGroup() const override { return ::tcgetpgrp(master_); }
    // One pty serves the pane for its whole life and no user types into it, so both generations
    // are constant.
    std::uint64_t ptyGeneration() const override { return 1; }
    std::uint64_t userInputGeneration() const override { return 1; }
    bool hasMarkedText() const override { return false; }
    bool isSecretInput() const override { return false; }
    // The child of forkpty leads its own session and process group, so its pid is also its group
    // id. While COMMAND runs as a job in a group of its own, the two differ and this is false.
    bool isShellForeground() const override { return ::tcgetpgrp(master_) == shell_; }
    bool keeperReplayActive() const override { return false; }
    bool bracketedPaste() const override { return terminal_.modes.bracketedPasteMode; }
    std::optional<bool> broadcastParticipating() const override { return std::nullopt; }
    std::optional<Clock::time_point> lastUserKeyAt() const override { return std::nullopt; }
    bool injectionHold() const override { return hold_; }
    void setInjectionHold(bool on) override { hold_ = on; }
    void setAgentInjecting(bool) override {}
    void clearMirror() override {}

private:
    int master_;
    pid_t shell_;
    PtyDelegate delegate_;
    ansiloom::Terminal terminal_;
    bool hold_ = false;
    ScreenLines lastTraced_;

public:
    bool trace = false;
};

int answerCommand(const std::vector<std::string>& args) {
    CodexQuestionAnswer a;
    std::size_t i = 0;
    // Kept apart from the text so that an empty --answer counts as given.
    bool haveAnswer = false;
    bool trace = false;
    int waitSeconds = kDefaultQuestionWaitSeconds;
    // --trace stands alone, so it is handled before the check that a value follows. Everything
    // after "--" belongs to COMMAND and is not parsed here.
    for (; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--trace") {
            trace = true;
            continue;
        }
        if (i + 1 >= args.size()) return usage();
        if (args[i] == "--question") a.question = args[++i];
        else if (args[i] == "--option") a.options.push_back(args[++i]);
        else if (args[i] == "--answer") a.answer = args[++i], haveAnswer = true;
        else if (args[i] == "--wait") {
            waitSeconds = std::atoi(args[++i].c_str());
            // Text that is not a number reads as 0 and is refused along with it; 1 to 600 seconds
            // are accepted.
            if (waitSeconds <= 0 || waitSeconds > 600) return usage();
        }
        else return usage();
    }
    // Catches both a missing "--", where i equals the size, and a "--" with nothing after it.
    if (i + 1 >= args.size() || a.question.empty() || !haveAnswer) return usage();
    std::string command;
    // The words are joined with single spaces and parsed again by bash, so quotes that COMMAND
    // needs must still be present in the arguments.
    for (std::size_t k = i + 1; k < args.size(); ++k) command += (command.empty() ? "" : " ") + args[k];
    // With a second command in the list, bash can't replace itself with COMMAND. It stays as the
    // shell and COMMAND becomes its foreground job, which is the arrangement a pane has.
    command += "; exit $?";

    winsize ws{};
    ws.ws_col = kCols;
    ws.ws_row = kRows;
    int master = -1;
    // The child gets the pty as its controlling terminal and standard streams; the parent keeps
    // the master end.
    const pid_t child = forkpty(&master, nullptr, nullptr, &ws);
    if (child < 0) {
        std::cerr << "codex-screen-probe: forkpty failed: " << std::strerror(errno) << "\n";
        return 2;
    }
    if (child == 0) {
        setenv("TERM", "xterm-256color", 1);
        // -i turns on job control, which gives COMMAND its own process group; the two --no options
        // keep personal startup files from changing the run.
        execlp("bash", "bash", "--norc", "--noprofile", "-i", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only if bash could not be started. _exit skips the exit handlers and stream
        // buffers copied from the parent.
        _exit(127);
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);

    // Failure unless the answer is reported as accepted.
    int exitCode = 1;
    {
        // The inner block ends the timer, the notifier and the pane before the master descriptor
        // they use is closed.
        PtyPane pane(master, child);
        pane.trace = trace;
        QSocketNotifier readable(master, QSocketNotifier::Read);
        QObject::connect(&readable, &QSocketNotifier::activated, [&] {
            char buffer[65536];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            // Once the program's side is gone, the descriptor would keep reporting readable, so
            // the notifier is switched off. The poll timer runs on, so the wait still ends at the
            // deadline.
            if (n <= 0) {
                readable.setEnabled(false);
                return;
            }
            pane.terminal().feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
        bool started = false;
        QTimer poll;
        // Prints the verdict and leaves the event loop. The loop's own exit value is unused;
        // exitCode carries the result.
        auto done = [&](bool accepted, std::optional<std::string> message) {
            std::cout << (accepted ? std::string("accepted") : message.value_or("failed")) << "\n";
            exitCode = accepted ? 0 : 1;
            QCoreApplication::exit(0);
        };
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (started) return;
            const ScreenLines lines = pane.screenLines();
            // Either sign is enough: the question's editor is open, or the screen offers a key
            // that opens it.
            const bool shown = CodexQuestionScreen::editor(lines, a.question, a.options) ||
                               CodexQuestionScreen::openKey(lines);
            if (!shown && std::chrono::steady_clock::now() < deadline) return;
            // Also reached when the deadline passes with no question on screen: answering is still
            // tried, and its outcome is what gets printed. Stopping the timer keeps the answer
            // from being started twice.
            started = true;
            poll.stop();
            AgentInjector::answerCodexQuestion(a, &pane, [] { return true; }, done);
        });
        poll.start(100);
        QCoreApplication::exec();
    }
    ::kill(child, SIGHUP);
    ::close(master);
    // Collects the child so no zombie remains; its status does not affect the exit code.
    int status = 0;
    ::waitpid(child, &status, 0);
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "read") return readCommand(args);
    if (command == "answer") return answerCommand(args);
    if (command == "image") return imageCommand(args);
    return usage();
}
