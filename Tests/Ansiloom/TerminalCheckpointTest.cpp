// Making a checkpoint of a terminal and restoring it into another one.

#include <gtest/gtest.h>

#include <filesystem>

#include "Ansiloom/Terminal/CharSets.h"
#include "CheckpointTestSupport.h"
#include "RecordingDelegate.h"
#include "Support/FixtureFiles.h"

namespace ansiloom {
namespace {

using testing::allViews;
using testing::makeTerminal;
using testing::storedCheckpoint;

namespace fs = std::filesystem;

using tarnwick::test::readFile;

// Every golden fixture, restored into terminals of other sizes, shows the
// same views and goes on the same way with more output.
TEST(TerminalCheckpoint, FixturesRestoreIntoAnySizeAndContinueAlike) {
    const fs::path dir = fs::path(TARNWICK_FIXTURES_DIR) / "terminal";
    // At the live width of 20 the sentence takes 18 columns from column 0, so the first wide
    // character fills the last two and the second has to wrap. ESC 7 and ESC 8 then save and
    // restore the cursor around x, which lets y overwrite it. The literal is split after \x1b
    // because a hex escape would swallow the digits 7 and 8.
    const std::string more = "\r\nafter the restore \xe4\xb8\xad\xe6\x96\x87\ttab\x1b" "7x\x1b" "8y";
    int fixtures = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".bin") continue;
        ++fixtures;
        SCOPED_TRACE(entry.path().filename().string());
        NullTerminalDelegate d;
        auto live = makeTerminal(d, 20, 5);
        live->feed(readFile(entry.path()));
        const TerminalCheckpoint checkpoint = storedCheckpoint(*live);
        // The checkpoint's own size, a larger one and a smaller one. The restoring terminal's size
        // must leave no trace, so 20x5 is expected in every round.
        for (auto [cols, rows] : {std::pair{20, 5}, std::pair{120, 40}, std::pair{7, 2}}) {
            SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
            auto restored = makeTerminal(d, cols, rows, 500);
            restored->restoreCheckpoint(checkpoint, false);
            EXPECT_EQ(restored->cols(), 20);
            EXPECT_EQ(restored->rows(), 5);
            EXPECT_EQ(allViews(*restored), allViews(*live));
            // A second checkpoint taken from the restored terminal must equal the first. This
            // catches recorded state that the views do not show.
            EXPECT_EQ(restored->makeCheckpoint(), checkpoint);
            // The reference is built anew from the fixture, because feeding the extra output to
            // the live terminal would spoil it for the sizes still to come.
            auto copy = makeTerminal(d, 20, 5);
            copy->feed(readFile(entry.path()));
            copy->feed(more);
            restored->feed(more);
            EXPECT_EQ(allViews(*restored), allViews(*copy));
        }
    }
    // Without this a directory holding no .bin file would pass with nothing compared.
    EXPECT_GT(fixtures, 0);
}

