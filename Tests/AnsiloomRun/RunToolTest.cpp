// ansiloom-run as a user runs it: a separate process with its own standard
// input, output and error.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Support/TempFolder.h"

namespace {

// Longer than any case needs on a loaded machine; past it the tool is killed.
constexpr auto toolDeadline = std::chrono::seconds(120);
// The descriptor a launch can leave open for the tool to pass on.
constexpr int strayFd = 7;

// What to run and in which surroundings. Tests fill it with designated initializers, which C++
// accepts only in the order of declaration, so moving a field breaks the callers.
struct Launch {
    std::string program = ANSILOOM_RUN_PATH;
    std::vector<std::string> args;
    // Standard input: these bytes then end of file; without them a pipe that
    // stays open and silent until the tool has ended.
    std::optional<std::string> input{};
    // An ignored signal stays ignored across exec, so the launched program starts with it that
    // way.
    bool ignoreSigpipe = false;
    bool strayDescriptor = false;  // leave descriptor 7 open across exec
};

struct Finished {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Returns the path of a new file holding the bytes; the caller has to remove it. mkstemp writes
// the chosen name over the X characters, which is why the path is a writable array and not a
// literal.
std::string writeTempFile(const std::string& bytes) {
    char path[] = "/tmp/ansiloom-run-input-XXXXXX";
    const int fd = ::mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return path;
}

// Forks and executes the program, collects both outputs until they reach end of file, and then
// waits for the exit status. Both pipes are read in one poll loop because a program blocked on a
// full error pipe would not finish while the parent was reading just its standard output.
Finished launch(const Launch& l) {
    std::vector<std::string> argvStrings{l.program};
    argvStrings.insert(argvStrings.end(), l.args.begin(), l.args.end());
    std::vector<char*> argv;
    // These pointers refer into argvStrings, which must not change from here on. Building them
    // before the fork leaves the child nothing to allocate.
    for (auto& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    std::string inputPath;
    int inputFd = -1;
    int silentInput[2] = {-1, -1};
    if (l.input) {
        inputPath = writeTempFile(*l.input);
        // A file delivers its bytes and then end of file without the parent having to write to a
        // pipe while it also reads the outputs.
        inputFd = ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    } else {
        // With close-on-exec the child's copy of the write end vanishes at exec. The parent then
        // holds the sole one, and as long as it is open the program sees neither data nor an end
        // on its input.
        EXPECT_EQ(::pipe2(silentInput, O_CLOEXEC), 0);
        inputFd = silentInput[0];
    }
    int out[2], err[2], stray[2];
    // Close-on-exec keeps the original pipe descriptors out of the launched program; the copies
    // that dup2 makes as 0, 1 and 2 do survive. Without the flag the probe would list these pipes
    // among its inherited descriptors.
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(stray, O_CLOEXEC), 0);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(inputFd, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Done after the three standard descriptors are in place: number 7 may already belong to
        // one of the pipes, and by now the child no longer needs that original.
        if (l.strayDescriptor) ::dup2(stray[0], strayFd);  // dup2 leaves close-on-exec off
        if (l.ignoreSigpipe) ::signal(SIGPIPE, SIG_IGN);
        ::execv(argv[0], argv.data());
        ::_exit(126);
    }
    // The parent must give up its write ends, or the reads below would not see end of file and
    // every launch would last until the deadline.
    for (int fd : {inputFd, out[1], err[1], stray[0], stray[1]}) ::close(fd);

    Finished f;
    const auto deadline = std::chrono::steady_clock::now() + toolDeadline;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ADD_FAILURE() << "ansiloom-run did not finish; killed";
            ::kill(pid, SIGKILL);
            // Leaves the loop with pipes still open. They are closed below, and waitpid still
            // collects the killed process, whose status becomes 128 + 9 = 137.
            break;
        }
        // A failed poll, such as one interrupted by a signal, goes round again with the remaining
        // time worked out anew. A timeout returns 0, finds no events below and meets the deadline
        // check on the next round.
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN, because a closed pipe may report a
            // hang-up alone; the read then returns 0 and ends that stream.
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? f.out : f.err).append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                // poll skips negative descriptors and reports no events for them, so a finished
                // stream drops out while the other goes on.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const auto& p : fds)
        if (p.fd >= 0) ::close(p.fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The shell's convention: a program ended by SIGTERM, signal 15, gives 143, the same as one
    // that exits with 143 itself.
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Closed after waitpid, so that an end of input cannot be what made the program stop.
    if (silentInput[1] >= 0) ::close(silentInput[1]);
    if (!inputPath.empty()) std::filesystem::remove(inputPath);
    return f;
}

// The screen view's rows without their "|" marks.
std::vector<std::string> screenRows(const std::string& view) {
    std::vector<std::string> rows;
    // A text without any line feed gives no rows.
    std::size_t at = view.find('\n');  // past the cursor header
    while (at != std::string::npos && at + 1 < view.size()) {
        const std::size_t end = view.find('\n', at + 1);
        const std::string line = view.substr(at + 1, end - at - 1);
        // The mark is the second character and the first is not looked at: "x|end" gives "end" and
        // "x|" gives an empty row, which still counts towards the height. Lines without the mark
        // there are passed over.
        if (line.size() >= 2 && line[1] == '|') rows.push_back(line.substr(2));
        // For a last line without a line feed this is npos: substr has taken the rest of the text
        // and the loop stops.
        at = end;
    }
    return rows;
}

// Compares whole rows, so a text that wrapped onto a second row or has extra characters does not
// match.
bool hasRow(const std::string& view, const std::string& row) {
    for (const auto& r : screenRows(view))
        if (r == row) return true;
    return false;
}

TEST(AnsiloomRun, ProgramSeesTheRequestedSize) {
    const Finished f = launch({.args = {"--size", "100x30", "--", "sh", "-c", "stty size"}});
    EXPECT_EQ(f.status, 0) << f.err;
    const auto rows = screenRows(f.out);
    ASSERT_EQ(rows.size(), 30u) << f.out;
    // stty prints the rows first, the reverse of the --size argument.
    EXPECT_EQ(rows[0], "30 100");
}

TEST(AnsiloomRun, ExitsWithTheProgramsStatus) {
    // A file that surely exists in the source tree and is not meant to be run; it separates "not
    // executable", 126, from "not found", 127.
    const std::string notExecutable = TARNWICK_SOURCE_DIR "/Tests/AnsiloomRun/CMakeLists.txt";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string message;  // expected in standard error; empty: none
    };
    // In the signal cases $$ is the shell's own process number, so the program itself dies of the
    // signal and the tool has to report 128 plus its number. Status 2 stands for arguments the
    // tool refuses before it runs anything.
    const Case cases[] = {
        {"success", {"--", "sh", "-c", "exit 0"}, 0, ""},
        {"exit code", {"--", "sh", "-c", "exit 3"}, 3, ""},
        {"program found without --", {"sh", "-c", "exit 4"}, 4, ""},
        {"terminated by a signal", {"--", "sh", "-c", "kill -TERM $$"}, 128 + SIGTERM, ""},
        {"killed", {"--", "sh", "-c", "kill -KILL $$"}, 128 + SIGKILL, ""},
        {"missing program", {"--", "no-such-program-here"}, 127, "no-such-program-here: command not found"},
        {"missing path", {"--", "/no/such/program"}, 127, "/no/such/program: No such file or directory"},
        {"not executable", {"--", notExecutable}, 126, notExecutable + ": not an executable file"},
        {"no program", {"--size", "80x24"}, 2, "no program given"},
        {"a view of the input is not offered", {"--show", "events", "--", "true"}, 2, "unknown view \"events\""},
        {"bad size", {"--size", "0x10", "--", "true"}, 2, "--size needs COLSxROWS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished f = launch({.args = c.args});
        EXPECT_EQ(f.status, c.status) << f.err;
        if (c.message.empty()) {
            // A program's own failure is passed on silently: even for status 3 or a signal the
            // tool must add nothing to standard error.
            EXPECT_EQ(f.err, "");
        } else {
            EXPECT_NE(f.err.find(c.message), std::string::npos) << f.err;
        }
    }
}

// Every reply the terminal makes must reach the program through its terminal.
TEST(AnsiloomRun, ProgramReceivesTheTerminalsReplies) {
    struct Case {
        const char* name;
        std::string query;
        char final;
        std::string reply;  // as the probe prints it
        bool trusted = false;
    };
    // Some replies follow from the setup: after "ab" the cursor stands in column 3, and a size of
    // 100x30 is reported as 30;100, rows first. The checksum of one cell holding "A" is its code,
    // hexadecimal 41, which an untrusted program gets as 0000.
    const Case cases[] = {
        {"primary device attributes", "\x1b[c", 'c', "\\e[?64;1;2;4;6;9;15;18;21;22;29c"},
        {"secondary device attributes", "\x1b[>c", 'c', "\\e[>41;389;0c"},
        {"cursor position after two characters", "ab\x1b[6n", 'R', "\\e[1;3R"},
        {"cursor position after a line feed", "a\r\nbcd\x1b[6n", 'R', "\\e[2;4R"},
        {"private mode", "\x1b[?25$p", 'y', "\\e[?25;1$y"},
        {"status string", "\x1bP$qm\x1b\\", '\\', "\\eP1$r0m\\e\\"},
        {"text area size", "\x1b[18t", 't', "\\e[8;30;100t"},
        {"rectangle checksum, trusted", "A\x1b[1;1;1;1;1;1*y", '\\', "\\eP1!~0041\\e\\", true},
        {"rectangle checksum, untrusted", "A\x1b[1;1;1;1;1;1*y", '\\', "\\eP1!~0000\\e\\", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 100 columns also keep the longest reply on one row, as hasRow needs.
        std::vector<std::string> args{"--size", "100x30"};
        if (c.trusted) args.push_back("--trusted");
        args.insert(args.end(), {"--", ANSILOOM_RUN_PROBE_PATH, "query", c.query, std::string(1, c.final)});
        const Finished f = launch({.args = args});
        // The probe exits with 1 when the final byte does not arrive in time, so a lost reply
        // shows here as well as in the missing row.
        EXPECT_EQ(f.status, 0) << f.out << f.err;
        EXPECT_TRUE(hasRow(f.out, "reply " + c.reply)) << f.out;
    }
}

// The tool's own stray descriptors and ignored signals must not reach the
// program. The probe run directly shows that the launch really has them.
TEST(AnsiloomRun, ProgramStartsWithoutInheritedDescriptorsOrIgnoredSigpipe) {
    const Finished direct = launch({.program = ANSILOOM_RUN_PROBE_PATH,
                                    .args = {"inherited"},
                                    .ignoreSigpipe = true,
                                    .strayDescriptor = true});
    ASSERT_EQ(direct.status, 0) << direct.err;
    // The added space lets the last number match too. Searching for " 7 " with both spaces keeps
    // descriptors such as 17 or 70 from counting.
    const std::string fdsLine = direct.out.substr(0, direct.out.find('\n')) + " ";
    ASSERT_NE(fdsLine.find(" " + std::to_string(strayFd) + " "), std::string::npos) << direct.out;
    // These are assertions because the second half proves nothing unless the launch really passes
    // on the descriptor and the ignored signal.
    ASSERT_NE(direct.out.find("SigIgn: sigpipe set"), std::string::npos) << direct.out;

    const Finished f = launch(
        {.args = {"--", ANSILOOM_RUN_PROBE_PATH, "inherited"}, .ignoreSigpipe = true, .strayDescriptor = true});
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_TRUE(hasRow(f.out, "fds none")) << f.out;
    EXPECT_TRUE(hasRow(f.out, "SigIgn: sigpipe clear")) << f.out;
    EXPECT_TRUE(hasRow(f.out, "SigBlk: sigpipe clear")) << f.out;
}

TEST(AnsiloomRun, StandardInputReachesTheProgramWithItsEnd) {
    struct Case {
        const char* name;
        std::string input;
        std::string lastRow;  // what `wc -l` printed, after the echoed input
    };
    // The terminal echoes the input before wc prints. After "one\ntwo" the cursor is still behind
    // the echoed "two", and wc, having counted one line feed, puts its 1 right there: "two1". In a
    // terminal's line mode an end-of-file character after an unfinished line merely hands that
    // line over; the end is seen when one comes on an empty line.
    const Case cases[] = {
        {"whole lines", "one\ntwo\n", "2"},
        {"an unfinished last line still ends", "one\ntwo", "two1"},
        {"nothing", "", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished f = launch({.args = {"--", "wc", "-l"}, .input = c.input});
        EXPECT_EQ(f.status, 0) << f.err;
        // The view lists the blank rows below the output as well; they are taken off so that the
        // last row is the one wc wrote.
        auto rows = screenRows(f.out);
        while (!rows.empty() && rows.back().empty()) rows.pop_back();
        ASSERT_FALSE(rows.empty()) << f.out;
        EXPECT_EQ(rows.back(), c.lastRow) << f.out;
    }
}

// Output far beyond any buffer completes, and the screen shows its end.
TEST(AnsiloomRun, LargeOutputCompletes) {
    // 20,000,000 characters fill exactly 250,000 rows of 80. The carriage return and line feed
    // then move to a new row, so the bottom row holds "end" and the one above it is a full row of
    // "a".
    const Finished f = launch({.args = {"--size", "80x24", "--", "sh", "-c",
                                        "head -c 20000000 /dev/zero | tr '\\0' a; printf '\\r\\nend'"}});
    EXPECT_EQ(f.status, 0) << f.err;
    const auto rows = screenRows(f.out);
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ(rows[22], std::string(80, 'a'));
    EXPECT_EQ(rows[23], "end");
}

// The views are those of ansiloom-dump: the same bytes give the same text.
TEST(AnsiloomRun, ViewsMatchAnsiloomDump) {
    const std::string bytes = "x\x1b[1;31my\x1b[0m\r\nz\x1b]2;title\x07";
    const std::vector<std::string> options = {"--size", "20x4", "--show", "screen,cells,modes,history"};
    std::vector<std::string> runArgs = options;
    // With "%s" printf copies the bytes as they are; used as the format itself, they would be
    // interpreted.
    runArgs.insert(runArgs.end(), {"--", "printf", "%s", bytes});
    const Finished ran = launch({.args = runArgs});
    const Finished dumped = launch({.program = ANSILOOM_DUMP_PATH, .args = options, .input = bytes});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(dumped.status, 0) << dumped.err;
    // Equal outputs would also result if both tools left the view out, so one heading is checked
    // by itself.
    EXPECT_NE(ran.out.find("== cells\n"), std::string::npos);
    EXPECT_EQ(ran.out, dumped.out);
}

// The checkpoint written at the program's end restores to the screen the
// program left, at the same size and at another.
TEST(AnsiloomRun, CheckpointAtExitRestoresTheFinalScreen) {
    const tarnwick::test::TempFolder dir;
    const std::string path = dir / "exit.twcp";
    const Finished ran = launch({.args = {"--size", "30x6", "--checkpoint-out", path, "--", "sh", "-c",
                                          "printf 'one\\r\\n\\033[1;32mtwo\\033[0m\\r\\nthree'"}});
    ASSERT_EQ(ran.status, 0) << ran.err;
    // No --size is given, so the 30x6 of the run has to come out of the checkpoint for the two
    // outputs to be equal.
    const Finished same = launch({.program = ANSILOOM_DUMP_PATH, .args = {"--restore", path, "--show", "screen"}});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, ran.out);
    const Finished wider = launch({.program = ANSILOOM_DUMP_PATH,
                                   .args = {"--restore", path, "--size", "50x10", "--show", "screen"}});
    EXPECT_EQ(wider.status, 0) << wider.err;
    // Enlarging adds rows up to the requested 10, and the text must still stand whole in a row of
    // its own.
    EXPECT_EQ(screenRows(wider.out).size(), 10u) << wider.out;
    EXPECT_TRUE(hasRow(wider.out, "two")) << wider.out;

    // The program "true" succeeds, yet the tool must exit with 1: a checkpoint that cannot be
    // written is not hidden behind the program's own status.
    const Finished unwritable = launch({.args = {"--checkpoint-out", "/nonexistent-dir/x.twcp", "--", "true"}});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("x.twcp"), std::string::npos) << unwritable.err;
}

}  // namespace
