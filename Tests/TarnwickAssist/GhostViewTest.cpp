// The inline suggestion and the completion list on a real view over bash,
// offscreen: where the ghost and the list are drawn, and what the keys do.
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <nlohmann/json.hpp>

#include "Ansiloom/View/CaretView.h"
#include "BashHarness.h"
#include "Tarnwick/UI/Terminal/Features/Completion/CompletionMenu.h"
#include "Tarnwick/UI/Terminal/Features/Ghost/GhostFeature.h"
#include "Tarnwick/UI/Terminal/Features/Ghost/InlineGhostLayer.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// The limit for shell echo and redraws to show up; a wait ends as soon as its condition is met.
constexpr int waitMs = 15000;

// History and completions of a test's own.
struct FakeSources : SuggestSources {
    // A line is offered for exactly this prefix, not for longer ones, so a test needs an entry for
    // each stage of typing at which it wants a ghost.
    std::vector<std::pair<std::string, std::string>> historyLines;  // prefix, line
    std::vector<std::string> completionLines;
    // Gives back the whole line, not the rest of it; the part already typed is cut off before the
    // ghost is shown.
    std::optional<std::string> history(std::string_view prefix, const std::optional<std::string>&) override {
        for (const auto& [p, line] : historyLines)
            if (prefix == p) return line;
        return std::nullopt;
    }
    // Completes the last word. For "cat alp" the blank is at 3, so "cat alpha-one.txt" yields the
    // word "alpha-one.txt" and the typed part "alp". A line without a blank gets no candidates,
    // which keeps the list shut while the command's name is typed.
    std::vector<Completions::Candidate> candidates(std::string_view line, const std::optional<std::string>&) override {
        std::vector<Completions::Candidate> out;
        const auto blank = line.rfind(' ');
        for (const auto& c : completionLines)
            if (c.starts_with(line) && blank != std::string_view::npos)
                out.push_back({c, c.substr(blank + 1), "File", "doc", std::string(line.substr(blank + 1))});
        return out;
    }
    // This and the three answers below are fixed at false, so none of these checks holds a
    // suggestion back and what shows depends on the test's lines alone.
    bool prefersContext(std::string_view) override { return false; }
    bool suspectsSecret(std::string_view) override { return false; }
    bool isDestructive(std::string_view) override { return false; }
    bool yieldInlineGhost() override { return false; }
};

// The base is built first, so the view exists when the sources are put in. Ownership of the fake
// moves to the feature, so a test has to fill it before constructing the harness.
struct GhostHarness : BashHarness {
    explicit GhostHarness(std::unique_ptr<FakeSources> fake) {
        view->feature<GhostFeature>().suggestSources = std::move(fake);
        view->feature<GhostFeature>().countSuggestion = [this](const std::string& counter) {
            counters.push_back(counter);
        };
        // Typing before the prompt is ready could mix the keys with the shell's startup output.
        EXPECT_TRUE(settleAtPrompt(waitMs));
    }
    // The text held by the feature, which can be set while nothing is drawn. Tests that care about
    // drawing check ghostVisible() as well.
    std::string ghost() const { return view->feature<GhostFeature>().ghostText.value_or(""); }
    std::vector<std::string> counters;
};