// State beyond the cells: alternate screen, scroll region, margins, tab
// stops, saved cursor, modes, character sets, titles and colours.
TEST(TerminalCheckpoint, WholeStateSurvivesARestore) {
    NullTerminalDelegate d;
    auto t = makeTerminal(d, 30, 6, 20);
    // G1 gets the line drawing set, SO shifts to it for qqq and SI shifts back, so G1 stays
    // designated while G0 is in use. OSC 0 sets both title and icon name and OSC 1 then replaces
    // the icon name alone, which makes a mix-up of the two visible.
    t->feed("normal screen\r\n\x1b)0\x0e" "qqq\x0f\x1b]0;the title\x07\x1b]1;icon\x07");
    t->activateAltBuffer(std::nullopt);
    t->feed("alt\x1b" "7");
    // Kitty keyboard flags pushed, a title saved on the stack, conformance
    // level 2, smooth scrolling, and synchronized output begun.
    t->feed("\x1b[>5u\x1b[22;0t\x1b[62\"p\x1b[?4h\x1b[?2026h");
    // The region, margins and tab stops are set on the alternate buffer directly. The values lie
    // inside the 30x6 screen and differ from its full extent, so a restore that fell back to
    // defaults would fail.
    Buffer& alt = t->buffer();
    alt.setScrollTop(1);
    alt.setScrollBottom(4);
    alt.setMarginLeft(2);
    alt.setMarginRight(20);
    // A single stop at column 5 cannot be confused with the usual stops at every eighth column.
    alt.tabStops.assign(alt.tabStops.size(), false);
    alt.tabStops[5] = true;
    t->modes.applicationCursor = true;
    t->modes.bracketedPasteMode = true;
    t->setInsertMode(true);
    t->setWraparound(false);
    t->setMouseMode(MouseMode::anyEvent);
    t->currentCharProtection = 2;
    t->setCursorColor(Color{1, 2, 3});
    // Colour components are 16 bits wide; 300 would not survive being narrowed to a byte.
    t->setForegroundColor(Color{100, 200, 300});
    t->cc.send8bit = true;
    t->options().ambiguousCharsAreWide = true;

    const TerminalCheckpoint checkpoint = storedCheckpoint(*t);
    RecordingDelegate recorder;
    // Another size and a recording delegate: the restore has to replace the geometry as well as
    // report what changed.
    auto restored = makeTerminal(recorder, 80, 25);
    restored->restoreCheckpoint(checkpoint, false);
    // Covers the recorded state that has no expectation of its own below.
    EXPECT_EQ(restored->makeCheckpoint(), checkpoint);
    EXPECT_TRUE(restored->isCurrentBufferAlternate());
    EXPECT_EQ(restored->buffer().scrollBottom(), 4);
    EXPECT_EQ(restored->buffer().marginRight(), 20);
    // Insert mode is kept in the terminal's modes and again in the buffer, and a restore must
    // bring back both, or the two would disagree.
    EXPECT_TRUE(restored->modes.insertMode);
    EXPECT_TRUE(restored->buffer().insertMode);
    // Read from the normal buffer although the alternate one is shown, since wraparound has to be
    // restored on the hidden buffer too.
    EXPECT_FALSE(restored->normalBuffer().wraparound);
    EXPECT_EQ(restored->modes.mouseMode, MouseMode::anyEvent);
    // The extra parentheses keep the macro from taking the commas inside the braces as argument
    // separators.
    EXPECT_EQ(restored->cursorColor(), (Color{1, 2, 3}));
    EXPECT_EQ(restored->terminalTitle, "the title");
    EXPECT_EQ(restored->iconTitle, "icon");
    // A null table means no translation. SI went back to G0 before the checkpoint, so only the
    // designation of G1, checked next, remembers the line drawing set.
    EXPECT_EQ(restored->charset(), nullptr);
    EXPECT_EQ(restored->gCharsets[1], CharSets::lookup('0'));
    EXPECT_TRUE(restored->options().ambiguousCharsAreWide);
    EXPECT_TRUE(restored->synchronizedOutputActive());
    EXPECT_EQ(restored->keyboardEnhancementFlags(), 5);
    EXPECT_EQ(restored->modes.titleStack.size(), 1u);
    EXPECT_TRUE(restored->modes.smoothScroll);
    EXPECT_EQ(restored->modes.conformance, TerminalConformance::vt200);
    EXPECT_EQ(allViews(*restored), allViews(*t));
    // The delegate hears about everything the view shows.
    const std::string trace = recorder.trace();
    EXPECT_NE(trace.find("bufferActivated\n"), std::string::npos);
    EXPECT_NE(trace.find("title \"the title\"\n"), std::string::npos);
    EXPECT_NE(trace.find("mouseModeChanged\n"), std::string::npos);
}

