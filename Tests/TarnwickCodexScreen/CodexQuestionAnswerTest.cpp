/*
 * Runs AgentInjector::answerCodexQuestion against a scripted terminal and a fake clock, so no real
 * pane or waiting is involved. The injector reads the rows of FakePane, sends keys that the script
 * answers by changing those rows, and puts its next look into FakeTimers. A test starts an answer,
 * then calls run() to play the queued steps, and compares the bytes sent and the final message.
 * The remaining tests cover the time limit, changes between steps, refusals at the start and the
 * decoding of the record.
 */
#include "Tarnwick/Core/Codex/CodexQuestionAnswer.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using Clock = CodexAnswerPane::Clock;
namespace M = AgentInjector::messages;

// A terminal whose screen the test script changes per keystroke.
class FakePane : public CodexAnswerPane {
public:
    ScreenLines lines;
    // Called inside send(), so the new screen is in place before the injector looks again. When it
    // is not set, the screen stays as it was, like a terminal that ignores the key.
    std::function<void(FakePane&, const std::string&)> onSend;
    std::vector<std::string> sent;
    // Marks the pane as taken by an answer. It must be off again once the answer ends, and one
    // that finds it on is refused.
    bool hold = false;
    bool injecting = false;
    // Differs from shellPid(), so a program other than the shell is in the foreground. A change
    // during an answer means that program was replaced.
    int pgrp = 200;
    // Raised by a test to play the user typing while an answer is under way.
    std::uint64_t inputGen = 1;
    std::optional<Clock::time_point> lastKey;

    ScreenLines screenLines() override { return lines; }
    ScreenLines promptBoxLines() override { return lines; }
    void send(const std::string& bytes) override {
        // Bytes may go out only while the pane is marked as injecting.
        EXPECT_TRUE(injecting);
        sent.push_back(bytes);
        if (onSend) onSend(*this, bytes);
    }
    bool hasProcess() const override { return true; }
    int childFd() const override { return 5; }
    int shellPid() const override { return 100; }
    int foregroundProcessGroup() const override { return pgrp; }
    std::uint64_t ptyGeneration() const override { return 1; }
    std::uint64_t userInputGeneration() const override { return inputGen; }
    bool hasMarkedText() const override { return false; }
    bool isSecretInput() const override { return false; }
    bool isShellForeground() const override { return false; }
    bool keeperReplayActive() const override { return false; }
    bool bracketedPaste() const override { return true; }
    std::optional<bool> broadcastParticipating() const override { return std::nullopt; }
    std::optional<Clock::time_point> lastUserKeyAt() const override { return lastKey; }
    bool injectionHold() const override { return hold; }
    void setInjectionHold(bool on) override { hold = on; }
    void setAgentInjecting(bool on) override { injecting = on; }
    void clearMirror() override {}
};

// Timer queue on a fake clock.
struct FakeTimers {
    // Starts an hour past the epoch, so a test can place a key press slightly before now.
    Clock::time_point now = Clock::time_point{} + 1h;
    // Sorted by due time; entries with the same time keep the order in which they were added.
    std::multimap<Clock::time_point, std::function<void()>> due;
    // Both functions hold this object's address, so it must outlive every step scheduled through
    // them.
    AgentInjector::AnswerEnvironment env() {
        return {[this] { return now; },
                [this](std::chrono::milliseconds d, std::function<void()> fn) { due.emplace(now + d, std::move(fn)); }};
    }
    void run(const std::function<void()>& beforeEach = {}) {
        // Also plays the steps that fn adds while it runs, so a chain that kept rescheduling
        // itself would not end.
        while (!due.empty()) {
            auto it = due.begin();
            // Time jumps straight to the due moment, which makes measured delays exact.
            now = it->first;
            auto fn = std::move(it->second);
            // Taken out of the queue before it is called, since fn may add entries of its own.
            due.erase(it);
            if (beforeEach) beforeEach();
            fn();
        }
    }
};

// A screen without a question. Reaching it after the keys is what confirms an answer in most
// cases.
const ScreenLines kComposer{"› Ask Codex to do anything", "", "← for agents · ? for shortcuts"};
const std::string kOldFooter = "enter submit · esc skip · ⌥+→ next question";
const std::string kNewFooter = "tab to add notes | enter to submit answer | ←/→ to navigate questions | esc to interrupt";

