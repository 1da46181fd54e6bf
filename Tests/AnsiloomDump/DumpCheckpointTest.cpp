// ansiloom-dump writing checkpoints after feeding and restoring from them.

#include <gtest/gtest.h>

#include "Support/FixtureFiles.h"
#include "Support/TempFolder.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Dump.h"
#include "DumpOptions.h"

namespace ansiloom::dump {

using tarnwick::test::readFile;
using tarnwick::test::TempFolder;

namespace {

namespace fs = std::filesystem;

// Uses EXPECT because ASSERT returns without a value and cannot be used in a function that returns
// one. After a failed parse the caller goes on with default options, and the recorded failure
// still fails the test.
DumpOptions options(std::vector<std::string_view> args) {
    auto o = parseDumpOptions(args);
    EXPECT_TRUE(o) << (o ? "" : o.error().detail);
    return o ? *o : DumpOptions{};
}

TEST(DumpCheckpoint, OptionsNeedTheirFiles) {
    // Both spellings are covered, the value as the next argument and the value after an equals
    // sign. An empty value after the sign is refused just like a missing one.
    struct Case {
        std::vector<std::string_view> args;
        bool ok;
    } cases[] = {
        {{"--restore", "a.twcp"}, true},
        {{"--checkpoint-out=b.twcp", "in.bin"}, true},
        {{"--restore"}, false},
        {{"--restore="}, false},
        {{"--checkpoint-out"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.args[0]));
        auto o = parseDumpOptions(c.args);
        EXPECT_EQ(o.hasValue(), c.ok);
    }
    EXPECT_EQ(options({"--restore", "a.twcp"}).restore, "a.twcp");
    // A restore feeds nothing unless an input is named.
    EXPECT_EQ(options({"--restore", "a.twcp"}).input, "");
    EXPECT_EQ(options({"--restore", "a.twcp", "-"}).input, "-");
    // Without a restore, an unnamed input means "-", unlike the two restore cases above.
    EXPECT_EQ(options({"--checkpoint-out", "b.twcp"}).input, "-");
}

// Restoring at the size it was made shows what the live terminal showed;
// restoring into another size resizes the restored terminal.
TEST(DumpCheckpoint, RestoredDumpEqualsTheLiveOne) {
    TempFolder dir;
    const std::string file = dir / "a.twcp";
    std::string input;
    // Forty lines exceed the 6 rows and 20 lines of scrollback, so the oldest are already gone
    // when the checkpoint is made and the history has to survive in its trimmed state.
    for (int i = 0; i < 40; ++i) input += "line " + std::to_string(i) + " \xe4\xb8\xad\r\n";
    // Designates line drawing as G1, shifts to it for three 'q's, which show as horizontal lines,
    // and shifts back. The title sequence is left without its terminator on purpose, so the
    // checkpoint is taken in the middle of an OSC.
    input += "\x1b)0\x0eqqq\x0f\x1b]0;title";
    // This run also writes the checkpoint file that the rest of the test reads.
    const std::string live =
        runDump(options({"--size", "30x6", "--scrollback", "20", "--show", "screen,cells,history",
                         "--checkpoint-out", file.c_str()}),
                input);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new checkpoint file is private";
    const std::string bytes = readFile(file);
    // A view into bytes, which must therefore outlive every restore below.
    const std::span checkpoint(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // No --scrollback is given here, yet the history must still match the live dump.
    auto restored = runDump(options({"--restore", file.c_str(), "--size", "30x6", "--show", "screen,cells,history"}),
                            "", checkpoint);
    ASSERT_TRUE(restored) << restored.error().detail;
    EXPECT_EQ(*restored, live);
    auto larger = runDump(options({"--restore", file.c_str(), "--size", "120x40", "--show", "screen"}), "", checkpoint);
    ASSERT_TRUE(larger) << larger.error().detail;
    EXPECT_NE(larger->find("\n |line 39 \xe4\xb8\xad\n"), std::string::npos) << *larger;
    EXPECT_EQ(std::count(larger->begin(), larger->end(), '\n'), 41) << "a header and 40 rows";
    // The OSC cut at the end completes in the restored terminal.
    auto continued = runDump(options({"--show", "screen"}), "\x07" "after", checkpoint);
    ASSERT_TRUE(continued);
    // The three lines come from the checkpoint. "after" follows them directly, which shows that
    // the BEL ended the pending title and that neither was printed as text.
    EXPECT_NE(continued->find(" |\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80" "after\n"), std::string::npos) << *continued;
}

TEST(DumpCheckpoint, ToolRefusesABadCheckpointAndRestoresAGoodOne) {
    TempFolder dir;
    const std::string tool = std::string(TARNWICK_BINARY_DIR) + "/Tools/ansiloom-dump/ansiloom-dump";
    const std::string good = dir / "good.twcp";
    const std::string bad = dir / "bad.twcp";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool opens it.
    std::ofstream(bad) << "TWCP\x05\x00\x00\x00garbage";
    // Appends the command's standard output to out; error messages are discarded. The result is
    // the wait status from pclose, which is 0 only for a clean exit, or -1 if the command could
    // not be started.
    auto run = [](const std::string& command, std::string& out) {
        FILE* p = popen((command + " </dev/null 2>/dev/null").c_str(), "r");
        char buf[256];
        while (p && std::fgets(buf, sizeof buf, p)) out += buf;
        return p ? pclose(p) : -1;
    };
    std::string live;
    ASSERT_EQ(run("printf 'one\\r\\ntwo' | " + tool + " --size 20x3 --show screen --checkpoint-out " + good + " -",
                  live),
              0);
    std::string restored;
    EXPECT_EQ(run(tool + " --restore " + good + " --size 20x3 --show screen", restored), 0);
    EXPECT_EQ(restored, live);
    std::string refused;
    EXPECT_NE(run(tool + " --restore " + bad + " --show screen", refused), 0);
    // A refusal must leave standard output empty, so that no caller takes a partial screen for a
    // result.
    EXPECT_EQ(refused, "");
}

}  // namespace
}  // namespace ansiloom::dump
