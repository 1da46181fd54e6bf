/*
 * Checks when KeeperPasteSeed::step waits, seeds or settles, given a process group, whether the
 * mode is on and a callback that tells if the group is Claude's. Group 0 or a mode already on
 * decides the step without the callback; the asked flag, set inside the lambda, proves that the
 * lookup was skipped.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "Tarnwick/Core/TypedLine/KeeperPasteSeed.h"

namespace tarnwick {
namespace {

using KeeperPasteSeed::Step;

TEST(KeeperPasteSeed, SeedsOnlyForAClaudeSessionWithoutTheMode) {
    struct Case {
        std::string_view name;
        pid_t group;
        bool on;
        bool claude;
        Step step;
        bool asked;  // whether the session files were looked at
    };
    const Case cases[] = {
        {"nothing in front yet", 0, false, true, Step::wait, false},
        {"the program asked for the mode itself", 42, true, true, Step::settled, false},
        {"Claude in front without the mode", 42, false, true, Step::seed, true},
        {"another program in front: try again later", 42, false, false, Step::wait, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool asked = false;
        const Step step = KeeperPasteSeed::step(c.group, c.on, [&](pid_t g) {
            asked = true;
            EXPECT_EQ(g, c.group);
            return c.claude;
        });
        EXPECT_EQ(step, c.step);
        EXPECT_EQ(asked, c.asked);
    }
}

}  // namespace
}  // namespace tarnwick
