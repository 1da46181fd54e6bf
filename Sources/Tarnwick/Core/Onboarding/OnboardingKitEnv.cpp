/*
 * Looks up the onboarding overrides by trying the current variable name first and the legacy names
 * after it. Both lookups share the same name list and the same reader.
 */
#include "Tarnwick/Core/Onboarding/OnboardingKitEnv.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace tarnwick::OnboardingKitEnv {

namespace {

// An empty `lookup` selects the real process environment.
const char* read(const Lookup& lookup, const std::string& name) {
    return lookup ? lookup(name.c_str()) : std::getenv(name.c_str());
}

std::vector<std::string> names(const char* first, const std::vector<std::string>& legacy) {
    std::vector<std::string> out{first};
    out.insert(out.end(), legacy.begin(), legacy.end());
    return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool forced(const std::vector<std::string>& legacy, const Lookup& lookup) {
    for (const std::string& name : names(forcedName, legacy)) {
        const char* value = read(lookup, name);
        // Another value, such as "true" or "1 ", does not end the search; a later name can still
        // force the onboarding.
        if (value && std::strcmp(value, "1") == 0) return true;
    }
    return false;
}

// Leading zeros are accepted: "+5" gives 5 and "-007" gives -7. A null, an empty string or a lone
// sign gives nothing.
std::optional<std::int64_t> parsePage(const char* value) {
    if (!value || !*value) return std::nullopt;
    const char* begin = value;
    const char* end = value + std::strlen(value);
    bool negative = false;
    if (*begin == '+' || *begin == '-') {
        negative = *begin == '-';
        ++begin;
    }
    // from_chars alone would take a prefix ("3a") and reject "+": check
    // every character first.
    if (begin == end) return std::nullopt;
    for (const char* p = begin; p != end; ++p)
        if (!isDigit(*p)) return std::nullopt;
    // The sign goes back on before parsing so that the most negative value
    // still fits.
    std::string digits = (negative ? "-" : "") + std::string(begin, end);
    std::int64_t page = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), page);
    // Overflow ends here: 9223372036854775808 is one too large and gives nothing, while
    // -9223372036854775808 still fits.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return page;
}

std::optional<std::int64_t> pinnedPage(const std::vector<std::string>& legacy, const Lookup& lookup) {
    // An unset or malformed current name does not hide a valid legacy one.
    for (const std::string& name : names(pageName, legacy))
        if (auto page = parsePage(read(lookup, name))) return page;
    return std::nullopt;
}

}  // namespace tarnwick::OnboardingKitEnv
