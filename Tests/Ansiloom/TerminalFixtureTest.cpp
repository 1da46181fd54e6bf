// Golden fixtures: Tests/fixtures/terminal/name.bin holds bytes a program
// wrote; name.screen (and name.cells where present) the expected views of a
// 20x5 terminal with 10 lines of scrollback. Set TARNWICK_UPDATE_FIXTURES=1 to
// rewrite the expected files after a deliberate change, then review the diff.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Ansiloom/Terminal.h"
#include "Ansiloom/TerminalDump.h"

namespace ansiloom {
namespace {

namespace fs = std::filesystem;

constexpr int fixtureCols = 20;
constexpr int fixtureRows = 5;

fs::path fixtureDir() { return fs::path(TARNWICK_FIXTURES_DIR) / "terminal"; }

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> fixtureNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fixtureDir()))
        if (e.path().extension() == ".bin") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::unique_ptr<Terminal> feedFixture(TerminalDelegate& d, std::string_view bytes, std::size_t chunk) {
    TerminalOptions o;
    o.cols = fixtureCols;
    o.rows = fixtureRows;
    o.scrollback = 10;
    auto t = std::make_unique<Terminal>(&d, o);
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

// An empty translation table keeps printing on the general path; both paths
// must leave the same cells for text that needs no translation.
TEST(TerminalFixtureTest, FastAndGeneralPathsAgree) {
    for (const auto& name : fixtureNames()) {
        const std::string bytes = readFile(fixtureDir() / (name + ".bin"));
        if (bytes.find('\x1b') != std::string::npos) continue;
        SCOPED_TRACE(name);
        NullTerminalDelegate d;
        auto fast = feedFixture(d, bytes, bytes.size() + 1);
        auto general = feedFixture(d, "\x1b(B" + bytes, bytes.size() + 4);
        EXPECT_EQ(dumpCells(*general), dumpCells(*fast));
        EXPECT_EQ(views(*general), views(*fast));
    }
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::string screenText(Terminal& t) {
    std::string s;
    for (int row = 0; row < t.rows(); ++row) s += lineText(t, *t.getLine(row)) + "\n";
    return s;
}

// The screen text must match what another terminal of the same size shows for
// the same bytes. A private tmux server with no configuration runs `cat` on
// the fixture in a window of the exact size.
TEST(TerminalFixtureTest, ScreenTextMatchesTmux) {
    if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    for (const char* name : {"ascii", "wrapping", "cjk", "scrolling", "editing", "alignment"}) {
        SCOPED_TRACE(name);
        // One server per fixture: a server being killed may still hold its socket.
        const std::string socket = "tarnwick-test-" + std::to_string(getpid()) + "-" + name;
        const std::string tmux = "tmux -L " + socket + " -f /dev/null ";
        const auto path = fixtureDir() / (std::string(name) + ".bin");
        NullTerminalDelegate d;
        const std::string bytes = readFile(path);
        auto t = feedFixture(d, bytes, bytes.size() + 1);
        const std::string expected = screenText(*t);

        run(tmux + "start-server \\; set -g status off \\; new-session -d -x " + std::to_string(fixtureCols) + " -y " +
            std::to_string(fixtureRows) + " 'cat " + path.string() + "; sleep 30' 2>&1");
        // cat is quick, but the pane fills asynchronously: poll briefly.
        std::string captured;
        for (int attempt = 0; attempt < 50; ++attempt) {
            captured = run(tmux + "capture-pane -p 2>/dev/null");
            if (captured == expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        run(tmux + "kill-server 2>/dev/null");
        EXPECT_EQ(captured, expected);
    }
}

}  // namespace
}  // namespace ansiloom
