// Prompt marks on a real view, offscreen: where failure bars and chips are
// drawn, what a resize or a cleared buffer leaves, jumps between prompts,
// copying the last output, replayed marks, typing a command again, and the
// fix offered after a failed command (over bash, with fake advice).
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "Ansiloom/Terminal/Terminal.h"
#include "BashHarness.h"
#include "Tarnwick/Core/Secrets/Redactor.h"
#include "Tarnwick/Core/Suggest/FailureAdvice.h"
#include "Tarnwick/UI/Terminal/Features/Ghost/GhostFeature.h"
#include "Tarnwick/UI/Terminal/Features/PromptMarks/PromptGutterController.h"
#include "Tarnwick/UI/Terminal/Features/PromptMarks/PromptMarksFeature.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

constexpr int waitMs = 15000;

std::span<const std::uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

const std::string promptA = "\x1b]133;A\a$ \x1b]133;B\a";
const std::string executed = "\x1b]133;C\a";
std::string finished(int exit) { return "\x1b]133;D;" + std::to_string(exit) + "\a"; }

// One command as the shell integration frames it: prompt, typed line, output, status.
std::string command(std::string_view line, std::string_view output, int exit) {
    return promptA + std::string(line) + "\r\n" + executed + std::string(output) + finished(exit);
}

// Local rules answer from `local`; the cloud is never asked in these tests.
struct FakeAdvice : FailureAdviceServices {
    std::optional<FailureSuggestion> local;
    int advised = 0;
    int cloudAsked = 0;
    std::optional<FailureSuggestion> advise(const CommandOutcome&) override {
        ++advised;
        return local;
    }
    void suggest(const CommandOutcome&, std::function<void(std::optional<FailureSuggestion>)> done) override {
        ++cloudAsked;
        done(std::nullopt);
    }
    std::optional<std::string> rehydrate(std::string_view suggestion, std::string_view, const SecretMap&) override {
        return std::string(suggestion);
    }
    const std::vector<std::pair<QRegularExpression, QString>>& redactionRules() override {
        return Redactor::replacements();
    }
    std::string home() override { return "/home/ada"; }
};

// Every new view takes its advice from the fake while this lives.
struct AdviceScope {
    std::shared_ptr<FakeAdvice> fake = std::make_shared<FakeAdvice>();
    AdviceScope() { PromptMarksFeature::defaultAdviceServices() = fake; }
    ~AdviceScope() { PromptMarksFeature::defaultAdviceServices().reset(); }
};

// A shown view without a process, fed the shell's bytes by hand.
struct FedView {
    AdviceScope advice;
    QWidget window;
    SuggestingTerminalView* view = nullptr;
    FedView() {
        view = new SuggestingTerminalView(&window);
        view->resize(600, 300);
        window.resize(600, 300);
        window.show();
    }
    void feed(const std::string& bytes) {
        view->dataReceived(bytesOf(bytes), [] {});
        // Marks reach the view on this thread after the parser is done with
        // them; the gutter redraws a turn later.
        EXPECT_TRUE(waitForOutputWork(*view, waitMs));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !view->feature<PromptMarksFeature>().gutter().redrawPending(); }, waitMs));
    }
    const std::vector<QRectF>& bars() const { return view->feature<PromptMarksFeature>().gutter().gutter()->bars(); }
    bool barsShown() const {
        return !view->feature<PromptMarksFeature>().gutter().gutter()->isHidden() && !bars().empty();
    }
    std::vector<std::string> chipTexts() const {
        std::vector<std::string> out;
        if (view->feature<PromptMarksFeature>().gutter().chips()->isHidden()) return out;
        for (const auto& c : view->feature<PromptMarksFeature>().gutter().chips()->chips())
            out.push_back(c.text.toStdString());
        return out;
    }
    std::int64_t top() {
        return view->withTerminalState([&] {
            const auto& b = view->getTerminal().buffer();
            return b.totalLinesTrimmed() + b.yDisp();
        });
    }
    bool live() {
        return view->withTerminalState([&] {
            const auto& b = view->getTerminal().buffer();
            return b.yDisp() == b.yBase();
        });
    }
    int cols() {
        return view->withTerminalState([&] { return view->getTerminal().cols(); });
    }
    int rows() {
        return view->withTerminalState([&] { return view->getTerminal().rows(); });
    }
};

