/*
 * Reads the process environment into a map, repairs it and turns it back into NAME=value strings
 * for a new shell. shellEnvironment does no repair itself but copies the environment as it stands,
 * so repairProcessEnvironment has to run first.
 */
#include "Tarnwick/Core/Launch/LaunchEnvironment.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace tarnwick {

namespace {

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    // The path must be absolute, so a bare "zsh" fails. Folders can pass the X_OK test too, hence
    // the check for a regular file.
    return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

EnvironmentMap repairedEnvironment(EnvironmentMap env, const std::string& home) {
    if (auto it = env.find("TARNWICK_USER_ZDOTDIR"); it != env.end()) {
        const std::string user = it->second;
        if (user.empty() || user == home)
            env.erase("ZDOTDIR");
        else
            env["ZDOTDIR"] = user;
    }
    // Has to follow the ZDOTDIR step, because the variable read there is itself one of the
    // markers.
    for (const char* name : paneMarkerVariables) env.erase(name);
    return env;
}

void repairProcessEnvironment() {
    const EnvironmentMap before = processEnvironment();
    // Compares two copies, since setenv and unsetenv may change the array behind `environ`.
    const EnvironmentMap after = repairedEnvironment(before, homeFolder());
    for (const auto& [name, value] : before)
        if (!after.contains(name)) ::unsetenv(name.c_str());
    for (const auto& [name, value] : after) {
        auto it = before.find(name);
        if (it == before.end() || it->second != value) ::setenv(name.c_str(), value.c_str(), 1);
    }
}

EnvironmentMap processEnvironment() {
    EnvironmentMap env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        const auto eq = entry.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        // Split at the first '=', so "A=b=c" gives A the value "b=c". If a name occurs twice,
        // emplace keeps the first.
        env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return env;
}

std::vector<std::string> environmentList(const EnvironmentMap& env) {
    std::vector<std::string> list;
    list.reserve(env.size());
    for (const auto& [name, value] : env) list.push_back(name + "=" + value);
    return list;
}

std::vector<std::string> shellEnvironment() {
    EnvironmentMap env = processEnvironment();
    env["TERM"] = "xterm-256color";
    env["COLORTERM"] = "truecolor";
    return environmentList(env);
}

std::string userShell() {
    if (const char* shell = std::getenv("SHELL"); shell && isExecutableFile(shell)) return shell;
    // Reached when SHELL is unset or fails the check.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_shell && isExecutableFile(pw->pw_shell))
        return pw->pw_shell;
    return "/bin/sh";
}

}  // namespace tarnwick