// The earlier form: three options and a free row. marked runs from 0, so 3 highlights the free
// row, and freeText is what that row shows.
ScreenLines oldScreen(int marked, const std::string& freeText = "Other") {
    ScreenLines s{"Pick a colour"};
    const char* opts[] = {"Red", "Green", "Blue"};
    for (int k = 0; k < 3; ++k) s.push_back(std::string(k == marked ? "› " : "  ") + std::to_string(k + 1) + ". " + opts[k]);
    s.push_back(std::string(marked == 3 ? "› " : "  ") + "4. " + freeText);
    s.push_back(kOldFooter);
    return s;
}

// The 0.172.0 form: descriptions stand in a column beside the options, and the free row exists
// only with noneRow. Notes appear on their own row below. With marked 2 and no free row, nothing
// is highlighted.
ScreenLines newScreen(int marked, bool noneRow, const std::string& notes = "") {
    ScreenLines s{"Question 1/1", "Pick a colour"};
    const char* opts[] = {"Red    warm", "Green  calm"};
    for (int k = 0; k < 2; ++k) s.push_back(std::string(k == marked ? "› " : "  ") + std::to_string(k + 1) + ". " + opts[k]);
    if (noneRow) s.push_back(std::string(marked == 2 ? "› " : "  ") + "3. None of the above  Optionally, add details in notes (tab)");
    if (!notes.empty()) s.push_back("  " + notes);
    s.push_back(kNewFooter);
    return s;
}

// Bracketed paste: the program in the terminal receives the text as one paste, not as single key
// presses.
std::string paste(const std::string& t) { return "\x1b[200~" + t + "\x1b[201~"; }

struct Result {
    bool called = false;
    bool accepted = false;
    std::optional<std::string> message;
};

