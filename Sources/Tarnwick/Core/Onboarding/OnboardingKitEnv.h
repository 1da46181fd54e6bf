#pragma once
// The two environment overrides of the onboarding: forcing it at launch and
// opening it at a fixed page. Qt-free and stateless; `lookup` stands in for
// the process environment in tests.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

namespace OnboardingKitEnv {

// Answers the value of a variable, or null when it is unset.
using Lookup = std::function<const char*(const char*)>;

inline constexpr const char* forcedName = "FENNICK_ONBOARDING";
inline constexpr const char* pageName = "FENNICK_ONBOARDING_PAGE";

// True when "FENNICK_ONBOARDING" or one of `legacy` is exactly "1".
bool forced(const std::vector<std::string>& legacy, const Lookup& lookup = {});

// The first of "FENNICK_ONBOARDING_PAGE" and `legacy` that holds a decimal
// integer (one optional sign, ASCII digits, within 64 bits); values that do
// not parse are passed over. Not clamped: the caller knows the page count.
std::optional<std::int64_t> pinnedPage(const std::vector<std::string>& legacy, const Lookup& lookup = {});

// The decimal rule of `pinnedPage` for one value.
std::optional<std::int64_t> parsePage(const char* value);

}  // namespace OnboardingKitEnv

}  // namespace tarnwick