TEST(GhostViewTest, GhostSitsAfterTheCursorAndKeysTakeIt) {
    auto fake = std::make_unique<FakeSources>();
    // Only the full "echo tw-g" matches, so no ghost appears for the shorter prefixes passed while
    // typing, and the shown counter rises once.
    fake->historyLines = {{"echo tw-g", "echo tw-ghost done"}};
    GhostHarness h(std::move(fake));
    SuggestingTerminalView& view = *h.view;

    h.type("echo tw-g");
    // The ghost may be ready before bash has echoed the keys, so both are awaited before anything
    // is measured against the caret.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.feature<GhostFeature>().ghostVisible() && h.screenHas("tw$ echo tw-g"); }, waitMs));
    EXPECT_EQ(h.ghost(), "host done");
    // The ghost follows the caret once the echo has moved it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.feature<GhostFeature>().ghostLayer()->pos() == view.firstRect().topLeft(); }, waitMs));
    const QRect caret = view.firstRect();
    EXPECT_GT(caret.width(), 0);
    EXPECT_EQ(view.feature<GhostFeature>().ghostLayer()->text(), "host done");
    // Every character advances exactly one cell.
    ASSERT_EQ(view.feature<GhostFeature>().ghostLayer()->positions().size(), 10u);
    // "host done" has 9 characters and the layer keeps 10 positions, one before each character and
    // one at the end. The last lies 9 cells in.
    EXPECT_DOUBLE_EQ(view.feature<GhostFeature>().ghostLayer()->positions().back(), 9 * view.cellWidth());
    EXPECT_TRUE(view.feature<GhostFeature>().ghostLayer()->firstCleared()) << "a block caret draws the first character";
    // A redraw with unchanged text must not add to the counters.
    view.feature<GhostFeature>().refreshGhost();
    EXPECT_EQ(h.counters, std::vector<std::string>{"shown.mirror"}) << "the same ghost counts once";

    // Ctrl+Right takes one word, "host", and leaves " done" with its leading blank. Plain Right
    // then takes all that is left.
    h.key(Qt::Key_Right, "", Qt::ControlModifier);
    // The typed line is updated with the key itself, so it can be checked without waiting for bash
    // to echo.
    EXPECT_EQ(view.typedLine().mirror(), "echo tw-ghost");
    EXPECT_EQ(h.ghost(), " done");
    h.key(Qt::Key_Right, "");
    EXPECT_EQ(view.typedLine().mirror(), "echo tw-ghost done");
    EXPECT_FALSE(view.feature<GhostFeature>().ghostVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.screenHas("tw$ echo tw-ghost done"); }, waitMs));
    h.enter();
    // Looks for a row that is exactly the output. The command line has the prompt and "echo" in
    // front and cannot match, so a hit proves that bash ran the accepted text. The grid is read
    // through withTerminalState, as the terminal may be parsing meanwhile.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return view.withTerminalState([&] {
                auto& t = view.getTerminal();
                for (int row = 0; row < t.rows(); ++row)
                    if (auto* line = t.getLine(row); line && line->translateToString(true) == "tw-ghost done")
                        return true;
                return false;
            });
        },
        waitMs));
    EXPECT_EQ(h.counters.back(), "accepted.mirror");
}

