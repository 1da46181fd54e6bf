// The run of typed text served to the quick-fix companion: what grows it,
// which keys end it, and when it is served and how surely.
#include "Tarnwick/Core/TypedLine/MendletRun.h"

#include "Tarnwick/Core/Keys/KeyRoute.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Clock = MendletTracker::Clock;

// Holds the fake surroundings of one tracker. The host hooks read these fields through `this` at
// each call, so a test changes a field after typing and the next tracker call sees it. The hooks
// point at this very object, so a Fixture must stay where it was built: the tracker in a copy
// would still read the fields of the first one.
struct Fixture {
    bool secret = false;
    int group = 100;
    bool composing = false;
    std::optional<std::string> pasteboard;
    bool shellForeground = false;
    std::optional<std::string> gridLine;
    std::optional<MendletTracker::GridMatch> grid;
    Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
    std::vector<std::string> log;
    // Declared last because members are initialised in order of declaration: the fields above
    // already have their values if a hook runs while the tracker is being built.
    MendletTracker tracker{host()};

    MendletTracker::Host host() {
        MendletTracker::Host h;
        h.secretInput = [this] { return secret; };
        h.foregroundGroup = [this] { return group; };
        h.composing = [this] { return composing; };
        h.pasteboardText = [this] { return pasteboard; };
        h.shellForeground = [this] { return shellForeground; };
        h.gridLine = [this] { return gridLine; };
        h.gridMatch = [this](int) { return grid; };
        h.now = [this] { return now; };
        h.log = [this](const std::string& line) { log.push_back(line); };
        return h;
    }
    // Sends one track() call per byte, so each character typed adds one revision. Use it for ASCII
    // only, since a longer UTF-8 character would be split over several calls.
    void type(std::string_view text) {
        for (char c : text) tracker.track(std::string(1, c));
    }
};

TEST(MendletRunTest, TypingAndDeletingCountRevisions) {
    Fixture f;
    f.type("lss");
    // The deletion counts as a revision too: three for "lss", one for the delete and four for "
    // -la" make the 8 expected below.
    f.tracker.noteKey(keycode::deleteKey, 0, "");
    f.type(" -la");
    EXPECT_EQ(f.tracker.run().text, "ls -la");
    EXPECT_EQ(f.tracker.run().revision, 8u);
    EXPECT_EQ(f.tracker.run().pgid, 100);
    f.tracker.noteKey(keycode::forwardDelete, 0, "");
    EXPECT_EQ(f.tracker.run().text, "ls -l") << "Forward Delete also drops the last character";
}