TEST(CodexQuestionAnswer, FakeTerminal) {
    struct Case {
        const char* name;
        ScreenLines start;
        std::vector<std::string> options;
        std::string answer;
        std::function<void(FakePane&, const std::string&)> onSend;
        std::vector<std::string> wantSent;
        std::optional<std::string> wantMessage;  // nothing: accepted
    };
    const std::vector<std::string> rgb{"Red", "Green", "Blue"};
    const std::vector<std::string> rg{"Red", "Green"};
    auto toComposer = [](FakePane& p, const std::string&) { p.lines = kComposer; };
    // An option is chosen by its digit alone: "Blue" is third, so "3" is sent and no Enter. With
    // the free row highlighted even "Blue" is pasted, and Enter follows once the text shows on the
    // screen. Text the user has already typed there is left alone. A hidden question is first
    // opened with the key its hint names, and a different question appearing afterwards also
    // counts as success.
    const Case cases[] = {
        {"option by digit, no Enter", oldScreen(1), rgb, "Blue", toComposer, {"3"}, std::nullopt},
        {"free row highlighted: pasted and submitted", oldScreen(3), rgb, "Blue",
         [](FakePane& p, const std::string& b) { p.lines = b == "\r" ? kComposer : oldScreen(3, "Blue"); },
         {paste("Blue"), "\r"}, std::nullopt},
        {"not an option, paste not shown", oldScreen(0), rgb, "Purple", nullptr, {paste("Purple")}, M::unverified},
        {"text only", {"Why?", "› Type your answer", kOldFooter}, {}, "because",
         [](FakePane& p, const std::string& b) {
             // The paste shows up in the row first; Enter then closes the question.
             p.lines = b == "\r" ? kComposer : ScreenLines{"Why?", "› because", kOldFooter};
         },
         {paste("because"), "\r"}, std::nullopt},
        {"user's own text", oldScreen(3, "mine"), rgb, "Blue", nullptr, {}, M::userText},
        {"no screen, no open hint", kComposer, rgb, "Blue", nullptr, {}, M::noScreen},
        {"opened by its key", {"Queued follow-up inputs", "? 1 question", "⌥+↑ to answer"}, rgb, "Red",
         [](FakePane& p, const std::string& b) { p.lines = b == "1" ? kComposer : oldScreen(0); },
         {"\x1b[1;3A", "1"}, std::nullopt},
        {"next question shows after the digit", oldScreen(0), rgb, "Green",
         [](FakePane& p, const std::string&) { p.lines = {"Other question?", "› 1. A", "  2. Other", kOldFooter}; },
         {"2"}, std::nullopt},
        {"screen unchanged after Enter", oldScreen(3), rgb, "Blue",
         [](FakePane& p, const std::string&) { p.lines = oldScreen(3, "Blue"); }, {paste("Blue"), "\r"},
         M::unconfirmed},
        {"line break refused", oldScreen(0), rgb, "a\nb", nullptr, {}, M::refused},
        {"nine options refused", oldScreen(0), {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "1", nullptr, {},
         M::refused},
        {"question too long refused", oldScreen(0), rgb, "Blue", nullptr, {}, M::refused},
        // Codex 0.172.0: typing free text over an option makes it a note on
        // that option, so it is refused without a free row...
        {"Purple without a free row", newScreen(0, false), rg, "Purple", nullptr, {}, M::refused},
        // ...and typed only after moving to the free row, each step checked.
        {"Purple with a free row", newScreen(0, true), rg, "Purple",
         [](FakePane& p, const std::string& b) {
             // The first Down finds row 0 highlighted and moves to row 1. The second finds row 1
             // and moves to row 2, the free row, where the text may be pasted.
             if (b == "\x1b[B") {
                 const bool second = p.lines == newScreen(0, true);
                 p.lines = newScreen(second ? 1 : 2, true);
             } else if (b == "\r") {
                 p.lines = kComposer;
             } else {
                 p.lines = newScreen(2, true, "Purple");
             }
         },
         {"\x1b[B", "\x1b[B", paste("Purple"), "\r"}, std::nullopt},
        {"highlight does not move", newScreen(0, true), rg, "Purple", nullptr, {"\x1b[B"}, M::unverified},
        {"0.172 digit", newScreen(1, false), rg, "Red", toComposer, {"1"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePane pane;
        pane.lines = c.start;
        pane.onSend = c.onSend;
        FakeTimers timers;
        Result r;
        CodexQuestionAnswer a{"r1", "t1", "Pick a colour", c.options, c.answer};
        // Picks out the "question too long" row, the one refused case with these options and this
        // answer. The long text is not on the screen either, so getting refused and not noScreen
        // shows that the length decides.
        if (c.wantMessage == std::string(M::refused) && c.options == rgb && c.answer == "Blue")
            a.question = std::string(4097, 'q');
        // The text-only screen asks something else, and the question must match what is shown.
        if (c.start.size() > 1 && c.start[0] == "Why?") a.question = "Why?";
        AgentInjector::answerCodexQuestion(a, &pane, [] { return true; },
                                           [&](bool ok, std::optional<std::string> m) {
                                               // The result may be reported once per answer; a
                                               // second call would fail here.
                                               EXPECT_FALSE(r.called);
                                               r = {true, ok, std::move(m)};
                                           },
                                           timers.env());
        timers.run();
        EXPECT_TRUE(r.called);
        // A message comes with a failure and is absent on success.
        EXPECT_EQ(r.accepted, !c.wantMessage.has_value());
        EXPECT_EQ(r.message, c.wantMessage);
        EXPECT_EQ(pane.sent, c.wantSent);
        // Checked for every row, so no outcome may leave the pane held.
        EXPECT_FALSE(pane.hold);
    }
}

TEST(CodexQuestionAnswer, UnconfirmedAfterSixteenLooks) {
    FakePane pane;
    pane.lines = oldScreen(0);
    FakeTimers timers;
    std::optional<Clock::time_point> sentAt, doneAt;
    int looks = 0;
    // Notes the time of the key and leaves the screen unchanged, so no look can confirm the
    // answer.
    pane.onSend = [&](FakePane&, const std::string&) { sentAt = timers.now; };
    AgentInjector::answerCodexQuestion({"r", "t", "Pick a colour", {"Red", "Green", "Blue"}, "Blue"}, &pane, [&] {
        ++looks;
        return true;
    },
                                       [&](bool, std::optional<std::string> m) {
                                           doneAt = timers.now;
                                           EXPECT_EQ(m, std::string(M::unconfirmed));
                                       },
                                       timers.env());
    // Looks made during the call itself are taken off, leaving those that came from the timers.
    const int looksAtStart = looks;
    timers.run();
    ASSERT_TRUE(sentAt && doneAt);
    EXPECT_EQ(*doneAt - *sentAt, 1650ms);
    EXPECT_EQ(looks - looksAtStart, 16);  // one gate per scheduled look
}

TEST(CodexQuestionAnswer, StopsWhenThePaneChangesBetweenSteps) {
    struct Case {
        const char* name;
        // Takes the pointer by reference, so the last case can delete the pane and clear it for
        // the checks below.
        std::function<void(FakePane*&)> between;
    };
    const Case cases[] = {
        {"user typed", [](FakePane*& p) { ++p->inputGen; }},
        {"foreground program changed", [](FakePane*& p) { p->pgrp = 300; }},
        {"pane destroyed", [](FakePane*& p) {
             delete p;
             p = nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Allocated by hand because one case destroys it while the answer is pending. The injector
        // has to notice that before it touches the pane again.
        auto* pane = new FakePane;
        pane->lines = oldScreen(0);
        FakeTimers timers;
        Result r;
        AgentInjector::answerCodexQuestion({"r", "t", "Pick a colour", {"Red", "Green", "Blue"}, "Blue"}, pane,
                                           [] { return true; },
                                           [&](bool ok, std::optional<std::string> m) { r = {true, ok, m}; },
                                           timers.env());
        // The answer must still be waiting for a timer here, or the change would come too late to
        // interrupt it.
        ASSERT_FALSE(r.called);
        c.between(pane);
        timers.run();
        EXPECT_TRUE(r.called);
        EXPECT_EQ(r.message, std::string(M::interrupted));
        if (pane) {
            EXPECT_FALSE(pane->hold);
        }
        delete pane;
    }
}

TEST(CodexQuestionAnswer, StartRefusals) {
    FakePane pane;
    pane.lines = oldScreen(0);
    FakeTimers timers;
    Result r;
    auto done = [&](bool ok, std::optional<std::string> m) { r = {true, ok, m}; };
    const CodexQuestionAnswer a{"r", "t", "Pick a colour", {"Red", "Green", "Blue"}, "Blue"};

    // A key pressed 300 ms ago counts as the user still typing. The refusal arrives without run(),
    // so it is given during the call.
    pane.lastKey = timers.now - 300ms;
    AgentInjector::answerCodexQuestion(a, &pane, [] { return true; }, done, timers.env());
    EXPECT_EQ(r.message, std::string(M::busy));
    EXPECT_FALSE(pane.hold);

    // Cleared so that the hold set next is the sole reason left for refusing.
    pane.lastKey.reset();
    pane.hold = true;  // another answer holds the pane
    AgentInjector::answerCodexQuestion(a, &pane, [] { return true; }, done, timers.env());
    EXPECT_EQ(r.message, std::string(M::refused));
    EXPECT_TRUE(pane.sent.empty());
}

TEST(CodexQuestionAnswer, DecodesOnlyCompleteRecords) {
    // The unknown key "extra" must not make the record fail. The bad ones below lack the answer,
    // have a number among the options, or have a number as requestId.
    const auto full = nlohmann::json::parse(
        R"({"requestId":"r","threadId":"t","question":"Q","options":["a"],"answer":"a","extra":1})");
    ASSERT_TRUE(CodexQuestionAnswer::fromJson(full));
    EXPECT_EQ(CodexQuestionAnswer::fromJson(full)->options, std::vector<std::string>{"a"});
    for (const char* bad : {R"({"requestId":"r","threadId":"t","question":"Q","options":["a"]})",
                            R"({"requestId":"r","threadId":"t","question":"Q","options":[1],"answer":"a"})",
                            R"({"requestId":1,"threadId":"t","question":"Q","options":[],"answer":"a"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(CodexQuestionAnswer::fromJson(nlohmann::json::parse(bad)));
    }
}

}  // namespace
}  // namespace tarnwick
