// Golden fixtures: Tests/fixtures/terminal/name.bin holds bytes a program
// wrote; name.screen (and name.cells where present) the expected views of a
// 20x5 terminal with 10 lines of scrollback. Set TARNWICK_UPDATE_FIXTURES=1 to
// rewrite the expected files after a deliberate change, then review the diff.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalDump.h"
#include "Support/FixtureFiles.h"
#include "Support/TmuxPane.h"

namespace ansiloom {
namespace {

namespace fs = std::filesystem;
using tarnwick::test::readFile;

constexpr int fixtureCols = 20;
constexpr int fixtureRows = 5;

fs::path fixtureDir() { return fs::path(TARNWICK_FIXTURES_DIR) / "terminal"; }

std::vector<std::string> fixtureNames() { return tarnwick::test::fixtureNames(fixtureDir(), ".bin"); }

std::unique_ptr<Terminal> feedFixture(TerminalDelegate& d, std::string_view bytes, std::size_t chunk,
                                      bool printShortcuts = true) {
    TerminalOptions o;
    o.cols = fixtureCols;
    o.rows = fixtureRows;
    o.scrollback = 10;
    auto t = std::make_unique<Terminal>(&d, o);
    t->printShortcuts = printShortcuts;
    for (std::size_t i = 0; i < bytes.size(); i += chunk) t->feed(bytes.substr(i, chunk));
    return t;
}

std::string views(Terminal& t) { return dumpScreen(t) + dumpHistory(t); }

TEST(TerminalFixtureTest, GoldenViews) {
    const bool update = std::getenv("TARNWICK_UPDATE_FIXTURES") != nullptr;
    const auto names = fixtureNames();
    ASSERT_FALSE(names.empty());
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const std::string bytes = readFile(fixtureDir() / (name + ".bin"));
        NullTerminalDelegate d;
        auto t = feedFixture(d, bytes, bytes.size() + 1);
        const auto screenPath = fixtureDir() / (name + ".screen");
        const auto cellsPath = fixtureDir() / (name + ".cells");
        if (update) {
            std::ofstream(screenPath, std::ios::binary) << views(*t);
            std::ofstream(cellsPath, std::ios::binary) << dumpCells(*t);
        }
        EXPECT_EQ(views(*t), readFile(screenPath));
        EXPECT_EQ(dumpCells(*t), readFile(cellsPath));

        // However the bytes are cut, the result is the same.
        auto byByte = feedFixture(d, bytes, 1);
        EXPECT_EQ(views(*byByte), views(*t));
        EXPECT_EQ(dumpCells(*byByte), dumpCells(*t));
    }
}

// Printing's shortcuts must leave the cells the general way leaves.
TEST(TerminalFixtureTest, FastAndGeneralPathsAgree) {
    for (const auto& name : fixtureNames()) {
        const std::string bytes = readFile(fixtureDir() / (name + ".bin"));
        SCOPED_TRACE(name);
        NullTerminalDelegate d;
        auto fast = feedFixture(d, bytes, bytes.size() + 1);
        auto general = feedFixture(d, bytes, bytes.size() + 1, false);
        EXPECT_EQ(dumpCells(*general), dumpCells(*fast));
        EXPECT_EQ(views(*general), views(*fast));
    }
}

std::string screenText(Terminal& t) {
    std::string s;
    for (int row = 0; row < t.rows(); ++row) s += lineText(t, *t.getLine(row)) + "\n";
    return s;
}

// The screen text must match what another terminal of the same size shows for
// the same bytes.
TEST(TerminalFixtureTest, ScreenTextMatchesTmux) {
    if (!testing::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    for (const char* name : {"ascii", "wrapping", "cjk", "scrolling", "editing", "alignment"}) {
        SCOPED_TRACE(name);
        const auto path = fixtureDir() / (std::string(name) + ".bin");
        NullTerminalDelegate d;
        const std::string bytes = readFile(path);
        auto t = feedFixture(d, bytes, bytes.size() + 1);
        const std::string expected = screenText(*t);
        EXPECT_EQ(testing::tmuxCapture(path, fixtureCols, fixtureRows, name, expected), expected);
    }
}

}  // namespace
}  // namespace ansiloom
