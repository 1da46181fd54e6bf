#pragma once
// The JSON form of saved tabs and layouts. A layout is an object with exactly
// one of "pane" and "split"; optional keys are written only when present and
// read when present (null counts as absent); a present key of the wrong type
// fails the record. Decoding is bounded: a snapshot is at most `maxBytes`
// and a layout nests at most `maxDepth` levels, so a hostile file costs an
// error, never the stack.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Panes/SavedTabs.h"

namespace tarnwick::panes {

// Windows in window order, each its tabs in tab order.
using SavedWindows = std::vector<std::vector<SavedTab>>;

struct SavedLayoutLimits {
    static constexpr int maxDepth = 64;
    static constexpr std::size_t maxBytes = 4 * 1024 * 1024;
};

// The error of an object with zero or two recognised layout keys.
inline constexpr const char* layoutKeyCountError = "Invalid number of keys found, expected one.";

nlohmann::json toJSON(const SavedLayout& layout);
nlohmann::json toJSON(const SavedTab& tab);
nlohmann::json toJSON(const SavedWindows& windows);

// Each sets `error` (when given) and answers none on failure.
std::optional<SavedLayout> layoutFromJSON(const nlohmann::json& j, std::string* error = nullptr);
std::optional<SavedTab> tabFromJSON(const nlohmann::json& j, std::string* error = nullptr);
// Strict: any bad tab fails the whole list.
std::optional<SavedWindows> windowsFromJSON(const nlohmann::json& j, std::string* error = nullptr);
// Lenient: a tab that fails to decode is none; only the outer arrays must hold.
std::optional<std::vector<std::vector<std::optional<SavedTab>>>> lenientWindowsFromJSON(const nlohmann::json& j);

// Parses at most `maxBytes`; none for anything larger or not JSON.
std::optional<nlohmann::json> parseSnapshot(std::string_view text, std::string* error = nullptr);
// Compact text, or none when the result would pass `maxBytes`.
std::optional<std::string> encodeSnapshot(const SavedWindows& windows);

}  // namespace tarnwick::panes