TEST(PromptGutterViewTest, FailedCommandsGetABarAndAChipUntilTheWidthChangesOrTheBufferIsCleared) {
    FedView f;
    SuggestingTerminalView& view = *f.view;
    f.feed(command("false", "one\r\ntwo\r\n", 1) + command("sh -c 'exit 130'", "", 130) + promptA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.barsShown(); }, waitMs));
    const double ch = view.cellHeight();
    ASSERT_GT(ch, 0);

    // One bar: the prompt row and both output rows, left of column 0 (no inset: at x 0).
    ASSERT_EQ(f.bars().size(), 1u) << "an interrupted command is no failure";
    EXPECT_EQ(f.bars()[0], QRectF(0, 0, 3, 3 * ch));
    EXPECT_EQ(view.feature<PromptMarksFeature>().gutter().gutter()->geometry(), view.rect());
    // One chip at the failed prompt's row: no time below 0.1 s.
    ASSERT_EQ(f.chipTexts(), std::vector<std::string>{"✗1"});
    const DurationChipHost::Chip& chip = view.feature<PromptMarksFeature>().gutter().chips()->chips()[0];
    EXPECT_TRUE(chip.failed);
    EXPECT_DOUBLE_EQ(chip.rect.right(), view.width() - 14);
    EXPECT_NEAR(chip.rect.center().y(), ch / 2, 0.5) << "centred on the prompt row";
    EXPECT_EQ(chip.textColor.red(), 255);

    // Other rows, same width: kept.
    const int rows = f.rows();
    view.resize(600, 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.rows() != rows; }, waitMs));
    view.feature<PromptMarksFeature>().updateGutter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.feature<PromptMarksFeature>().gutter().redrawPending(); }, waitMs));
    EXPECT_TRUE(f.barsShown());
    EXPECT_EQ(f.chipTexts().size(), 1u);

    // Another width: the rows reflowed, the marks are gone.
    const int cols = f.cols();
    view.resize(400, 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.cols() != cols; }, waitMs));
    view.feature<PromptMarksFeature>().updateGutter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.barsShown() && f.chipTexts().empty(); }, waitMs));
    EXPECT_TRUE(view.promptMarks().marks.empty());

    // New marks at the new width draw again; a cleared buffer drops them.
    f.feed(command("false", "", 1) + promptA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.barsShown(); }, waitMs));
    view.feature<PromptMarksFeature>().bufferCleared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.barsShown() && f.chipTexts().empty(); }, waitMs));
}

// A main thread busy after Return takes C over late; the run time still
// counts from when the shell's mark was read.
TEST(PromptGutterViewTest, ARunTimeCountsFromTheMarksNotFromWhenTheViewGotThem) {
    FedView f;
    SuggestingTerminalView& view = *f.view;
    f.feed(promptA + "sh -c 'sleep 0.3; exit 1'\r\n");
    std::atomic<bool> read{false};
    view.feed(bytesOf(executed), [&read] { read = true; }, {});
    // No events handled meanwhile, so C waits for the main thread.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!read.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_TRUE(read.load()) << "C is read off the main thread";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    f.feed(finished(1) + promptA);
    const std::vector<std::string> chips = f.chipTexts();
    ASSERT_EQ(chips.size(), 1u);
    double seconds = 0;
    ASSERT_EQ(std::sscanf(chips[0].c_str(), "✗1 %lfs", &seconds), 1) << chips[0];
    EXPECT_GE(seconds, 0.3) << chips[0];
}

