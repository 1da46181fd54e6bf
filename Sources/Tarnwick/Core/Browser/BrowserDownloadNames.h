#pragma once
// Names for the files a browser pane downloads: a safe last component that
// fits the file system's name limit, and the first free "name (n).ext" in
// the folder, skipping names other running downloads hold.

#include <functional>
#include <set>
#include <string>

namespace tarnwick::browserdownload {

inline constexpr std::size_t maxNameBytes = 200;
inline constexpr std::size_t keptCharacters = 120;

// Control characters gone, "/" and "\" made "_", hidden or empty names
// made "download", long names cut at whole characters.
std::string sanitizedName(const std::string& suggested);
// `occupied` answers whether a path is taken (an item exists there).
std::string uniquePath(const std::string& folder, const std::string& name, const std::set<std::string>& reserved,
                       const std::function<bool(const std::string&)>& occupied);

}  // namespace tarnwick::browserdownload
