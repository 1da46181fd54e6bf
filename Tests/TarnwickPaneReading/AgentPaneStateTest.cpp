/*
 * Drives AgentPaneState through sequences of events and checks what each event returns and what
 * state remains at the end. Each case is a row of data: a state to start from, steps that pair an
 * event with its expected completions, and the final state. Small builders make the states, and
 * one loop copies the starting state and applies the steps in order. Every event is applied at
 * second 100, while injections and marks carry earlier times, so a completion stamped from the
 * wrong time would show.
 */
#include <gtest/gtest.h>

#include "Tarnwick/Core/AgentCLI/AgentPaneState.h"

namespace tarnwick {
namespace {

using State = AgentPaneState;
using E = State::Event;
using Completed = State::Completion::Completed;
using Invalidated = State::Completion::Invalidated;
using Completions = std::vector<State::AnyCompletion>;

// A fixed origin keeps the tests independent of the system clock. It lies well past the epoch, so
// a time before it, such as `at(-50)`, is still an ordinary date.
const State::Date t0 = State::Date{} + std::chrono::hours(1000);
State::Date at(int seconds) { return t0 + std::chrono::seconds(seconds); }

// A run that was injected at second 0 but has not been seen to start. `awaiting` is true once its
// C deadline has passed, and only then may a quiet return to the foreground complete it.
State::ActiveRun injected(std::uint64_t id, bool awaiting = false) {
    return {.id = id,
            .phase = State::ActiveRun::Injected{at(0)},
            .injectedAt = at(0),
            .awaitingFgFallback = awaiting};
}
// A run whose C mark has arrived. The time of the mark is not kept: a C at second 9 must give
// exactly this state, which still holds the injection time.
State::ActiveRun started(std::uint64_t id) {
    return {.id = id, .phase = State::ActiveRun::Started{}, .injectedAt = at(0)};
}
// The run that ended before the one under test. Its id 1 and its time differ from those of run 7,
// so a case can tell an untouched last run from a replaced one.
const State::LastRun earlier{.id = 1, .exit = 0, .method = "marks", .at = at(-50)};

// Builds a state with `earlier` as its last run unless told otherwise. Pass nullopt as the second
// argument for a pane in which no run has ended yet.
State with(std::optional<State::ActiveRun> active, std::optional<State::LastRun> last = earlier) {
    State s;
    s.activeRun = std::move(active);
    s.lastRun = std::move(last);
    return s;
}

TEST(AgentPaneState, Transitions) {
    struct Step {
        State::AnyEvent event;
        // Empty when the event completes nothing, whether it only moved the run on or was ignored;
        // the final state tells these two apart.
        Completions returns;
    };
    struct Case {
        std::string_view name;
        State before;
        std::vector<Step> steps;
        State after;
    };
    // The last run left by a D mark with exit 3: the exit comes from the mark, the time from the
    // moment the event was applied.
    const State::LastRun marks7{.id = 7, .exit = 3, .method = "marks", .at = at(100)};
    // A run ends in one of three ways. D completes it if it has started and the shell is in the
    // foreground; a quiet return completes it, without an exit code, if it never started and its
    // deadline has passed; an invalidation drops it and leaves the last run as it was. In the late
    // C case the deadline opens the fallback, C then starts the run and closes the fallback again,
    // so the quiet return gives nothing and D completes with 3.
    const Case cases[] = {
        // One row per line of the transition table.
        {"inject when idle", with(std::nullopt), {{E::RunInjected{7, at(0)}, {}}}, with(injected(7))},
        {"inject while a run is active keeps the first",
         with(started(7)),
         {{E::RunInjected{8, at(5)}, {}}},
         with(started(7))},
        {"C starts an injected run", with(injected(7)), {{E::OscC{at(9)}, {}}}, with(started(7))},
        {"D in the foreground completes",
         with(started(7)),
         {{E::OscD{3, true}, {Completed{7, 3, "marks"}}}},
         with(std::nullopt, marks7)},
        {"C deadline of the active injected run",
         with(injected(7)),
         {{E::CDeadlineExpired{7}, {}}},
         with(injected(7, true))},
        {"fallback completes",
         with(injected(7, true)),
         {{E::FgReturnedQuiet{7}, {Completed{7, std::nullopt, "fg"}}}},
         with(std::nullopt, State::LastRun{.id = 7, .exit = std::nullopt, .method = "fg", .at = at(100)})},
        {"user took the pane",
         with(started(7)),
         {{E::UserInputRevoked{}, {Invalidated{7, "not-owned"}}}},
         with(std::nullopt)},
        {"pane closed",
         with(injected(7)),
         {{E::PaneClosed{}, {Invalidated{7, "not-found"}}}},
         with(std::nullopt)},
        {"shell exited",
         with(started(7)),
         {{E::ShellExited{}, {Invalidated{7, "exited"}}}},
         with(std::nullopt)},
        {"secret input",
         with(injected(7, true)),
         {{E::SecretRose{}, {Invalidated{7, "secret-input"}}}},
         with(std::nullopt)},
        {"switched off", with(started(7)), {{E::SettingsOff{}, {Invalidated{7, "off"}}}}, with(std::nullopt)},

        // The typical sequences.
        {"full marks",
         with(std::nullopt, std::nullopt),
         {{E::RunInjected{7, at(0)}, {}},
          {E::OscC{at(1)}, {}},
          {E::OscD{3, true}, {Completed{7, 3, "marks"}}}},
         with(std::nullopt, marks7)},
        {"no C mark",
         with(std::nullopt),
         {{E::RunInjected{7, at(0)}, {}},
          {E::CDeadlineExpired{7}, {}},
          {E::FgReturnedQuiet{7}, {Completed{7, std::nullopt, "fg"}}}},
         with(std::nullopt, State::LastRun{.id = 7, .exit = std::nullopt, .method = "fg", .at = at(100)})},
        {"late C mark rescues the run for D only",
         with(std::nullopt),
         {{E::RunInjected{7, at(0)}, {}},
          {E::CDeadlineExpired{7}, {}},
          {E::OscC{at(2)}, {}},
          {E::FgReturnedQuiet{7}, {}},
          {E::OscD{3, true}, {Completed{7, 3, "marks"}}}},
         with(std::nullopt, marks7)},

        // Edge cases.
        {"invalidations on an idle state change nothing",
         with(std::nullopt),
         {{E::UserInputRevoked{}, {}},
          {E::PaneClosed{}, {}},
          {E::ShellExited{}, {}},
          {E::SecretRose{}, {}},
          {E::SettingsOff{}, {}}},
         with(std::nullopt)},
        {"D while injected is ignored", with(injected(7)), {{E::OscD{0, true}, {}}}, with(injected(7))},
        {"D with the shell in the background is ignored, a later one completes",
         with(started(7)),
         {{E::OscD{1, false}, {}}, {E::OscD{3, true}, {Completed{7, 3, "marks"}}}},
         with(std::nullopt, marks7)},
        {"exit 0 and negative exits are carried exactly",
         with(started(7)),
         {{E::OscD{-1, true}, {Completed{7, -1, "marks"}}}},
         with(std::nullopt, State::LastRun{.id = 7, .exit = -1, .method = "marks", .at = at(100)})},
        {"exit 0",
         with(started(7)),
         {{E::OscD{0, true}, {Completed{7, 0, "marks"}}}},
         with(std::nullopt, State::LastRun{.id = 7, .exit = 0, .method = "marks", .at = at(100)})},
        {"fallback before the deadline is ignored",
         with(injected(7)),
         {{E::FgReturnedQuiet{7}, {}}},
         with(injected(7))},
        {"deadline and fallback of an earlier run are ignored",
         with(injected(7)),
         {{E::CDeadlineExpired{6}, {}}, {E::FgReturnedQuiet{6}, {}}},
         with(injected(7))},
        {"C on a started run is ignored", with(started(7)), {{E::OscC{at(3)}, {}}}, with(started(7))},
        {"deadline on a started run is ignored",
         with(started(7)),
         {{E::CDeadlineExpired{7}, {}}},
         with(started(7))},
        {"C without a run is ignored",
         with(std::nullopt),
         {{E::OscC{at(3)}, {}}, {E::OscD{0, true}, {}}},
         with(std::nullopt)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are const and `apply` changes the state, so each case works on a copy.
        State state = c.before;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            // Adds the step's index to a failure message, since one case may apply up to five
            // events.
            SCOPED_TRACE(i);
            // The completion time is `now`, not the injection or mark time.
            EXPECT_EQ(state.apply(c.steps[i].event, at(100)), c.steps[i].returns);
        }
        // Compares the whole state, so a step that returned the right completions but left a run
        // active or changed the last run still fails.
        EXPECT_EQ(state, c.after);
    }
}

}  // namespace
}  // namespace tarnwick
