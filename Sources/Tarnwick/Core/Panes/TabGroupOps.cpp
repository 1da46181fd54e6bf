/*
 * Turns a folder path into a group's default name, or gives the fallback when nothing is left.
 */
#include "Tarnwick/Core/Panes/TabGroupOps.h"

#include "Tarnwick/Core/Panes/PaneText.h"

namespace tarnwick::panes {

std::string defaultGroupName(const std::optional<std::string>& cwd, const std::string& fallback) {
    if (!cwd) return fallback;
    std::string_view path(*cwd);
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    // "/srv/app/" gives "app"; "/" stays whole, since cutting past its slash would empty it.
    if (slash != std::string_view::npos && path.size() > 1) path.remove_prefix(slash + 1);
    const std::string last = sanitizedTitle(std::string(path));
    return last.empty() ? fallback : last;
}

}  // namespace tarnwick::panes
