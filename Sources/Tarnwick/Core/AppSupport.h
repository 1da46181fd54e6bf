#pragma once
// The application's own folder for sockets and state: $XDG_DATA_HOME/tarnwick,
// else ~/.local/share/tarnwick. Nothing is created here.

#include <string>

namespace tarnwick {

std::string appSupportFolder();

}  // namespace tarnwick
