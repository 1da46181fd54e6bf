// Who takes a key when several features of the view could: one table of
// view state × key → taker, on a real view over bash, offscreen. The order is
// the key handler's; moving features out of the view must keep this table.
#include <QInputMethodEvent>
#include <QTest>

#include "Ansiloom/View/TerminalFindBar.h"
#include "BashHarness.h"
#include "Tarnwick/UI/Terminal/Features/Ghost/GhostFeature.h"
#include "Tarnwick/UI/Terminal/Features/QuickSelect/QuickSelectFeature.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Upper bound in milliseconds for the waits below. Each wait ends as soon as its condition holds,
// so the large value costs time only when a test fails.
constexpr int waitMs = 15000;

// One history line and two completions, so a typed prefix shows a ghost or
// opens the list.
struct OrderSources : SuggestSources {
    // Answers the complete prefix only. While "echo tw-k" is still being typed there is no
    // suggestion, and at the last letter the ghost can offer the rest, "ey order".
    std::optional<std::string> history(std::string_view prefix, const std::optional<std::string>&) override {
        if (prefix == "echo tw-k") return std::string("echo tw-key order");
        return std::nullopt;
    }
    // Also matches the whole line only, so the list cannot open before "cat alp" is complete. The
    // last field of each candidate repeats the typed word, "alp".
    std::vector<Completions::Candidate> candidates(std::string_view line, const std::optional<std::string>&) override {
        if (line != "cat alp") return {};
        return {{"cat alpha-one.txt", "alpha-one.txt", "File", "doc", "alp"},
                {"cat alpha-two.txt", "alpha-two.txt", "File", "doc", "alp"}};
    }
    bool prefersContext(std::string_view) override { return false; }
    bool suspectsSecret(std::string_view) override { return false; }
    bool isDestructive(std::string_view) override { return false; }
    bool yieldInlineGhost() override { return false; }
};

struct Key {
    const char* name;
    int qtKey;
    QString text;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
};

const Key escape{"Escape", Qt::Key_Escape, "\x1b"};
const Key letter{"a", Qt::Key_A, "a"};
const Key right{"Right", Qt::Key_Right, ""};
const Key returnKey{"Return", Qt::Key_Return, "\r"};
const Key ctrlF6{"Ctrl+F6", Qt::Key_F6, "", Qt::ControlModifier};
const Key findChord{"Ctrl+Shift+F", Qt::Key_F, "F", Qt::ControlModifier | Qt::ShiftModifier};

// Powers of two, so that one number can hold several states at once: playback | quickSelect is 16
// + 4 = 20, and 0 is the plain prompt.
enum State : unsigned {
    ghost = 1,
    list = 2,
    quickSelect = 4,
    composing = 8,
    playback = 16,
};

// A running bash whose view can be put into any row's state with enter() and then given one key
// with press(). The suggestion sources are put in by the callback handed to the base, in place of
// real history and completion.
struct OrderHarness : BashHarness {
    OrderHarness()
        : BashHarness([](SuggestingTerminalView& v) {
              v.feature<GhostFeature>().suggestSources = std::make_unique<OrderSources>();
          }) {
        // Playback leaves its trace in this flag, which press() reads before anything else. The
        // callback keeps a pointer to the harness, so the harness has to stay where it was built.
        view->callbacks().playbackControls = [this](char32_t) { played = true; };
        EXPECT_TRUE(QTest::qWaitFor([&] { return screenHas("tw$"); }, waitMs));
        QTest::qWait(300);
    }

    // Brings the view into every state whose bit is set, waiting until each one can be observed.
    // Ghost and list both type on the same prompt line, so setting both would give "echo tw-kcat
    // alp", which neither source answers. The assertions return from this method only, and the
    // caller has to check for a failure itself.
    void enter(unsigned state) {
        SuggestingTerminalView& v = *view;
        if (state & ghost) {
            type("echo tw-k");
            ASSERT_TRUE(QTest::qWaitFor([&] { return v.feature<GhostFeature>().ghostVisible(); }, waitMs));
        }
        if (state & list) {
            type("cat alp");
            ASSERT_TRUE(QTest::qWaitFor([&] { return v.feature<GhostFeature>().menuActive(); }, waitMs));
        }
        if (state & quickSelect) {
            // A token on screen, drawn without the shell.
            bool parsed = false;
            // Has to be parsed before quick select is switched on, since the mode needs a token
            // that is already on screen.
            const std::string text = "\r\nsee 10.0.0.1:8080\r\n";
            v.feed({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, [&] { parsed = true; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return parsed; }, waitMs));
            v.toggleQuickSelect();
            ASSERT_TRUE(v.feature<QuickSelectFeature>().active());
        }
        if (state & composing) {
            // Preedit text without a commit string leaves the composition open, which is what
            // hasMarkedText() confirms.
            QInputMethodEvent preedit(QStringLiteral("い"), {});
            QApplication::sendEvent(view, &preedit);
            ASSERT_TRUE(v.hasMarkedText());
        }
        // Comes last, after the other states have been set up through typing, feeding and input
        // events.
        if (state & playback) v.beginPlayback();
    }

