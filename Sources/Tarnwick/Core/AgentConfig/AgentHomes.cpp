/*
 * Works out where the agents keep their configuration: defaults below the home folder first, then
 * an override for each variable that is set and not empty.
 */
#include "Tarnwick/Core/AgentConfig/AgentHomes.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace tarnwick {

std::string expandTilde(const std::string& path, const std::string& home) {
    if (path == "~") return home;
    // substr(1) keeps the slash: with home "/home/u", "~/x" becomes "/home/u/x", while "~name/x"
    // matches neither test and comes back unchanged.
    if (path.rfind("~/", 0) == 0) return home + path.substr(1);
    return path;
}

AgentHomes AgentHomes::underHome(const std::string& home) {
    return AgentHomes{.home = home, .claudeConfigDir = home + "/.claude", .codexHome = home + "/.codex"};
}

AgentHomes AgentHomes::fromEnvironment() {
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) home = h;
    else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    else home = "/";
    AgentHomes homes = underHome(home);
    if (const char* v = std::getenv("CLAUDE_CONFIG_DIR"); v && *v) homes.claudeConfigDir = expandTilde(v, home);
    if (const char* v = std::getenv("CODEX_HOME"); v && *v) homes.codexHome = expandTilde(v, home);
    return homes;
}

}  // namespace tarnwick
