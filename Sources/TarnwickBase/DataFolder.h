#pragma once
// Where the application keeps its files: the one rule every program shares
// (the application, the keeper and the hook tool must agree on it, or they
// miss each other's sockets). Nothing here creates or checks a file; every
// call reads the environment afresh.

#include <string>

namespace tarnwick::base {

// $HOME when set and not empty, else the password database's entry, else "/".
std::string homeFolder();

// The user's data folder that stands in for Application Support:
// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share (home
// from the password database when HOME is unset or empty). Trailing slashes
// are dropped, so a home of "/" gives "/.local/share", never "//.local/share".
std::string dataHome();

// dataHome() + "/tarnwick": our own folder inside it.
std::string appDataFolder();

// True when this process belongs to a second application instance under
// end-to-end tests (TARNWICK_E2E_SECOND is exactly "1").
bool isSecondTestInstance();

// TARNWICK_SOCKET when set and not empty, else "hook.sock" in appDataFolder()
// ("hook-e2e.sock" for a second test instance).
std::string hookSocketPath();

}  // namespace tarnwick::base
