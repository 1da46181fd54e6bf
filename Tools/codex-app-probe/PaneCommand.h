#pragma once
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// `pane ID [--path LIST] [--relay PATH] [--retarget-home DIR] -- COMMAND…`;
// the command's exit status, 1 when the pane cannot be prepared, nothing on
// a usage error.
std::optional<int> paneCommand(const std::vector<std::string>& args);

}  // namespace tarnwick
