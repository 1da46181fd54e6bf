#include "Tarnwick/Core/AppSupport.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace tarnwick {

namespace {
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}
}  // namespace

std::string appSupportFolder() {
    // A relative XDG_DATA_HOME is invalid and must be ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return std::string(xdg) + "/tarnwick";
    return homeFolder() + "/.local/share/tarnwick";
}

}  // namespace tarnwick