    // Gives the key to the pre-handler and names who took it from what changed.
    std::string press(const Key& key, unsigned state) {
        SuggestingTerminalView& v = *view;
        // These values are read before the key is sent, because the taker is recognised by what
        // differs afterwards. The two strings are copies, so the comparison is by content.
        const int beeps = v.feature<QuickSelectFeature>().beeps();
        const std::optional<std::string> ghostBefore = v.feature<GhostFeature>().ghostText;
        const std::optional<std::string> mirrorBefore = v.typedLine().mirror();
        QKeyEvent event(QEvent::KeyPress, key.qtKey, key.mods, key.text);
        const bool took = v.handleKey(&event);
        // Looked at before the return value, so a key that reached the playback callback counts as
        // playback whatever handleKey() returned.
        if (played) return "playback";
        if (!took) return "engine";
        // Quick select shows that it took a key in one of two ways: the mode ends, or its beep
        // count changes. Without either, the checks below go on.
        if ((state & quickSelect) &&
            (!v.feature<QuickSelectFeature>().active() || v.feature<QuickSelectFeature>().beeps() != beeps))
            return "quick select";
        // No change is looked for here: a key that was taken during a composition, and not by
        // quick select, is put down to the input method. A letter does not get this far, because
        // handleKey() leaves it to the engine.
        if (state & composing) return "input method";
        if ((state & list) && !v.feature<GhostFeature>().menuActive()) return "list";
        // Accepting a ghost may show in the ghost's text or in the mirrored input line, so a
        // change in either is enough.
        if ((state & ghost) &&
            (v.feature<GhostFeature>().ghostText != ghostBefore || v.typedLine().mirror() != mirrorBefore))
            return "ghost";
        // The bar may not exist yet, hence the null check. "view" is the answer for a taken key
        // that left none of these traces; no row expects it, so such a key fails its row.
        if (v.findBar() && !v.findBar()->isHidden()) return "find";
        return "view";
    }

    // Never set back to false, which is one reason why each row needs a harness of its own.
    bool played = false;
};

TEST(KeyOrderViewTest, EachStateAndKeyHasOneTaker) {
    struct Case {
        unsigned state;
        const char* stateName;
        // A reference is enough, since the keys are constants at namespace scope and outlive the
        // table.
        const Key& key;
        const char* taker;
    };
    const Case cases[] = {
        {0, "plain", escape, "engine"},
        {0, "plain", letter, "engine"},
        {0, "plain", right, "engine"},
        {0, "plain", returnKey, "engine"},
        {ghost, "ghost", escape, "engine"},
        {ghost, "ghost", letter, "engine"},
        {ghost, "ghost", right, "ghost"},
        {ghost, "ghost", returnKey, "engine"},
        {list, "list", escape, "list"},
        {list, "list", letter, "engine"},
        {list, "list", returnKey, "engine"},
        {quickSelect, "quick select", escape, "quick select"},
        {quickSelect, "quick select", letter, "quick select"},
        {quickSelect, "quick select", right, "quick select"},
        {composing, "composing", letter, "engine"},
        {composing, "composing", ctrlF6, "input method"},
        {playback, "playback", letter, "playback"},
        {playback, "playback", escape, "playback"},
        {0, "plain", findChord, "find"},
        // Where two features could take the key, the earlier one does.
        {playback | quickSelect, "playback over quick select", letter, "playback"},
        {quickSelect | composing, "quick select over composing", escape, "quick select"},
        {ghost | composing, "composing over the ghost", right, "engine"},
        {ghost | quickSelect, "quick select over the ghost", right, "quick select"},
        // The find chord comes after a composition and quick select.
        {composing, "composing over find", findChord, "input method"},
        {quickSelect, "quick select over find", findChord, "quick select"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stateName) + " × " + c.key.name);
        // A new shell and view for each row, so that text typed or a mode left open by one key
        // cannot decide who takes the next.
        OrderHarness h;
        h.enter(c.state);
        // A failed assertion in enter() does not leave this function. Without the check the key
        // would be pressed in a state that was never reached, and the taker reported would mean
        // nothing.
        if (HasFatalFailure()) return;
        EXPECT_EQ(h.press(c.key, c.state), c.taker);
    }
}

}  // namespace
}  // namespace tarnwick
