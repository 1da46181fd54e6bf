#pragma once
// The environment the application hands down to the shells it spawns. When
// the application was itself started from one of its own panes it inherited
// that pane's markers and zsh integration (ZDOTDIR pointing at our folder,
// the user's own value kept in TARNWICK_USER_ZDOTDIR); both are undone here so
// new shells start clean.

#include <map>
#include <string>
#include <vector>

namespace tarnwick {

// The pane marker variables, removed in this order.
inline constexpr const char* paneMarkerVariables[] = {
    "TARNWICK_PANE_TOKEN", "TARNWICK_CLI", "TARNWICK_BROWSER", "TARNWICK_SHELL_INTEGRATION",
    "TARNWICK_USER_ZDOTDIR",
};

using EnvironmentMap = std::map<std::string, std::string>;

// The repair as a function of an environment and the user's home folder:
// TARNWICK_USER_ZDOTDIR empty or equal to `home` unsets ZDOTDIR, any other
// value becomes ZDOTDIR, absent leaves ZDOTDIR alone; then the markers go.
EnvironmentMap repairedEnvironment(EnvironmentMap env, const std::string& home);

// Applies the repair to this process's environment (setenv/unsetenv). Call
// before any thread that reads the environment starts.
void repairProcessEnvironment();

EnvironmentMap processEnvironment();
std::vector<std::string> environmentList(const EnvironmentMap& env);

// What a terminal pane's shell gets: this process's environment with the
// terminal's own TERM and COLORTERM.
std::vector<std::string> shellEnvironment();

// The user's shell: SHELL when it names an executable file, else the shell of
// the user's passwd entry, else /bin/sh.
std::string userShell();

}  // namespace tarnwick