// Records the CSI sequences the parser completes.
class CsiRecordingTerminal : public Terminal {
public:
    using Terminal::Terminal;
    // One line per completed sequence, in order of arrival. Sequences still open leave nothing
    // here.
    std::string csi;
    // Writes the collected prefix and intermediates, the parameters and the final byte, then hands
    // the sequence on to the base class so that it still takes effect. A colon goes before a
    // sub-parameter and a semicolon before a new parameter, as in "csi ?38:2:10;5 h".
    void csiDispatch(const Parameters& pars, std::string_view collect, std::uint8_t finalByte) override {
        csi += "csi " + std::string(collect);
        for (std::size_t i = 0; i < pars.size(); ++i)
            csi += (i == 0 ? "" : pars.isSubParameter(i) ? ":" : ";") + std::to_string(pars.at(i).value());
        csi += " " + std::string(1, static_cast<char>(finalByte)) + "\n";
        Terminal::csiDispatch(pars, collect, finalByte);
    }
};

// A sequence cut by the checkpoint completes in the restored terminal as it
// would have in the first one.
TEST(TerminalCheckpoint, CutSequenceCompletesAfterRestore) {
    // The cut falls inside a number, after an intermediate, within a title, between ESC ( and its
    // final byte, and within a UTF-8 character. In the first case the digit 1 comes before the cut
    // and 0 after it, so the parameter must read 10, not 1 or 0. An empty expectedCsi means that
    // the restored terminal completes no CSI sequence.
    struct Case {
        std::string_view name, before, after, expectedCsi, expectedTitle, expectedRow;
    } cases[] = {
        {"CSI with sub-parameters", "ab\x1b[?38:2:1", "0;5hc", "csi ?38:2:10;5 h\n", "", "abc"},
        {"CSI intermediate", "\x1b[1 ", "qx", "csi  1 q\n", "", "x"},
        {"OSC title", "\x1b]0;hel", "lo\x07z", "", "hello", "z"},
        {"ESC designation", "\x1b(", "0q", "", "", "\xe2\x94\x80"},
        {"UTF-8 character", "\xe4\xb8", "\xad", "", "", "\xe4\xb8\xad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        TerminalOptions options;
        options.cols = 10;
        options.rows = 3;
        CsiRecordingTerminal first(&d, options);
        first.feed(c.before);
        const TerminalCheckpoint checkpoint = storedCheckpoint(first);
        RecordingDelegate recorder;
        // Starts with default options. The 10x3 size and the half-read sequence both come from the
        // checkpoint.
        CsiRecordingTerminal restored(&recorder, TerminalOptions{});
        restored.restoreCheckpoint(checkpoint, false);
        recorder.calls.clear();
        restored.feed(c.after);
        // Holds only what this second terminal completed, so the sequence must have been
        // dispatched here and with its parameters whole.
        EXPECT_EQ(restored.csi, c.expectedCsi);
        EXPECT_EQ(restored.terminalTitle, c.expectedTitle);
        EXPECT_EQ(lineText(restored, *restored.getLine(0)), c.expectedRow);
    }
}

TEST(TerminalCheckpoint, NoCheckpointWhileAStringCannotBeSaved) {
    NullTerminalDelegate d;
    auto t = makeTerminal(d, 10, 3);
    t->feed("\x1bPq#0;2;0;0;0");
    EXPECT_FALSE(t->makeCheckpoint().has_value()) << "inside a device control string";
    t->feed("\x1b\\");
    EXPECT_TRUE(t->makeCheckpoint().has_value());
    // An OSC past the parser's bound is being dropped: its tail must not
    // reach a restored terminal as a short OSC of its own.
    t->feed("\x1b]0;");
    // Together with the "0;" already sent, this takes the string over the parser's bound.
    t->feed(std::string(EscapeSequenceParser::maxStringBytes, 'x'));
    EXPECT_FALSE(t->makeCheckpoint().has_value()) << "while an overlong OSC is dropped";
    t->feed("\x07");
    EXPECT_TRUE(t->makeCheckpoint().has_value());
}

// A capability query or any other image command does not stop checkpoints;
// only a stored, placed or drawn image does, for good.
TEST(TerminalCheckpoint, OnlyImagesPresentStopCheckpoints) {
    NullTerminalDelegate d;
    auto t = makeTerminal(d, 10, 3);
    // A query with a=q stores no image. The later a=d is a delete command, sent while graphics
    // processing is off, and it must not block checkpoints either.
    t->feed("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\");
    t->processGraphics = false;
    t->feed("\x1b_Ga=d\x1b\\");
    ASSERT_TRUE(t->makeCheckpoint().has_value());
    // Taken while no image is present, so the restore below comes from a record that knows of none
    // and the mark still has to stay.
    const TerminalCheckpoint checkpoint = *t->makeCheckpoint();
    t->markImagesPresent();
    EXPECT_FALSE(t->makeCheckpoint().has_value());
    t->restoreCheckpoint(checkpoint, false);
    EXPECT_FALSE(t->makeCheckpoint().has_value()) << "a restore does not bring checkpoints back";
}

// A restore ends the frame the restoring terminal had open, and opens one
// afresh when the checkpoint's terminal had one.
TEST(TerminalCheckpoint, RestoreEndsAndBeginsSynchronizedOutput) {
    // The trace lists the events expected from the restore alone. With a frame open on both sides,
    // off must come before on, so that the delegate sees the old frame end before the new one
    // begins.
    struct Case {
        bool inCheckpoint, inTerminal;
        std::string_view trace;
    } cases[] = {
        {false, false, ""},
        {true, false, "synchronizedOutput on\n"},
        {false, true, "synchronizedOutput off\n"},
        {true, true, "synchronizedOutput off\nsynchronizedOutput on\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.inCheckpoint) + std::to_string(c.inTerminal));
        NullTerminalDelegate d;
        auto source = makeTerminal(d, 10, 3);
        if (c.inCheckpoint) source->feed("\x1b[?2026h");
        const TerminalCheckpoint checkpoint = storedCheckpoint(*source);
        struct SyncRecorder : NullTerminalDelegate {
            std::string trace;
            void handle(Terminal&, TerminalEvent&& event) override {
                // get_if gives null for any other kind of event, so the rest of what a restore
                // reports stays out of the trace.
                if (auto* e = std::get_if<events::SyncOutputChanged>(&event))
                    trace += e->active ? "synchronizedOutput on\n" : "synchronizedOutput off\n";
            }
        } recorder;
        auto t = makeTerminal(recorder, 10, 3);
        if (c.inTerminal) t->feed("\x1b[?2026h");
        // Drops the "on" recorded when the terminal opened its own frame.
        recorder.trace.clear();
        t->restoreCheckpoint(checkpoint, false);
        EXPECT_EQ(recorder.trace, c.trace);
        EXPECT_EQ(t->synchronizedOutputActive(), c.inCheckpoint);
    }
}

TEST(TerminalCheckpoint, RestoreKeepsTheThemeWhereTheRecordHasDefaults) {
    const Color themeFg{0x1111, 0x2222, 0x3333};
    const Color themeBg{0x0101, 0x0202, 0x0303};
    // Entry i has red i * 1000, so entry 3 is {3000, 7, 7} and can be told from its neighbours.
    std::array<Color, 16> themeBase{};
    for (std::size_t i = 0; i < themeBase.size(); ++i)
        themeBase[i] = Color{static_cast<std::uint16_t>(i * 1000), 7, 7};
    const Color changed{0xABCD, 0, 0};

    NullTerminalDelegate d;
    auto source = makeTerminal(d, 10, 3);
    // A fresh terminal's record holds default colours throughout. Only the entry edited next, at
    // index 2 + 16 + 256 + 20 = 294, differs from them.
    TerminalCheckpoint checkpoint = *source->makeCheckpoint();
    // Palette entry 20 was changed in the source terminal (current palette
    // starts after fg, bg, 16 installed and 256 default colours).
    checkpoint.colors[2 + 16 + 256 + 20] = {changed.red, changed.green, changed.blue};

    // With preservingTheme, colours that are defaults in the record leave the installed theme
    // alone, while the changed entry 20 is still applied. Without it the record wins everywhere
    // and the theme is gone.
    struct Case {
        bool preservingTheme;
        Color fg, bg, entry3, entry20;
    } cases[] = {
        {true, themeFg, themeBg, themeBase[3], changed},
        {false, Color::defaultForeground, Color::defaultBackground, Color::terminalAppColors[3], changed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preservingTheme);
        auto t = makeTerminal(d, 10, 3);
        t->setAnsi256PaletteStrategy(Ansi256PaletteStrategy::xterm);
        t->installPalette(themeBase);
        t->setForegroundColor(themeFg);
        t->setBackgroundColor(themeBg);
        t->restoreCheckpoint(checkpoint, c.preservingTheme);
        EXPECT_EQ(t->foregroundColor(), c.fg);
        EXPECT_EQ(t->backgroundColor(), c.bg);
        EXPECT_EQ(t->ansiColors()[3], c.entry3);
        EXPECT_EQ(t->ansiColors()[20], c.entry20);
    }
}

TEST(TerminalCheckpoint, RestoreAppliesCaseNamesAndOptionalColours) {
    struct Case {
        std::string_view name;
        // Lambdas without captures convert to this plain function pointer. Each one changes the
        // record between making and restoring it.
        void (*edit)(TerminalCheckpoint&);
        MouseMode mouse;
        std::optional<Color> cursor;
        CursorStyle style;
    } cases[] = {
        {"known mouse mode", [](TerminalCheckpoint& c) { c.strings["mouseMode"] = "anyEvent"; }, MouseMode::anyEvent,
         std::nullopt, CursorStyle::blinkBlock},
        {"unknown mouse mode keeps the current one", [](TerminalCheckpoint& c) { c.strings["mouseMode"] = "sideways"; },
         MouseMode::vt200, std::nullopt, CursorStyle::blinkBlock},
        {"cursor colour set",
         [](TerminalCheckpoint& c) {
             // The integer announces a cursor colour, and the colour itself goes in at index 2,
             // behind foreground and background. Later entries move up by one, so the two edits
             // belong together.
             c.integers["cursorColor"] = 1;
             c.colors.insert(c.colors.begin() + 2, std::vector<std::uint16_t>{9, 8, 7});
         },
         MouseMode::off, Color{9, 8, 7}, CursorStyle::blinkBlock},
        {"unknown cursor style gives blinkBlock", [](TerminalCheckpoint& c) { c.strings["cursorStyle"] = "round"; },
         MouseMode::off, std::nullopt, CursorStyle::blinkBlock},
        {"cursor style", [](TerminalCheckpoint& c) { c.strings["cursorStyle"] = "steadyBar"; }, MouseMode::off,
         std::nullopt, CursorStyle::steadyBar},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        auto source = makeTerminal(d, 10, 3);
        TerminalCheckpoint checkpoint = *source->makeCheckpoint();
        c.edit(checkpoint);
        // Names no terminal knows still pass validation; it is the restore that has to deal with
        // them.
        ASSERT_TRUE(checkpoint.validate());
        auto t = makeTerminal(d, 10, 3);
        // The terminal starts with values unlike those in the record, so a setting that the
        // restore failed to touch shows up in the expectations.
        t->setMouseMode(MouseMode::vt200);
        t->setCursorColor(Color{1, 1, 1});
        t->options().cursorStyle = CursorStyle::steadyUnderline;
        // The unknown name needs vt200 in place to show that the current mode is kept. The other
        // cases start from off.
        if (c.mouse != MouseMode::vt200) t->setMouseMode(MouseMode::off);
        t->restoreCheckpoint(checkpoint, false);
        EXPECT_EQ(t->modes.mouseMode, c.mouse);
        // Where the record has no cursor colour the expected value is nullopt, so the restore must
        // remove the {1, 1, 1} set above.
        EXPECT_EQ(t->cursorColor(), c.cursor);
        EXPECT_EQ(t->options().cursorStyle, c.style);
    }
}

}  // namespace
}  // namespace ansiloom
