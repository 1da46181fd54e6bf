/*
 * Checks how the two onboarding settings are read from the environment, without touching the real
 * one. Each test walks a table whose rows hold a fake environment, the older variable names to
 * accept and the expected answer. The map reaches OnboardingKitEnv through a lookup function, so
 * rows can't affect each other.
 */
#include "Tarnwick/Core/Onboarding/OnboardingKitEnv.h"

#include <map>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Env = std::map<std::string, std::string>;

// The lambda holds the map by reference and returns pointers into its strings, so the map must
// outlive the lookup. An absent name gives null, while a name set to nothing gives an empty
// string; the tables test both.
OnboardingKitEnv::Lookup over(const Env& env) {
    return [&env](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
}

TEST(OnboardingKitEnvTest, ForcedOnlyByExactlyOne) {
    struct Case {
        const char* name;
        Env env;
        std::vector<std::string> legacy;
        bool forced;
    };
    // The value is compared as text, so "01" and " 1 " don't count. A "0" under the main name is
    // no veto: with OLD set to "1" the result is still true.
    const Case cases[] = {
        {"unset", {}, {}, false},
        {"one", {{"FENNICK_ONBOARDING", "1"}}, {}, true},
        {"zero", {{"FENNICK_ONBOARDING", "0"}}, {}, false},
        {"true", {{"FENNICK_ONBOARDING", "true"}}, {}, false},
        {"empty", {{"FENNICK_ONBOARDING", ""}}, {}, false},
        {"leading zero", {{"FENNICK_ONBOARDING", "01"}}, {}, false},
        {"spaces", {{"FENNICK_ONBOARDING", " 1 "}}, {}, false},
        {"legacy name", {{"OLD_ONBOARDING", "1"}}, {"OLD_ONBOARDING"}, true},
        {"legacy after an unset main name", {{"FENNICK_ONBOARDING", "0"}, {"OLD", "1"}}, {"OLD"}, true},
        {"legacy name not asked for", {{"OLD_ONBOARDING", "1"}}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OnboardingKitEnv::forced(c.legacy, over(c.env)), c.forced);
    }
}

TEST(OnboardingKitEnvTest, PinnedPageTakesTheFirstDecimalInteger) {
    struct Case {
        const char* name;
        Env env;
        std::vector<std::string> legacy;
        std::optional<std::int64_t> page;
    };
    // The whole text must be one signed decimal number. Size isn't limited here, so 99 comes back
    // as 99, but 9223372036854775808, one above the 64-bit maximum, gives no value instead of a
    // clamped one.
    const Case cases[] = {
        {"unset", {}, {}, std::nullopt},
        {"three", {{"FENNICK_ONBOARDING_PAGE", "3"}}, {}, 3},
        {"large, clamped later", {{"FENNICK_ONBOARDING_PAGE", "99"}}, {}, 99},
        {"negative", {{"FENNICK_ONBOARDING_PAGE", "-2"}}, {}, -2},
        {"plus", {{"FENNICK_ONBOARDING_PAGE", "+2"}}, {}, 2},
        {"leading space", {{"FENNICK_ONBOARDING_PAGE", " 3"}}, {}, std::nullopt},
        {"trailing letter", {{"FENNICK_ONBOARDING_PAGE", "3a"}}, {}, std::nullopt},
        {"empty", {{"FENNICK_ONBOARDING_PAGE", ""}}, {}, std::nullopt},
        {"sign alone", {{"FENNICK_ONBOARDING_PAGE", "-"}}, {}, std::nullopt},
        {"two signs", {{"FENNICK_ONBOARDING_PAGE", "+-1"}}, {}, std::nullopt},
        {"hexadecimal", {{"FENNICK_ONBOARDING_PAGE", "0x3"}}, {}, std::nullopt},
        {"64-bit bounds", {{"FENNICK_ONBOARDING_PAGE", "-9223372036854775808"}}, {}, INT64_MIN},
        {"beyond 64 bits", {{"FENNICK_ONBOARDING_PAGE", "9223372036854775808"}}, {}, std::nullopt},
        {"bad value passes to the legacy name", {{"FENNICK_ONBOARDING_PAGE", "x"}, {"OLD", "4"}}, {"OLD"}, 4},
        {"main name wins", {{"FENNICK_ONBOARDING_PAGE", "1"}, {"OLD", "4"}}, {"OLD"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OnboardingKitEnv::pinnedPage(c.legacy, over(c.env)), c.page);
    }
}

}  // namespace
}  // namespace tarnwick