TEST(GhostViewTest, ListOpensUnderTheCursorAndTakesARowWithoutRunningIt) {
    auto fake = std::make_unique<FakeSources>();
    fake->completionLines = {"cat alpha-one.txt", "cat alpha-two.txt"};
    GhostHarness h(std::move(fake));
    SuggestingTerminalView& view = *h.view;

    h.type("cat alp");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.feature<GhostFeature>().menuActive() && h.screenHas("tw$ cat alp"); },
                                waitMs));
    // No row is chosen yet, but the ghost already previews the first one: "alpha-one.txt" without
    // the typed "alp".
    nlohmann::json menu = view.feature<GhostFeature>().menuDiagnostics();
    EXPECT_EQ(menu["items"], 2);
    EXPECT_EQ(menu["index"], -1);
    EXPECT_EQ(menu["ghost"], "ha-one.txt");
    EXPECT_EQ(menu["ghostHidden"], false);
    // Below the cursor cell, 4 pixels apart, at its left edge.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.feature<GhostFeature>().menuView()->x() == view.firstRect().x(); }, waitMs));
    const QRect caret = view.firstRect();
    EXPECT_EQ(view.feature<GhostFeature>().menuView()->y(), caret.y() + caret.height() + CompletionMenuView::gap);
    EXPECT_EQ(view.feature<GhostFeature>().menuView()->height(),
              2 * CompletionMenuView::rowH + 2 * CompletionMenuView::pad);

    // Tab moves the choice from -1 to 0, and again to 1; the ghost changes with the chosen row.
    h.key(Qt::Key_Tab, "\t");
    h.key(Qt::Key_Tab, "\t");
    EXPECT_EQ(view.feature<GhostFeature>().menuModel().index, 1);
    EXPECT_EQ(h.ghost(), "ha-two.txt");
    EXPECT_EQ(view.feature<GhostFeature>().menuView()->selectedRow(), 1);
    // With a row chosen, Return goes to the list and not to bash. The typed line gets the full
    // text and stays unsent.
    h.enter();
    EXPECT_EQ(view.typedLine().mirror(), "cat alpha-two.txt") << "Return takes the row";
    EXPECT_FALSE(view.feature<GhostFeature>().menuActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.screenHas("tw$ cat alpha-two.txt"); }, waitMs));

    // Escape closes a list opened again, and so does a click outside it.
    h.key(Qt::Key_U, "\x15", Qt::ControlModifier);
    // The shell cleared its line before more is typed, or the grid check of
    // the typed line would see the old text. Had Return run the line, it
    // would stay on the screen above the next prompt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.screenHas("tw$ cat alpha-two.txt"); }, waitMs));
    ASSERT_TRUE(h.settleAtPrompt(waitMs));
    // Had the line been run, cat would have complained about the missing file.
    EXPECT_FALSE(h.screenHas("No such file")) << "and does not run it";
    h.type("cat alp");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.feature<GhostFeature>().menuActive(); }, waitMs));
    h.key(Qt::Key_Escape, "\x1b");
    EXPECT_FALSE(view.feature<GhostFeature>().menuActive());
    EXPECT_FALSE(view.feature<GhostFeature>().ghostVisible());
    // Escape closes the list only for the line as it stood; another character, still matching both
    // files, brings it back.
    h.type("h");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.feature<GhostFeature>().menuActive(); }, waitMs));
    // The top left corner of the view, away from the list, which hangs below the cursor and to the
    // right of the prompt.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_FALSE(view.feature<GhostFeature>().menuActive());

    // A click on a row takes it.
    h.type("a");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.feature<GhostFeature>().menuActive(); }, waitMs));
    // Rows count from zero, so this is "alpha-two.txt". A click takes it directly, with no choice
    // made by key before.
    QWidget* row = view.feature<GhostFeature>().menuView()->rowWidget(1);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(view.typedLine().mirror(), "cat alpha-two.txt");
}

