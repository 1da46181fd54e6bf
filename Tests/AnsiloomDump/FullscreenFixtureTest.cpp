// Recorded sessions of real full-screen programs: Tests/fixtures/fullscreen/
// name.bin holds everything the program wrote to an 80x24 pty
// (Tools/record-pty/record-fullscreen-fixtures.sh), name.screen what
// `ansiloom-dump --size 80x24 --show screen` prints for it. Set
// TARNWICK_UPDATE_FIXTURES=1 to rewrite the .screen files after a deliberate
// change, then review the diff.

#include <gtest/gtest.h>

#include "Support/FixtureFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Ansiloom/Terminal/TerminalDump.h"
#include "Dump.h"
#include "DumpOptions.h"
#include "Support/TmuxPane.h"

namespace ansiloom::dump {

using tarnwick::test::readFile;

namespace {

namespace fs = std::filesystem;

fs::path fixtureDir() { return fs::path(TARNWICK_FIXTURES_DIR) / "fullscreen"; }

struct Fixture {
    const char* name;
    int cols;
    int rows;
};

// Each was recorded at the size it is played back at.
constexpr Fixture fixtures[] = {
    {"vim-scroll", 80, 24},       // pages, line scrolls, a jump, in the alternate screen
    {"vim-split-edit", 80, 24},   // two windows: scroll regions, inserted and deleted lines
    {"vim-vsplit-wide", 80, 24},  // side by side windows, wide characters wrapped at a window's edge
    {"less-page", 80, 24},        // pages, a search, reverse index at the top
    {"htop-frame", 80, 24},       // one frame: colours, charset designations, ECH, VPA
    {"shell-prompt", 80, 24},     // a coloured prompt and command output on the normal screen
};

std::string sizeArg(const Fixture& f) { return std::to_string(f.cols) + "x" + std::to_string(f.rows); }

std::string dumpScreenView(const Fixture& f, const std::string& bytes, std::vector<std::string_view> extra) {
    const std::string size = sizeArg(f);
    std::vector<std::string_view> args{"--size", size, "--show", "screen"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto options = parseDumpOptions(args);
    EXPECT_TRUE(options) << options.error().detail;
    return options ? runDump(*options, bytes) : std::string();
}

TEST(FullscreenFixtureTest, GoldenScreenAtAnyChunking) {
    const bool update = std::getenv("TARNWICK_UPDATE_FIXTURES") != nullptr;
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const std::string bytes = readFile(fixtureDir() / (std::string(f.name) + ".bin"));
        ASSERT_FALSE(bytes.empty());
        const auto goldenPath = fixtureDir() / (std::string(f.name) + ".screen");
        const std::string whole = dumpScreenView(f, bytes, {});
        if (update) std::ofstream(goldenPath, std::ios::binary) << whole;
        const std::string golden = readFile(goldenPath);
        EXPECT_EQ(whole, golden);
        // Programs write in bursts the pty cuts anywhere: byte by byte must agree.
        EXPECT_EQ(dumpScreenView(f, bytes, {"--chunk", "1"}), golden);
    }
}

// capture-pane drops trailing blanks whether the program wrote them or not,
// so the engine's rows are compared without theirs.
std::string screenTextTrimmed(Terminal& t) {
    std::string s;
    for (int row = 0; row < t.rows(); ++row) {
        std::string line = lineText(t, *t.getLine(row));
        line.erase(line.find_last_not_of(' ') + 1);
        s += line + "\n";
    }
    return s;
}

// The fixtures were recorded from a pty: its output processing has been
// applied already, so the pane must not apply its own.
TEST(FullscreenFixtureTest, ScreenTextMatchesTmux) {
    if (!testing::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const auto path = fixtureDir() / (std::string(f.name) + ".bin");
        NullTerminalDelegate d;
        TerminalOptions o;
        o.cols = f.cols;
        o.rows = f.rows;
        Terminal t(&d, o);
        t.feed(readFile(path));
        const std::string expected = screenTextTrimmed(t);
        EXPECT_EQ(testing::tmuxCapture(path, f.cols, f.rows, f.name, expected, true), expected);
    }
}

}  // namespace
}  // namespace ansiloom::dump
