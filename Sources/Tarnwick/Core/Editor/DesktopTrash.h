#pragma once
// Moving an entry to the desktop's Trash in the freedesktop.org layout: the
// user's Trash under the data home when the entry lives on the same
// filesystem, else the top folder's ".Trash/UID" or ".Trash-UID". A
// ".trashinfo" file is reserved first (exclusive create, unique name), then
// the entry is renamed in, so the file manager can restore it. Never copies:
// an entry that cannot be renamed into a Trash stays where it is.

#include <optional>
#include <string>

namespace tarnwick::DesktopTrash {

// The entry is `name` inside the open folder `dirfd` whose absolute path is
// `dir`; links are moved as links. Nothing on success, else the system's
// error text.
std::optional<std::string> moveToTrash(int dirfd, const std::string& dir, const std::string& name);

}  // namespace tarnwick::DesktopTrash
