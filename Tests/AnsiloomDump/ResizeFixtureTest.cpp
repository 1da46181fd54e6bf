// Resize goldens: Tests/fixtures/resize/name.bin holds the bytes a program
// wrote, name.args the ansiloom-dump options (size, scrollback, --resize
// steps, views) and name.out what the tool prints. Set
// TARNWICK_UPDATE_FIXTURES=1 to rewrite the .out files after a deliberate
// change, then review the diff.
//
// Some fixtures need cursor positioning, erase in line, the alternate screen
// and synchronized output. Where the engine does not handle those yet, a
// stand-in terminal below does the little the fixtures need and calls the
// same repaint hooks the real handlers call.

#include <gtest/gtest.h>

#include "FixtureFiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Dump.h"
#include "DumpOptions.h"

namespace ansiloom::dump {
namespace {

namespace fs = std::filesystem;

fs::path fixtureDir() { return fs::path(TARNWICK_FIXTURES_DIR) / "resize"; }

// CUP, CUD, EL, DEC modes 1049 and 2026 as far as the fixtures use them.
class StandInTerminal : public Terminal {
public:
    using Terminal::Terminal;

    void csiDispatch(const Parameters& pars, std::string_view collect, std::uint8_t finalByte) override {
        Terminal::csiDispatch(pars, collect, finalByte);
        Buffer& b = buffer();
        if (collect.empty() && (finalByte == 'H' || finalByte == 'f')) {
            b.setY(std::clamp(pars.at(0).valueOr(1), 1, rows()) - 1);
            b.setX(std::clamp(pars.at(1).valueOr(1), 1, cols()) - 1);
        } else if (collect.empty() && finalByte == 'B') {
            b.setY(std::min(b.y() + pars.at(0).valueOr(1), b.scrollBottom()));
        } else if (collect.empty() && finalByte == 'K') {
            const int mode = static_cast<int>(pars.at(0).value());
            BufferLine& line = b.lines()[b.yBase() + b.y()];
            const CharData blank = CharData::make(0, Attribute::empty, 1);
            if (mode == 2) {
                line.replaceCells(0, line.count(), blank);
                line.setIsWrapped(false);
            }
            if (mode == 0) line.replaceCells(b.x(), line.count(), blank);
            repaintOverflowNoteEraseInLine(mode, false);
        } else if (collect == "?" && (finalByte == 'h' || finalByte == 'l')) {
            const bool set = finalByte == 'h';
            for (std::int64_t mode : pars.values()) {
                if (mode == 2026 && set != frameOpen_) {
                    frameOpen_ = set;
                    repaintOverflowNoteSynchronizedOutput(set);
                } else if (mode == 1049 && set) {
                    cmdSaveCursor();
                    activateAltBuffer(std::nullopt);
                } else if (mode == 1049) {
                    activateNormalBuffer(true);
                    cmdRestoreCursor();
                }
            }
        }
    }

private:
    bool frameOpen_ = false;
};

// Whether the engine's own handlers cover what the stand-in does.
bool engineHandlesRepaintSequences() {
    NullTerminalDelegate d;
    TerminalOptions o;
    o.cols = 10;
    o.rows = 4;
    Terminal t(&d, o);
    t.feed("ab\x1b[2;3H");
    if (t.buffer().x() != 2 || t.buffer().y() != 1) return false;
    t.feed("\x1b[1;1H\x1b[2K");
    if (t.getLine(0)->getTrimmedLength() != 0) return false;
    t.resize(8, 4, true);
    t.feed("\x1b[?2026h");
    if (t.repaintOverflowDiagnostics().state != "candidate(sawCUP: false)") return false;
    t.feed("\x1b[?2026l\x1b[?1049h");
    return t.isCurrentBufferAlternate();
}

std::vector<std::string> fixtureNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fixtureDir()))
        if (e.path().extension() == ".bin") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ResizeFixtureTest, GoldenOutput) {
    const bool update = std::getenv("TARNWICK_UPDATE_FIXTURES") != nullptr;
    const bool engineHandles = engineHandlesRepaintSequences();
    TerminalFactory standIn = [](TerminalDelegate& d, const TerminalOptions& o) -> std::unique_ptr<Terminal> {
        return std::make_unique<StandInTerminal>(&d, o);
    };
    TerminalFactory plain = [](TerminalDelegate& d, const TerminalOptions& o) {
        return std::make_unique<Terminal>(&d, o);
    };
    const auto names = fixtureNames();
    ASSERT_FALSE(names.empty());
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const std::string input = readFile(fixtureDir() / (name + ".bin"));
        const std::vector<std::string> argWords = words(readFile(fixtureDir() / (name + ".args")));
        std::vector<std::string_view> args(argWords.begin(), argWords.end());
        auto options = parseDumpOptions(args);
        ASSERT_TRUE(options) << options.error().detail;
        const TerminalFactory& factory = engineHandles ? plain : standIn;
        const std::string out = runDump(*options, input, factory);
        const auto outPath = fixtureDir() / (name + ".out");
        if (update) std::ofstream(outPath, std::ios::binary) << out;
        EXPECT_EQ(out, readFile(outPath));

        // However the bytes before and after each resize are cut, the result is the same.
        args.push_back("--chunk-random");
        args.push_back("11");
        auto chunked = parseDumpOptions(args);
        ASSERT_TRUE(chunked);
        EXPECT_EQ(runDump(*chunked, input, factory), out);
    }
}

}  // namespace
}  // namespace ansiloom::dump
