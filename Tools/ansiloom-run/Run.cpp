/*
 * Runs one program on a pseudo-terminal without a window and turns its end into an exit status and
 * printable text. runProgram resolves the program, builds a headless terminal on a serial queue,
 * starts the child and blocks until the end callback reports. Meanwhile InputForwarder reads the
 * input descriptor on a thread of its own and posts each piece to that queue. The cell sizes set
 * before the start and the views read after the end go through the same queue.
 */
#include "Run.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "Ansiloom/Host/HeadlessTerminal.h"
#include "Ansiloom/Host/SerialQueue.h"
#include "Ansiloom/Images/ImagePlacement.h"
#include "Ansiloom/BaseTypes.h"
#include "Dump.h"

namespace ansiloom::run {

namespace {

// Standard input is passed on in pieces of this size.
constexpr std::size_t inputPiece = 65536;

// A headless terminal that answers trusted-only requests only when told to.
class RunTerminal : public HeadlessTerminal {
public:
    RunTerminal(Private p, const TerminalOptions& options, OnEnd onEnd, bool trusted)
        : HeadlessTerminal(p, options, std::move(onEnd)), trusted_(trusted) {}
    bool isProcessTrusted(Terminal&) override { return trusted_; }
    // Pictures are placed as a view would, without pixels, with cells of
    // this size (set before the program starts).
    PixelSize placementCell{10, 20};
    // An inline image is placed here and goes no further; every other event reaches the base
    // class. A bitmap takes both ways: the base handles it first, then it is placed.
    void handle(Terminal& source, TerminalEvent&& event) override {
        if (const auto* image = std::get_if<events::InlineImage>(&event)) {
            placeHeadlessEncoded(source, image->data, image->width, image->height, image->preserveAspectRatio,
                                 placementCell.width, placementCell.height);
            return;
        }
        const auto* bitmap = std::get_if<events::ImageBitmap>(&event);
        // The size is copied out before the event is moved away. After the move `bitmap` serves
        // only as a yes or no and must not be dereferenced.
        const int width = bitmap ? bitmap->width : 0, height = bitmap ? bitmap->height : 0;
        HeadlessTerminal::handle(source, std::move(event));
        if (bitmap) placeHeadlessBitmap(source, width, height, placementCell.width, placementCell.height);
    }

private:
    const bool trusted_;
};

// stat follows symbolic links, so a link to a regular file counts; a folder or a missing path does
// not.
bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Folders usually carry the execute bit too, so access alone would accept them.
bool isExecutableFile(const std::string& path) { return isFile(path) && ::access(path.c_str(), X_OK) == 0; }

// After the last input, a program reading lines needs the end-of-file
// character (twice when a line is unfinished: the first ends the line).
// A program that switched canonical input off reads bytes and gets none.
void sendEndOfInput(HeadlessTerminal& headless, bool midLine) {
    const int master = headless.process ? headless.process->childfd() : -1;
    termios tio{};
    // The settings are read when the input ends, not when the program starts, so a mode the
    // program has switched to by then is respected.
    if (master < 0 || ::tcgetattr(master, &tio) != 0 || !(tio.c_lflag & ICANON)) return;
    // Taken from the terminal's settings, since a program can assign another character.
    const cc_t eof = tio.c_cc[VEOF];
    // With the character disabled, sending this value would reach the program as an ordinary byte.
    if (eof == _POSIX_VDISABLE) return;
    headless.send(std::string(midLine ? 2 : 1, static_cast<char>(eof)));
}

// Reads standard input on its own thread and hands each piece to the
// terminal's queue, so every write to the program comes from one place.
class InputForwarder {
public:
    // The thread starts in the body, after all members it uses are set. Without the wake
    // descriptor a blocked poll could not be ended, so no thread starts and nothing is forwarded.
    InputForwarder(int fd, std::shared_ptr<SerialQueue> queue, std::shared_ptr<HeadlessTerminal> headless)
        : fd_(fd), wake_(::eventfd(0, EFD_CLOEXEC)), queue_(std::move(queue)), headless_(std::move(headless)) {
        if (wake_) thread_ = std::thread([this] { run(); });
    }
    // The write wakes a poll that may be waiting on input that never comes; without it the join
    // could block forever. Joining here keeps the members alive for as long as run() uses them.
    ~InputForwarder() {
        if (!thread_.joinable()) return;
        std::uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
        thread_.join();
    }
    InputForwarder(const InputForwarder&) = delete;
    InputForwarder& operator=(const InputForwarder&) = delete;

private:
    void run() {
        std::vector<char> buffer(inputPiece);
        bool midLine = false;
        while (true) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Checked before the input, so a stop wins over data still waiting to be read.
            if (fds[1].revents) return;
            // Also reached on a hang-up or error of the input, which the read then reports as 0 or
            // a failure.
            const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // End of file and lasting read errors end the input alike. The task is posted behind
            // the pieces already on the queue.
            if (n <= 0) {
                (void)queue_->async([headless = headless_, midLine] { sendEndOfInput(*headless, midLine); });
                return;
            }
            std::string piece(buffer.data(), static_cast<std::size_t>(n));
            // The piece holds at least one byte here, so back() is valid. Only the latest piece
            // counts: "ab\n" followed by "c" leaves an unfinished line. This must come before the
            // piece is moved into the task.
            midLine = piece.back() != '\n';
            (void)queue_->async([headless = headless_, piece = std::move(piece)] { headless->send(piece); });
        }
    }