TEST(GhostViewTest, ListGeometry) {
    QWidget host;
    host.resize(600, 400);
    CompletionMenuView menu(&host);
    host.show();
    std::vector<Completions::Candidate> items;
    // Two more than fit, so the height is capped and there is something to scroll.
    for (int i = 0; i < 14; ++i)
        items.push_back({"x f" + std::to_string(i), "f" + std::to_string(i), "File", "doc", ""});
    menu.update(items, -1);
    EXPECT_EQ(menu.height(), 300) << "12 rows show";
    EXPECT_EQ(menu.width(), CompletionMenuView::minWidth);
    menu.show();
    // Selecting has to move the scroll position too, or a row chosen by key could lie out of
    // sight.
    menu.select(13);
    EXPECT_GT(menu.scrollArea()->verticalScrollBar()->value(), 0) << "row 14 scrolled into view";
    // Far wider than the list may be, so the upper width limit applies, as the short names above
    // met the lower one.
    const std::string wide(200, 'w');
    menu.update({{wide, wide, "File", "doc", ""}, {"b", "b", "", "unknown.symbol", ""}}, 0);
    EXPECT_EQ(menu.width(), CompletionMenuView::maxWidth);

    // Worked for a 200 by 60 list in a 600 by 400 view with gaps of 4. Below the first cell: 40 +
    // 16 + 4 = 60. For the second, 380 + 60 would pass 400, so the list goes above at 296. At the
    // right edge x becomes 396, and at the left edge 4.
    const struct {
        std::string_view name;
        QRect caret;
        QPoint origin;
    } cases[] = {
        {"below the cell", QRect(100, 40, 8, 16), QPoint(100, 60)},
        {"above when it would leave the view", QRect(100, 360, 8, 16), QPoint(100, 360 - 4 - 60)},
        {"kept inside the right edge", QRect(590, 40, 8, 16), QPoint(600 - 200 - 4, 60)},
        {"kept inside the left edge", QRect(0, 40, 8, 16), QPoint(4, 60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CompletionMenuView::placement(c.caret, QSize(200, 60), QRect(0, 0, 600, 400)), c.origin);
    }
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// Composition hides the ghost and keeps conversion keys from bash; the
// commit reaches bash and the ghost comes back for the longer line.
TEST(GhostViewTest, CompositionHidesTheGhostUntilTheCommit) {
    auto fake = std::make_unique<FakeSources>();
    // Both stages have an entry: "echo tw-" for the ghost before composing, and "echo tw-i" for
    // the one expected after the commit, "me done".
    fake->historyLines = {{"echo tw-", "echo tw-ime done"}, {"echo tw-i", "echo tw-ime done"}};
    GhostHarness h(std::move(fake));
    SuggestingTerminalView& view = *h.view;
    std::string sent;
    view.callbacks().onUserInput = [&](std::span<const std::uint8_t> bytes) {
        sent.append(bytes.begin(), bytes.end());
    };
    h.type("echo tw-");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.feature<GhostFeature>().ghostVisible(); }, waitMs));
    // Drops the bytes of the typing above, so what is recorded from here on comes from the
    // composition.
    sent.clear();

    QInputMethodEvent preedit(QStringLiteral("い"), {});
    QApplication::sendEvent(&view, &preedit);
    EXPECT_TRUE(view.hasMarkedText());
    EXPECT_FALSE(view.feature<GhostFeature>().ghostVisible());
    // Keys an input method may use for conversion. Outside a composition a terminal would send
    // bytes for them, Ctrl+H for one as a backspace.
    for (auto [key, mods] : std::vector<std::pair<int, Qt::KeyboardModifiers>>{
             {Qt::Key_F7, {}}, {Qt::Key_H, Qt::ControlModifier}, {Qt::Key_X, Qt::AltModifier}})
        h.key(key, "", mods);
    // Lets queued work run first, so the empty result does not just mean that the bytes were still
    // on their way.
    QCoreApplication::processEvents();
    EXPECT_EQ(sent, "");
    EXPECT_FALSE(view.feature<GhostFeature>().ghostVisible());

    // Its preedit text is empty, so the one event both ends the composition and delivers "i".
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("i"));
    QApplication::sendEvent(&view, &commit);
    EXPECT_FALSE(view.hasMarkedText());
    EXPECT_EQ(sent, "i");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.feature<GhostFeature>().ghostVisible() && h.ghost() == "me done"; }, waitMs));
}