TEST(PromptGutterViewTest, ReplayedCommandsGetBarsButNoTimesAndNoAdvice) {
    FedView f;
    SuggestingTerminalView& view = *f.view;
    f.advice.fake->local = FailureSuggestion{.text = "git status", .why = "typo", .confidence = 0.9};
    view.beginKeeperReplay();
    view.outcomeRecorder().pendingCmd = "gti status";
    f.feed(command("gti status", "zsh: command not found: gti\r\n", 127) + promptA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.barsShown(); }, waitMs));
    ASSERT_EQ(view.promptMarks().marks.size(), 2u);
    const PromptMarks::Mark& replayed = view.promptMarks().marks[0];
    EXPECT_EQ(replayed.exit, 127);
    EXPECT_FALSE(replayed.startedNs || replayed.endedNs) << "replayed commands never get a duration";
    EXPECT_EQ(replayed.command, std::nullopt);
    EXPECT_EQ(f.chipTexts(), std::vector<std::string>{"✗127"});
    EXPECT_EQ(f.advice.fake->advised, 0);
    EXPECT_EQ(view.outcomeRecorder().lastOutcome, std::nullopt);
    view.noteKeeperReplayEnded();
}

// No call of the test's own redraws here: scrolling alone moves the bars.
TEST(PromptGutterViewTest, BarsFollowTheirRowsWhenOutputScrollsAndWhenTheUserScrollsBack) {
    FedView f;
    SuggestingTerminalView& view = *f.view;
    view.changeScrollback(1000);
    f.feed(command("false", "", 1) + promptA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.barsShown(); }, waitMs));
    const double ch = view.cellHeight();
    ASSERT_EQ(f.bars().size(), 1u);
    EXPECT_EQ(f.bars()[0].top(), 0);

    std::string lines;
    for (int n = 0; n < 60; ++n) lines += "line " + std::to_string(n) + "\r\n";
    f.feed(lines);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.barsShown(); }, waitMs)) << "scrolled out of view";

    view.scrollTo(0, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.barsShown(); }, waitMs));
    EXPECT_EQ(f.bars()[0], QRectF(0, 0, 3, ch));
}

TEST(PromptGutterViewTest, JumpsPutPromptsAtTheTopAndStopAtTheEnds) {
    FedView f;
    SuggestingTerminalView& view = *f.view;
    view.changeScrollback(1000);
    std::string lines;
    for (int n = 0; n < 40; ++n) lines += "line " + std::to_string(n) + "\r\n";
    f.feed(command("a", lines, 0) + command("b", lines, 0) + command("c", lines, 0) + promptA);
    std::vector<std::int64_t> prompts;
    for (const auto& m : view.promptMarks().marks) prompts.push_back(m.promptRow);
    ASSERT_EQ(prompts.size(), 4u);
    ASSERT_TRUE(f.live());

    for (int i : {2, 1, 0}) {
        view.jumpToPreviousPrompt();
        EXPECT_EQ(f.top(), prompts[static_cast<std::size_t>(i)]) << "previous prompt " << i;
    }
    // Above the first prompt: the view stays where it is.
    view.jumpToPreviousPrompt();
    EXPECT_EQ(f.top(), prompts[0]);
    view.jumpToNextPrompt();
    EXPECT_EQ(f.top(), prompts[1]);
    view.jumpToNextPrompt();
    view.jumpToNextPrompt();
    EXPECT_TRUE(f.live()) << "below the last prompt: the live screen";
}

TEST(PromptGutterViewTest, CopyTakesTheLastOutputWrappedRowsJoinedBlankRowsDropped) {
    FedView f;
    SuggestingTerminalView& view = *f.view;
    view.changeScrollback(10000);
    QClipboard* clipboard = QApplication::clipboard();
    const auto copied = [&] {
        clipboard->setText("untouched");
        view.copyLastCommandOutput();
        return clipboard->text().toStdString();
    };

    const std::string wide(300, 'w');
    f.feed(command("printf", wide + "\r\nx\r\n\r\n\r\n", 0) + promptA);
    EXPECT_EQ(copied(), wide + "\nx");

    std::string many;
    for (int n = 1; n <= 5000; ++n) many += std::to_string(n) + "\r\n";
    f.feed(command("seq 1 5000", many, 0) + promptA);
    std::string first2000;
    for (int n = 1; n <= 2000; ++n) first2000 += (n > 1 ? "\n" : "") + std::to_string(n);
    EXPECT_EQ(copied(), first2000);

    // Nothing printed: nothing copied.
    f.feed(command("true", "", 0) + promptA);
    EXPECT_EQ(copied(), "untouched");
}

