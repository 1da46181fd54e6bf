#pragma once
// The states of the escape-sequence parser. The raw values are persisted in
// terminal checkpoints, so they never change.

#include <cstdint>
#include <optional>
#include <string_view>

namespace ansiloom {

enum class ParserState : std::uint8_t {
    ground = 0,
    escape = 1,
    escapeIntermediate = 2,
    csiEntry = 3,
    csiParam = 4,
    csiIntermediate = 5,
    csiIgnore = 6,
    sosPmApcString = 7,
    oscString = 8,
    apcString = 9,
    dcsEntry = 10,
    dcsParam = 11,
    dcsIgnore = 12,
    dcsIntermediate = 13,
    dcsPassthrough = 14,
};

inline constexpr std::size_t parserStateCount = 15;

// Accepts 0 to 14 only (a checkpoint is outside input).
constexpr std::optional<ParserState> parserStateFromRaw(std::uint8_t raw) {
    if (raw >= parserStateCount) return std::nullopt;
    return static_cast<ParserState>(raw);
}

// The case name, for logs and traces.
constexpr std::string_view parserStateName(ParserState s) {
    constexpr std::string_view names[parserStateCount] = {
        "ground",     "escape",         "escapeIntermediate", "csiEntry",  "csiParam",
        "csiIntermediate", "csiIgnore", "sosPmApcString",     "oscString", "apcString",
        "dcsEntry",   "dcsParam",       "dcsIgnore",          "dcsIntermediate", "dcsPassthrough",
    };
    auto raw = static_cast<std::size_t>(s);
    return raw < parserStateCount ? names[raw] : std::string_view("invalid");
}

}  // namespace ansiloom