TEST(MendletRunTest, BoundariesClearTheRun) {
    // Each case starts from the run "ab" and sends a single key. The code -1 is used where only
    // the modifier flags and the characters matter. An empty `logged` means that nothing at all
    // may be logged.
    const struct {
        std::string_view name;
        int code;
        std::uint32_t flags;
        // For Command-V the characters only name the shortcut, and the text to append comes from
        // the pasteboard. What stops a paste decides the logged reason: a line break or an empty
        // pasteboard gives "modified key", a tab gives "control chars".
        std::string_view chars;
        std::optional<std::string> pasteboard;
        std::string text;  // afterwards
        std::string_view logged;
    } cases[] = {
        {"Return", keycode::returnKey, 0, "\r", std::nullopt, "", "mendletRun: clear (nav key)"},
        {"an arrow key", keycode::left, 0, "", std::nullopt, "", "mendletRun: clear (nav key)"},
        {"Tab", keycode::tab, 0, "\t", std::nullopt, "", "mendletRun: clear (nav key)"},
        {"Option-Backspace", keycode::deleteKey, keymod::option, "", std::nullopt, "",
         "mendletRun: clear (modified key)"},
        {"Control-A", -1, keymod::control, "a", std::nullopt, "", "mendletRun: clear (modified key)"},
        {"Command-Z", -1, keymod::command, "z", std::nullopt, "", "mendletRun: clear (modified key)"},
        {"Command-V of one line appends it", -1, keymod::command, "v", "make test", "abmake test", ""},
        {"Command-V of two lines", -1, keymod::command, "v", "a\nb", "", "mendletRun: clear (modified key)"},
        {"Command-V of a line with a tab", -1, keymod::command, "v", "a\tb", "", "mendletRun: clear (control chars)"},
        {"Command-V with an empty pasteboard", -1, keymod::command, "v", std::nullopt, "",
         "mendletRun: clear (modified key)"},
        {"a plain letter waits for its text", -1, 0, "x", std::nullopt, "ab", ""},
        {"Shift alone is no boundary", -1, keymod::shift, "X", std::nullopt, "ab", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.type("ab");
        f.pasteboard = c.pasteboard;
        f.tracker.noteKey(c.code, c.flags, c.chars);
        EXPECT_EQ(f.tracker.run().text, c.text);
        // The whole log is compared, so a key that cleared twice or logged a second reason fails
        // as well.
        if (c.logged.empty())
            EXPECT_TRUE(f.log.empty());
        else
            EXPECT_EQ(f.log, std::vector<std::string>{std::string(c.logged)});
    }
}

TEST(MendletRunTest, EdgesOfTheRun) {
    Fixture f;
    f.tracker.clear("nav key");
    EXPECT_EQ(f.tracker.run().revision, 0u) << "clearing an empty run changes nothing";
    EXPECT_TRUE(f.log.empty());

    // One call is one revision however long its text is. The run keeps the newest 200 characters:
    // 150 + 100 is 250, so the oldest 50 are dropped and 100 of the 'a's remain.
    f.tracker.track(std::string(150, 'a'));
    f.tracker.track(std::string(100, 'b'));
    EXPECT_EQ(f.tracker.run().text, std::string(100, 'a') + std::string(100, 'b'));
    EXPECT_EQ(f.tracker.run().revision, 2u);
    // This character is two bytes in UTF-8. Only one 'a' makes room for it, which leaves 99 + 100
    // + 1 characters in 201 bytes.
    f.tracker.track("\u00e9");
    EXPECT_EQ(f.tracker.run().text, std::string(99, 'a') + std::string(100, 'b') + "\u00e9")
        << "the limit counts characters, not bytes";

    // A line feed anywhere in the text empties the run, and neither the "x" before it nor the "y"
    // after it is kept.
    f.tracker.track("x\ny");
    EXPECT_EQ(f.tracker.run().text, "");
    EXPECT_EQ(f.log.back(), "mendletRun: clear (newline)");

    f.composing = true;
    f.type("ab");
    // Outside composition this arrow would clear the run as a nav key. Text that arrives through
    // track() is still added while composing.
    f.tracker.noteKey(keycode::left, 0, "");
    EXPECT_EQ(f.tracker.run().text, "ab") << "keys belong to the input method while it composes";
    f.composing = false;

    // Unlike an ordinary clear, which keeps the revision counting, this leaves a run equal to a
    // fresh one, and the text sent at the prompt is not stored.
    f.secret = true;
    f.tracker.track("hunter2");
    EXPECT_EQ(f.tracker.run(), MendletRun{}) << "a password prompt resets it whole";
    EXPECT_EQ(f.tracker.precedingInput(), std::nullopt);
}

TEST(MendletRunTest, WhatIsServed) {
    using Match = MendletTracker::GridMatch;
    const auto t0 = Clock::time_point() + std::chrono::hours(1);
    struct Case {
        std::string_view name;
        bool shellForeground;
        std::optional<std::string> gridLine;
        std::optional<Match> grid;
        int groupNow;
        std::chrono::seconds age;
        std::optional<MendletInput> served;
    };
    // All cases type "abc". The 3 in each served value belongs to that run of three revisions, not
    // to the text served: "echo abc" has eight characters and still carries 3.
    const Case cases[] = {
        {"the prompt line at the shell", true, "echo abc", std::nullopt, 100, std::chrono::seconds(0),
         MendletInput{"echo abc", 3, "grid"}},
        {"the prompt line whatever the run's age", true, "echo abc", std::nullopt, 100, std::chrono::seconds(90),
         MendletInput{"echo abc", 3, "grid"}},
        {"tracked when the grid cannot tell", false, std::nullopt, std::nullopt, 100, std::chrono::seconds(0),
         MendletInput{"abc", 3, "tracked"}},
        {"verified by an exact grid match", false, std::nullopt, Match{"abc", true}, 100, std::chrono::seconds(0),
         MendletInput{"abc", 3, "gridVerified"}},
        {"checked by an inexact one", false, std::nullopt, Match{"abc", false}, 100, std::chrono::seconds(0),
         MendletInput{"abc", 3, "gridChecked"}},
        {"a grid showing other text", false, std::nullopt, Match{"abd", true}, 100, std::chrono::seconds(0),
         std::nullopt},
        {"another program took the terminal", false, std::nullopt, std::nullopt, 200, std::chrono::seconds(0),
         std::nullopt},
        {"60 seconds old", false, std::nullopt, std::nullopt, 100, std::chrono::seconds(60), std::nullopt},
        {"59 seconds old", false, std::nullopt, std::nullopt, 100, std::chrono::seconds(59),
         MendletInput{"abc", 3, "tracked"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The clock is set before typing so that the run dates from t0. The other conditions
        // change only afterwards: with the group set to 200 before typing, the run would belong to
        // 200 and the case of another program would test nothing.
        f.now = t0;
        f.type("abc");
        f.shellForeground = c.shellForeground;
        f.gridLine = c.gridLine;
        f.grid = c.grid;
        f.group = c.groupNow;
        // The age limit is exclusive, so 59 seconds is served and 60 is not. It applies to the
        // tracked run only, as the prompt line read at the shell is served even at 90.
        f.now = t0 + c.age;
        EXPECT_EQ(f.tracker.precedingInput(), c.served);
    }
}

TEST(MendletRunTest, ANewProgramStartsANewRun) {
    Fixture f;
    f.type("ab");
    // The change is noticed at the next tracked text: "ab" is dropped and "c" begins the run for
    // group 200. The revision goes on from 2 to 3, so a number seen for the old run does not come
    // back for the new one.
    f.group = 200;
    f.type("c");
    EXPECT_EQ(f.tracker.run().text, "c");
    EXPECT_EQ(f.tracker.run().revision, 3u) << "the revision is not reset";
    EXPECT_EQ(f.tracker.run().pgid, 200);
}

}  // namespace
}  // namespace tarnwick
