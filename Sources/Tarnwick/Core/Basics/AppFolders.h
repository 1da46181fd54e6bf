#pragma once
// The application's per-user folders. The data folder follows
// base::appDataFolder(); the others follow the XDG rules:
//   config   $XDG_CONFIG_HOME/tarnwick   else ~/.config/tarnwick
//   state    $XDG_STATE_HOME/tarnwick    else ~/.local/state/tarnwick (logs)
//   runtime  $XDG_RUNTIME_DIR/tarnwick   else /tmp/tarnwick-<uid> (sockets, locks)
// A relative XDG value is ignored, as the XDG rules ask.

#include <string>

#include "TarnwickBase/Result.h"

namespace tarnwick {

enum class AppFolder { data, config, state, runtime };

// The folder's path; nothing is created or checked.
std::string appFolderPath(AppFolder folder);

// Creates the folder (and missing parents, 0700) and checks that it is
// private: a real directory, not a symbolic link, owned by us, mode 0700.
// A folder we own with a looser mode is tightened; anything else is refused,
// because a planted folder or link would let another user read or redirect
// what we write there.
tarnwick::base::Result<std::string> ensurePrivateFolder(const std::string& path);
tarnwick::base::Result<std::string> ensureAppFolder(AppFolder folder);

}  // namespace tarnwick
