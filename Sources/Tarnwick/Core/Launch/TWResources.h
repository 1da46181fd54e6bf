#pragma once
// The application's resource folder (icons, pages, packaged files):
// <prefix>/share/tarnwick beside an installed program, else the source
// tree's resources for a program run from the build tree. Missing resources
// are not fatal: callers get nothing, it is logged, and what needs them is
// left out.

#include <optional>
#include <string>

namespace tarnwick {

class TWResources {
public:
    TWResources() = delete;
    // Found once (needs the application object for its folder).
    static std::optional<std::string> bundle();
    // The path of a resource file in it, when the file is there.
    static std::optional<std::string> file(const std::string& name);
};

}  // namespace tarnwick
