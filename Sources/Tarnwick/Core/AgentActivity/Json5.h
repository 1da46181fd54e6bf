#pragma once
// A small JSON5 decoder for the argument objects Codex writes into its exec
// code: unquoted keys, single-quoted strings, trailing commas, comments, hex
// and signed numbers, Infinity and NaN. Iterative bounds keep hostile input
// from exhausting the stack or memory. Qt-free.

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::json5 {

// Nesting deeper than this fails the decode: exec code is hand-written
// arguments, and the recursive descent must not run out of stack.
constexpr std::size_t kMaxDepth = 128;
// Argument texts larger than this are not decoded at all.
constexpr std::size_t kMaxBytes = 1 << 20;

// One JSON5 value filling the whole text (white space and comments aside);
// nullopt on any error.
std::optional<nlohmann::json> decode(std::string_view text);

}  // namespace tarnwick::json5