// For 80 ms after the input method's last change only the typed line's own
// suggestion shows; one from elsewhere (here a next command) waits, kept,
// and draws once the cooldown is over.
TEST(GhostViewTest, SuggestionsNotFromTheTypedLineWaitOutTheImeCooldown) {
    GhostHarness h(std::make_unique<FakeSources>());
    SuggestingTerminalView& view = *h.view;
    // Stands still unless the test moves it, so the cooldown does not depend on how fast the
    // machine is.
    auto clock = SuggestingTerminalView::Clock::now();
    view.setClockForTesting([&] { return clock; });
    QInputMethodEvent preedit(QStringLiteral("い"), {});
    QApplication::sendEvent(&view, &preedit);
    QInputMethodEvent commit;
    // An empty commit ends the composition without typing anything, which leaves the line empty
    // and starts the cooldown at the current clock value.
    commit.setCommitString(QString());
    QApplication::sendEvent(&view, &commit);
    ASSERT_FALSE(view.hasMarkedText());
    GhostFeature& ghost = view.feature<GhostFeature>();

    // 50 ms in, still within the 80.
    clock += std::chrono::milliseconds(50);
    ghost.showText("ls -la", GhostSource::nextCommand);
    EXPECT_FALSE(ghost.ghostVisible());
    EXPECT_EQ(h.ghost(), "ls -la") << "kept for later";
    ghost.showText("s -la", GhostSource::mirror);
    EXPECT_TRUE(ghost.ghostVisible()) << "the typed line's own suggestion is not held back";

    ghost.showText("ls -la", GhostSource::nextCommand);
    EXPECT_FALSE(ghost.ghostVisible());
    // 50 + 40 = 90 ms, past the cooldown. Drawing is asked for directly, since moving the test
    // clock triggers nothing by itself.
    clock += std::chrono::milliseconds(40);
    ghost.drawGhost();
    EXPECT_TRUE(ghost.ghostVisible());
    // The clock function refers to a local that is destroyed before the harness, so the view must
    // not keep it.
    view.setClockForTesting(nullptr);
}

// The caret draws the ghost's first character only as a block: a bar or an
// underline leaves it to the ghost layer, or the character would be lost.
TEST(GhostViewTest, CaretCarriesTheFirstCharacterOnlyAsABlock) {
    auto fake = std::make_unique<FakeSources>();
    const std::string full = "echo tw-abcdefgh";
    // Entries for the prefixes of 9 to 15 characters. "echo tw-" has 8 and gets none, so the first
    // ghost appears with the first case's character.
    for (std::size_t n = 9; n < full.size(); ++n) fake->historyLines.push_back({full.substr(0, n), full});
    GhostHarness h(std::move(fake));
    SuggestingTerminalView& view = *h.view;
    h.type("echo tw-");
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.screenHas("tw$ echo tw-"); }, waitMs));

    struct Case {
        const char* style;  // DECSCUSR parameter
        bool block;
    };
    // 1 and 2 are blocks, 3 and 4 underlines, 5 and 6 bars. Blocks sit between the other shapes,
    // so the first character has to change hands in both directions.
    const std::vector<Case> cases = {{"6", false}, {"2", true}, {"4", false}, {"5", false}, {"3", false}, {"1", true}};
    std::string typed = "echo tw-";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        bool parsed = false;
        const std::string style = std::string("\x1b[") + c.style + " q";
        // Fed straight to the terminal, as if a program had printed it, so the line being typed in
        // bash is untouched.
        view.feed({reinterpret_cast<const std::uint8_t*>(style.data()), style.size()}, [&] { parsed = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return parsed; }, 5000));
        const char next = full[typed.size()];
        typed += next;
        h.type(std::string(1, next));
        // The character after the one just typed. In the first case "a" is typed and "b" starts
        // the ghost.
        const QString first = QString(QChar(full[typed.size()]));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return view.feature<GhostFeature>().ghostVisible() && h.ghost() == full.substr(typed.size()) &&
                       h.screenHas("tw$ " + typed);
            },
            waitMs));
        // These two checks belong together: just one of caret and layer may draw the character, or
        // it would show twice or not at all.
        EXPECT_EQ(view.caretView()->overlayCharacter(), c.block ? std::optional(first) : std::nullopt);
        EXPECT_EQ(view.feature<GhostFeature>().ghostLayer()->firstCleared(), c.block);
    }
    // Hidden, the ghost leaves the caret its own character.
    h.key(Qt::Key_U, "\x15", Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.feature<GhostFeature>().ghostVisible(); }, waitMs));
    // The last case was a block with "g" on the caret, so this fails if clearing the line leaves
    // the old character behind.
    EXPECT_EQ(view.caretView()->overlayCharacter(), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
