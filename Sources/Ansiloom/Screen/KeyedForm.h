#pragma once
// The keyed archive shape of an enum case as terminal checkpoints store it:
// one outer key naming the case, holding a container of integer fields
// ({"ansi256": {"code": 7}}, {"doubledTop": {}}). The checkpoint codec maps
// its dictionaries onto this shape and back.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace ansiloom {

using KeyedFields = std::map<std::string, std::int64_t>;
using KeyedForm = std::map<std::string, KeyedFields>;

// Error codes of decoding a keyed form.
enum class KeyedDecodeError : int {
    typeMismatch = 1,  // not exactly one known case key, or a field out of range
    keyNotFound = 2,   // a field the case needs is missing
};

inline constexpr std::string_view keyedCaseCountMessage = "Invalid number of keys found, expected one.";

}  // namespace ansiloom