    // Borrowed from the caller and not closed here.
    int fd_;
    UniqueFd wake_;
    std::shared_ptr<SerialQueue> queue_;
    // Each queued task holds its own copy, so a waiting piece keeps the terminal alive after the
    // forwarder is gone.
    std::shared_ptr<HeadlessTerminal> headless_;
    std::thread thread_;
};

}  // namespace

Result<std::string> findProgram(const std::string& name, std::string_view searchPath) {
    if (name.find('/') != std::string::npos) {
        // Existence is tested first to tell a missing file (127) from one that is there but cannot
        // be executed (126).
        if (::access(name.c_str(), F_OK) != 0)
            return Error{notFoundStatus, name + ": " + std::strerror(errno)};
        if (!isExecutableFile(name)) return Error{notExecutableStatus, name + ": not an executable file"};
        return name;
    }
    bool foundButNotExecutable = false;
    while (true) {
        const auto colon = searchPath.find(':');
        // The last entry has no colon, and substr with npos then takes all that is left.
        // "/usr/bin::/bin" yields "/usr/bin", "" and "/bin".
        const std::string_view dir = searchPath.substr(0, colon);
        const std::string candidate = dir.empty() ? name : std::string(dir) + "/" + name;
        if (isExecutableFile(candidate)) return candidate;
        // Only remembered, because a later folder may still hold an executable of that name.
        if (isFile(candidate)) foundButNotExecutable = true;
        // Must come before the prefix is removed: npos + 1 wraps to 0, so nothing would be removed
        // and the loop would not end.
        if (colon == std::string_view::npos) break;
        searchPath.remove_prefix(colon + 1);
    }
    if (foundButNotExecutable) return Error{notExecutableStatus, name + ": not an executable file"};
    return Error{notFoundStatus, name + ": command not found"};
}

std::vector<std::string> childEnvironment(const std::vector<std::string>& environment, std::string_view termName) {
    std::vector<std::string> env;
    for (const auto& entry : environment) {
        // An entry without '=' is compared as a whole, since find then returns npos.
        const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
        if (name == "TERM" || name == "COLUMNS" || name == "LINES") continue;
        env.push_back(entry);
    }
    env.push_back("TERM=" + std::string(termName));
    return env;
}

