/*
 * Checks the decisions around an AI prompt bar in the terminal as plain functions of their inputs:
 * whether inserted text opens it, where it sits, which backend follows the current one, how a
 * failed request is worded and whether a suggested command may be typed. No terminal or widget is
 * created, so a case is fully described by its table row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tarnwick/Core/Suggest/AIInvokeRules.h"

namespace tarnwick::aiinvoke {
namespace {

TEST(AIInvokeRules, TriggerOpensOnlyAtAnEmptyShellPrompt) {
    // An empty mirror means a tracked line with nothing on it, which is what allows opening; a
    // mirror without a value means the line's content is unknown, and that refuses.
    const TriggerState open{.mirror = std::string(), .shellForeground = true};
    struct Case {
        std::string name;
        std::string inserted;
        TriggerState state;
        bool expected;
    };
    // Works on a copy of the state that opens, so a refusal can be put down to the change named in
    // the case.
    auto with = [&open](auto change) {
        TriggerState s = open;
        change(s);
        return s;
    };
    // The stored trigger is reduced before it is compared: !? counts as ! and an empty one as #.
    // The inserted text must then equal it entirely, so #a stays ordinary input. Choosing the
    // cloud backend is not enough by itself; cloudSuggest has to be on too.
    const Case cases[] = {
        {"# at an empty prompt", "#", open, true},
        {"switched off", "#", with([](auto& s) { s.enabled = false; }), false},
        {"a commit beginning with the trigger", "#a", open, false},
        {"another trigger: # is typed", "#", with([](auto& s) { s.trigger = "!"; }), false},
        {"another trigger opens", "!", with([](auto& s) { s.trigger = "!"; }), true},
        {"only the first character of a stored trigger", "!", with([](auto& s) { s.trigger = "!?"; }), true},
        {"empty trigger means #", "#", with([](auto& s) { s.trigger = ""; }), true},
        {"cloud chosen, cloud off", "#", with([](auto& s) { s.backend = "cloud"; }), false},
        {"cloud chosen, cloud on", "#", with([](auto& s) {
             s.backend = "cloud";
             s.cloudSuggest = true;
         }),
         true},
        {"after x", "#", with([](auto& s) { s.mirror = "x"; }), false},
        {"untracked line", "#", with([](auto& s) { s.mirror.reset(); }), false},
        {"vim in front", "#", with([](auto& s) { s.shellForeground = false; }), false},
        {"composing", "#", with([](auto& s) { s.composing = true; }), false},
        {"password prompt", "#", with([](auto& s) { s.secretInput = true; }), false},
        {"alternate screen", "#", with([](auto& s) { s.alternateScreen = true; }), false},
    };
    for (const auto& c : cases) EXPECT_EQ(shouldOpen(c.inserted, c.state), c.expected) << c.name;
}

TEST(AIInvokeRules, HeightPlacementAndField) {
    // With false, 500 still gives 38. With true the first argument is held between 80 and 146, as
    // 30 and 5000 show.
    EXPECT_EQ(desiredHeight(500, false), 38);
    EXPECT_EQ(desiredHeight(30, true), 80);
    EXPECT_EQ(desiredHeight(5000, true), 146);
    // 8 points above the bottom edge, growing upward; never under 120 wide.
    EXPECT_EQ(placement(800, 600, 38), (Rect{8, 554, 784, 38}));
    // y is 600 - 8 - 146 = 446, so the lower edge stays at 592 for both heights and only the top
    // moves.
    EXPECT_EQ(placement(800, 600, 146), (Rect{8, 446, 784, 146}));
    // 100 less 8 on each side would be 84, which is raised to 120, so the bar may reach past a
    // narrow container.
    EXPECT_EQ(placement(100, 50, 38), (Rect{8, 4, 120, 38}));
    // 500 loses 44 to give 456; 60 would leave 16 and is raised to 40.
    EXPECT_EQ(fieldWidth(500), 456);
    EXPECT_EQ(fieldWidth(60), 40);
}

TEST(AIInvokeRules, BackendCyclingAndFailureHints) {
    const auto all = availableBackends(true, true, true);
    EXPECT_EQ(all, (std::vector<std::string>{"claude", "cloud", "codex"}));
    EXPECT_EQ(nextBackend(all, "claude"), "cloud");
    EXPECT_EQ(nextBackend(all, "cloud"), "codex");
    EXPECT_EQ(nextBackend(all, "codex"), "claude");
    // With a single backend the cycle leads back to itself. A current one that is no longer
    // available, as in the next line, falls back to the first in the list, and an empty list has
    // no next.
    EXPECT_EQ(nextBackend(availableBackends(false, false, true), "codex"), "codex");
    EXPECT_EQ(nextBackend(availableBackends(true, false, false), "cloud"), "claude");
    EXPECT_EQ(nextBackend({}, "codex"), std::nullopt);

    struct Case {
        bool cloud;
        std::optional<int> status;
        FailureHint expected;
    };
    // The status matters only for the cloud: 500 from a local backend gives the general hint. Of
    // these hints only the one for 503 carries its number along. A 200 still counts as a failure
    // here, one without a usable result.
    const Case cases[] = {
        {false, 500, {"ai.noResult", {}}},         {true, std::nullopt, {"ai.noResult", {}}},
        {true, 400, {"ai.serverUnsupported", {}}}, {true, 404, {"ai.serverUnsupported", {}}},
        {true, 401, {"ai.signInRequired", {}}},    {true, 429, {"ai.quotaExhausted", {}}},
        {true, 200, {"ai.noResult", {}}},          {true, 503, {"ai.cloudNotResponding", 503}},
    };
    for (const auto& c : cases) EXPECT_EQ(failureHint(c.cloud, c.status), c.expected) << c.status.value_or(-1);

    EXPECT_TRUE(mayTypeCommand("ls -la"));
    EXPECT_TRUE(mayTypeCommand("git checkout main"));
    EXPECT_FALSE(mayTypeCommand("rm -rf ~"));
}

}  // namespace
}  // namespace tarnwick::aiinvoke
