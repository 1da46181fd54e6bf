#pragma once
// Pieces both modes of the tree view tool share.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tarnwick::treeview {

// The last line of the file that reads as a JSON object (a watch log), or
// the whole file when it is one.
std::optional<nlohmann::json> readState(const std::string& path);
// Runs the event loop for at least `ms`.
void settle(int ms = 0);

}  // namespace tarnwick::treeview
