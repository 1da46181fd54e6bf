#pragma once
// printf-style filling of the localised texts: %@ (a text), %d / %i / %ld /
// %lld / %u (an integer), %% (a percent sign), and the positional forms
// %1$@, %2$d. A placeholder whose argument is missing becomes empty: the
// tables are data, and a translation that asks for more arguments than the
// caller gave must never read past them. Any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwick {

using FormatArg = std::variant<std::string, std::int64_t>;

std::string formatText(std::string_view format, std::span<const FormatArg> args);

// One placeholder of a format: its 1-based argument position and its kind
// ('@' text, 'd' integer). Used to compare a translation with English.
struct Placeholder {
    int position = 0;
    char kind = '@';
    bool operator==(const Placeholder&) const = default;
    auto operator<=>(const Placeholder&) const = default;
};

// The placeholders of `format`, sorted by position; a malformed or unknown
// conversion is reported as kind '?'.
std::vector<Placeholder> placeholders(std::string_view format);

}  // namespace tarnwick