TEST(PromptGutterViewTest, RerunTypesTheItemsCommandWithoutRunningIt) {
    BashHarness h;
    ASSERT_TRUE(h.settleAtPrompt(waitMs));
    QAction notText;
    notText.setData(42);
    h.view->rerunCommandFromMenu(&notText);
    QAction item;
    item.setData(QString("echo tw-rerun"));
    // A slot, so the context menu can connect the item to it.
    ASSERT_TRUE(QObject::connect(&item, &QAction::triggered, h.view,
                                 [&item, view = h.view] { view->rerunCommandFromMenu(&item); }));
    item.trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.screenHas("tw$ echo tw-rerun"); }, waitMs));
    // No Return: the line waits at the prompt, and Ctrl+U takes it away
    // again. Had it run, its line and output would stay above the prompt.
    h.key(Qt::Key_U, "\x15", Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.screenHas("tw$ echo tw-rerun"); }, waitMs));
    EXPECT_FALSE(h.screenHas("tw-rerun"));
    EXPECT_FALSE(h.screenHas("42"));
}

// bash with the integration's four marks: A and B in the prompt, C before
// the command runs, D with its status.
void markAllFour(BashHarness& h) {
    h.type(
        "PS0='\\e]133;C\\a'; PROMPT_COMMAND='printf \"\\e]133;D;%s\\a\" $?'; PS1='\\[\\e]133;A\\a\\]tw$ "
        "\\[\\e]133;B\\a\\]'");
    h.enter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.view->promptMarks().marks.size() >= 2; }, waitMs));
    ASSERT_TRUE(h.settleAtPrompt(waitMs));
}

TEST(PromptGutterViewTest, AFailedCommandOffersItsFixUntilAKeyIsTyped) {
    AdviceScope advice;
    advice.fake->local = FailureSuggestion{.text = "git status", .why = "typo", .confidence = 0.9};
    BashHarness h;
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.screenHas("tw$"); }, waitMs));
    markAllFour(h);
    SuggestingTerminalView& view = *h.view;

    h.type("gti status");
    h.enter();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return view.feature<GhostFeature>().ghostText == "git status" &&
                   view.feature<GhostFeature>().ghostVisible();
        },
        waitMs));
    EXPECT_EQ(view.feature<GhostFeature>().ghostSource, GhostSource::failureRule);
    EXPECT_EQ(advice.fake->advised, 1);
    EXPECT_EQ(advice.fake->cloudAsked, 0);
    const auto& marks = view.promptMarks().marks;
    EXPECT_TRUE(std::any_of(marks.begin(), marks.end(), [](const PromptMarks::Mark& m) { return m.exit == 127; }));

    h.type("x");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.feature<GhostFeature>().ghostText != "git status"; }, waitMs));
    h.key(Qt::Key_Backspace, "\x7f");
}

TEST(PromptGutterViewTest, APaneAnAgentDrivesGetsNoAdvice) {
    AdviceScope advice;
    advice.fake->local = FailureSuggestion{.text = "git status", .why = "typo", .confidence = 0.9};
    BashHarness h;
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.screenHas("tw$"); }, waitMs));
    markAllFour(h);
    h.view->setAgentOwned(true);
    const std::size_t before = h.view->promptMarks().marks.size();
    h.type("gti status");
    h.enter();
    // The next prompt is where advice would be armed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.view->promptMarks().marks.size() > before; }, waitMs));
    ASSERT_TRUE(h.settleAtPrompt(waitMs));
    EXPECT_EQ(advice.fake->advised, 0);
    EXPECT_NE(h.view->feature<GhostFeature>().ghostText, "git status");
}

}  // namespace
}  // namespace tarnwick
