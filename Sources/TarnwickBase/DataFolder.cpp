#include "TarnwickBase/DataFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace tarnwick::base {

namespace {

std::string withoutTrailingSlashes(std::string path) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::string dataHome() {
    // A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        std::string path = withoutTrailingSlashes(xdg);
        return path.empty() ? "/" : path;
    }
    // "/" loses its slash here, so the join below gives "/.local/share".
    return withoutTrailingSlashes(homeFolder()) + "/.local/share";
}

std::string appDataFolder() {
    std::string home = dataHome();
    return (home == "/" ? "" : home) + "/tarnwick";
}

bool isSecondTestInstance() {
    const char* second = std::getenv("TARNWICK_E2E_SECOND");
    return second && std::string_view(second) == "1";
}

std::string hookSocketPath() {
    if (const char* s = std::getenv("TARNWICK_SOCKET"); s && *s) return s;
    return appDataFolder() + (isSecondTestInstance() ? "/hook-e2e.sock" : "/hook.sock");
}

}  // namespace tarnwick::base
