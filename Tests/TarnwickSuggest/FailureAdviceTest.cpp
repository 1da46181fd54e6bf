/*
 * Drives FailureAdvice through the whole life of one suggestion, from a failed command to the
 * ghost text, without real time, a network or a terminal. The fixture supplies the host callbacks
 * and a clock that moves only when a test advances it, while the fake services answer locally at
 * once and hold cloud answers back. A test arms the advice with a failed outcome, reports output
 * or delivers a cloud answer, advances the clock, and then reads what was shown and logged.
 * Advancing is what runs the timers, so nothing delayed shows up before it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Tarnwick/Core/Secrets/Redactor.h"
#include "Tarnwick/Core/Secrets/SecretRehydrator.h"
#include "Tarnwick/Core/Suggest/FailureAdvice.h"
#include "TestKeys.h"

namespace tarnwick {
namespace {

constexpr const char* home = "/home/ada";

// Local rules answer at once; cloud answers wait until the test delivers them.
class FakeServices : public FailureAdviceServices {
public:
    // Left empty, this means no local rule matched, and the cloud is asked if it is enabled.
    std::optional<FailureSuggestion> local;
    int cloudAsked = 0;
    // Tests call these by index to choose the moment an answer arrives, even after the advice
    // object is gone.
    std::vector<std::function<void(std::optional<FailureSuggestion>)>> cloudWaiting;

    std::optional<FailureSuggestion> advise(const CommandOutcome&) override { return local; }
    void suggest(const CommandOutcome&, std::function<void(std::optional<FailureSuggestion>)> done) override {
        ++cloudAsked;
        cloudWaiting.push_back(std::move(done));
    }
    std::optional<std::string> rehydrate(std::string_view suggestion, std::string_view masked,
                                         const SecretMap& map) override {
        return SecretRehydrator::rehydrate(suggestion, masked, map);
    }
    const std::vector<std::pair<QRegularExpression, QString>>& redactionRules() override {
        return Redactor::replacements();
    }
    // The qualification is needed: inside the class, plain `home` would name this method and not
    // the constant.
    std::string home() override { return tarnwick::home; }
};

// The view's side over a hand-moved clock: timers, output, the prompt.
struct Fixture {
    // Seconds, like every other time in the fixture. Only advance() moves it.
    double now = 0;
    double lastChunk = 0;
    struct Timer {
        double due;
        std::function<void()> work;
    };
    std::vector<Timer> timers;
    // An engaged but empty string means the line is tracked and nothing is typed. An empty
    // optional would instead mean that the line's content is unknown.
    std::optional<std::string> mirror = std::string();
    bool cloud = false;
    bool alternate = false;
    bool shell = true;
    std::vector<std::string> shown;
    std::vector<std::string> log;
    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
    // Declared last, so it is destroyed first, while the members its callbacks read still exist.
    std::unique_ptr<FailureAdvice> advice;

    // The callbacks capture `this`, so a fixture must stay where it was built. Switches that a
    // test flips are read through members at call time, and the others are constants.
    Fixture() {
        FailureAdvice::Host host;
        host.ghostEnabled = [] { return true; };
        host.failureSuggestEnabled = [] { return true; };
        host.cloudSuggestEnabled = [this] { return cloud; };
        host.ghostDisabledForSession = [] { return false; };
        host.secretTurn = [] { return false; };
        host.mirror = [this] { return mirror; };
        host.shellForeground = [this] { return shell; };
        host.composing = [] { return false; };
        host.secretInput = [] { return false; };
        host.alternateScreen = [this] { return alternate; };
        host.sinceLastChunk = [this] { return now - lastChunk; };
        // The delay becomes an absolute due time here, so timers set at different moments can be
        // compared.
        host.after = [this](double s, std::function<void()> work) { timers.push_back({now + s, std::move(work)}); };
        host.showGhost = [this](const std::string& text) { shown.push_back(text); };
        host.log = [this](const std::string& line) { log.push_back(line); };
        advice = std::make_unique<FailureAdvice>(std::move(host), services);
    }

    void output() {
        // The time is stored before the call, so sinceLastChunk already reads 0 inside
        // afterOutput().
        lastChunk = now;
        advice->afterOutput();
    }
    // Runs every timer due up to `until`, in order of their time.
    void advance(double until) {
        for (;;) {
            // The earliest timer is looked up afresh each round, because the work just run may
            // have added another that is also due.
            auto next = std::min_element(timers.begin(), timers.end(),
                                         [](const Timer& a, const Timer& b) { return a.due < b.due; });
            // The small tolerance lets a timer run when rounding puts its due time a hair past the
            // limit.
            if (next == timers.end() || next->due > until + 1e-9) break;
            // The clock stands at the timer's own time while its work runs, so delays and quiet
            // times are measured from there and not from `until`.
            now = next->due;
            // The work is moved out and its entry erased before the call. The work may append to
            // `timers`, which could invalidate the iterator and move the function while it runs.
            auto work = std::move(next->work);
            timers.erase(next);
            work();
        }
        now = until;
    }
};

// Exit status 127 is what a shell returns for a command it cannot find.
CommandOutcome failed(std::string cmd, SecretMap secrets = {}) {
    CommandOutcome outcome;
    outcome.cmd = std::move(cmd);
    outcome.exit = 127;
    outcome.secretMap = std::move(secrets);
    return outcome;
}

FailureSuggestion fix(std::string text, double confidence) {
    return FailureSuggestion{.text = std::move(text), .why = "typo", .confidence = confidence};
}

// The bound of 0.85 is inclusive. At 0.84 the local answer is discarded, and the cloud is asked
// only when enabled. Nothing is pending in that case because the fake has not delivered its answer
// yet.
TEST(FailureAdvice, LocalConfidenceDecidesBetweenLocalCloudAndNothing) {
    struct Case {
        std::string_view name;
        double confidence;
        bool cloud;
        bool pending;
        int cloudAsked;
    };
    const Case cases[] = {
        {"0.85 is used", 0.85, true, true, 0},
        {"0.84 goes to the cloud", 0.84, true, false, 1},
        {"0.84 without the cloud is dropped", 0.84, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        Fixture f;
        f.cloud = c.cloud;
        f.services->local = fix("git status", c.confidence);
        f.advice->arm(failed("gti status"));
        EXPECT_EQ(f.advice->pending().has_value(), c.pending);
        EXPECT_EQ(f.services->cloudAsked, c.cloudAsked);
    }
}

// The local confidence of 0.9 is high enough to settle the matter, so a failed rehydration ends it
// there and does not fall back to the cloud, although the cloud is on.
TEST(FailureAdvice, PlaceholderThatCannotBePutBackIsNeverShownAndTheCloudNotAsked) {
    Fixture f;
    f.cloud = true;
    // The argument changed, so the secret may not go back in.
    f.services->local = fix("git push --force ⟨token:1⟩", 0.9);
    f.advice->arm(failed("gti push ⟨token:1⟩", {{"⟨token:1⟩", "s3cr3t"}}));
    f.output();
    f.advance(5);
    EXPECT_FALSE(f.advice->pending());
    EXPECT_TRUE(f.shown.empty());
    EXPECT_EQ(f.services->cloudAsked, 0);
}

TEST(FailureAdvice, ShownOnceThePromptHasBeenQuietFor350ms) {
    Fixture f;
    f.services->local = fix("git status", 0.9);
    f.advice->arm(failed("gti status"));
    // A prompt that keeps printing (a clock): output every 0.2 s until 1.0 s.
    for (double t = 0; t <= 1.0 + 1e-9; t += 0.2) {
        // Time moves first and output follows, so each 0.2 s gap is offered to the timers. No gap
        // reaches quietSeconds, and the last chunk arrives at about 1.0 s, from which the final
        // wait counts.
        f.advance(t);
        f.output();
    }
    f.advance(1.0 + FailureAdvice::quietSeconds - 0.01);
    EXPECT_TRUE(f.shown.empty());
    f.advance(1.0 + FailureAdvice::quietSeconds + 0.01);
    EXPECT_EQ(f.shown, std::vector<std::string>{"git status"});
    // Showing the ghost uses the advice up: it is neither pending nor armed, so later output
    // cannot show it again.
    EXPECT_FALSE(f.advice->pending());
    EXPECT_FALSE(f.advice->armed());
}

TEST(FailureAdvice, WaitsWhileTheAlternateScreenOrAProgramHoldsTheTerminal) {
    Fixture f;
    f.services->local = fix("git status", 0.9);
    f.advice->arm(failed("gti status"));
    f.alternate = true;
    f.output();
    f.advance(1);
    EXPECT_TRUE(f.shown.empty());
    // The advice is held back, not dropped. Without this check, an empty `shown` could also mean
    // that it was lost.
    ASSERT_TRUE(f.advice->pending());
    f.alternate = false;
    f.shell = false;
    f.output();
    f.advance(2);
    EXPECT_TRUE(f.shown.empty());
    f.shell = true;
    f.output();
    f.advance(3);
    EXPECT_EQ(f.shown, std::vector<std::string>{"git status"});
}

TEST(FailureAdvice, TypingWithdrawsTheAdviceAndMakesTheCloudAnswerStale) {
    {
        Fixture f;
        f.services->local = fix("git status", 0.9);
        f.advice->arm(failed("gti status"));
        f.advice->withdraw();
        f.output();
        f.advance(2);
        EXPECT_TRUE(f.shown.empty());
    }
    {
        Fixture f;
        f.cloud = true;
        f.advice->arm(failed("gti status"));
        // ASSERT and not EXPECT, because indexing an empty vector below would be undefined.
        ASSERT_EQ(f.services->cloudWaiting.size(), 1u);
        // The line changes and then returns to empty before the answer arrives. Comparing the
        // line's content at delivery would find no difference, so the withdrawal itself has to
        // make the answer stale.
        f.mirror = "g";
        f.advice->withdraw();
        f.mirror = std::string();  // erased again: still too late for that answer
        f.services->cloudWaiting[0](fix("git status", 0.7));
        f.advance(2);
        EXPECT_TRUE(f.shown.empty());
        EXPECT_FALSE(f.advice->pending());
    }
    {
        Fixture f;
        f.cloud = true;
        f.advice->arm(failed("gti status"));
        // The counterpart without typing: the same answer is shown. Its confidence of 0.7 is below
        // the local bound of 0.85, which therefore does not apply to cloud answers. No output is
        // reported either; cloudFirstDelay alone brings it up.
        f.services->cloudWaiting[0](fix("git status", 0.7));
        f.advance(FailureAdvice::cloudFirstDelay + 0.01);
        EXPECT_EQ(f.shown, std::vector<std::string>{"git status"});
    }
}

TEST(FailureAdvice, AnswerAfterTheViewIsGoneDoesNothing) {
    Fixture f;
    f.cloud = true;
    f.advice->arm(failed("gti status"));
    // The fixture still owns the services, so the stored callback outlives the advice. It must
    // notice that its target is gone before touching it.
    f.advice.reset();
    f.services->cloudWaiting[0](fix("git status", 0.7));
    f.advance(2);
    EXPECT_TRUE(f.shown.empty());
}

TEST(FailureAdvice, LogLinesRedactSecretsAndHomeWhileTheGhostKeepsThem) {
    const test::Keys k;
    const std::string text = "git clone " + std::string(home) + "/repo --token " + k.githubClassic;
    Fixture f;
    f.cloud = true;
    f.advice->arm(failed("gti clone"));
    f.services->cloudWaiting[0](fix(text, 0.7));
    f.advance(1);
    // The ghost is the text to be run, so it keeps the real path and key. Only the log copies are
    // masked.
    EXPECT_EQ(f.shown, std::vector<std::string>{text});
    const std::string shownAs = "git clone ~/repo --token ⟨token⟩";
    EXPECT_EQ(f.log, (std::vector<std::string>{"failureSuggest(model): " + shownAs + " (typo)",
                                               "failureGhost: " + shownAs + " \u2014 typo"}));
    // Checked apart from the exact lines, so the key's absence stays covered if the log wording
    // changes.
    for (const std::string& line : f.log) EXPECT_EQ(line.find(k.githubClassic), std::string::npos);
}

}  // namespace
}  // namespace tarnwick