int exitStatusFor(std::optional<std::int32_t> waitStatus) {
    // A missing wait status is read as 0, which counts as a normal exit with code 0. On Linux 768
    // gives 3, and 9 (killed by signal 9) gives 137.
    const int status = waitStatus.value_or(0);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 0;
}

RunOutcome runProgram(const RunOptions& options, int inputFd) {
    // A PATH that is set but empty is not replaced by the default; it is searched as one empty
    // entry, the current folder.
    const char* path = std::getenv("PATH");
    // The search path shells use when none is set.
    auto program = findProgram(options.program.front(), path ? path : "/usr/local/bin:/usr/bin:/bin");
    if (!program) {
        std::fprintf(stderr, "ansiloom-run: %s\n", program.error().detail.c_str());
        return RunOutcome{.exitStatus = program.error().code};
    }

    std::mutex mutex;
    std::condition_variable endedSignal;
    // The outer optional says whether the program ended, the inner one whether a wait status came
    // with it. With a single optional, an end without a status would leave the wait below blocked.
    std::optional<std::optional<std::int32_t>> ended;
    auto queue = std::make_shared<SerialQueue>("ansiloom-run");
    TerminalOptions terminalOptions;
    terminalOptions.cols = options.cols;
    terminalOptions.rows = options.rows;
    terminalOptions.termName = options.termName;
    auto headless = HeadlessTerminal::create<RunTerminal>(
        queue, terminalOptions,
        [&](std::optional<std::int32_t> waitStatus) {
            std::lock_guard lock(mutex);
            ended = waitStatus;
            endedSignal.notify_all();
        },
        options.trusted);
    (void)queue->sync([&] {
        // The cast holds because create was asked for a RunTerminal. This runs before the program
        // starts, so its first picture already finds the right size.
        static_cast<RunTerminal&>(*headless).placementCell = PixelSize{options.cellWidth, options.cellHeight};
        // Without --cell-size the terminal keeps its own value; only the placement size above is
        // set in either case.
        if (options.cellSizeGiven) headless->cellSize = PixelSize{options.cellWidth, options.cellHeight};
    });

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    // The resolved path is what gets executed, while execName carries the name as the user typed
    // it. `args` leaves that name out.
    auto started = headless->process->startProcess(LocalProcess::Spawn{
        .executable = *program,
        .args = std::vector<std::string>(options.program.begin() + 1, options.program.end()),
        .environment = childEnvironment(environment, options.termName),
        .execName = options.program.front(),
    });
    if (!started) {
        std::fprintf(stderr, "ansiloom-run: cannot start %s: %s\n", program->c_str(), started.error().detail.c_str());
        return RunOutcome{.exitStatus = notFoundStatus};
    }

    std::unique_ptr<InputForwarder> input;
    // Created after the start, so there is a program to receive the first piece. When the input is
    // a terminal the pointer stays null and nothing is forwarded.
    if (inputFd >= 0 && !::isatty(inputFd)) input = std::make_unique<InputForwarder>(inputFd, queue, headless);

    std::optional<std::int32_t> waitStatus;
    {
        std::unique_lock lock(mutex);
        // The predicate also covers a program that ended before this wait began.
        endedSignal.wait(lock, [&] { return ended.has_value(); });
        waitStatus = *ended;
    }
    // Joins the reader, which may still be waiting on open input, so no further piece is posted
    // once the views are taken.
    input.reset();

    RunOutcome outcome{.exitStatus = exitStatusFor(waitStatus)};
    (void)queue->sync([&] {
        for (View view : options.views) {
            // A single view is printed bare; headings appear only to tell several apart.
            if (options.views.size() > 1) outcome.views += dump::viewHeading(view);
            outcome.views += dump::terminalView(view, headless->terminal()).value_or("");
        }
        if (!options.checkpointOut.empty()) {
            if (auto written = dump::writeCheckpoint(headless->terminal(), options.checkpointOut); !written)
                outcome.checkpointError = written.error();
        }
    });
    headless.reset();
    queue->stop();
    return outcome;
}

}  // namespace ansiloom::run
