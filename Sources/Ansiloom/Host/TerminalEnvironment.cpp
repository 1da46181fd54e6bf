/*
 * Builds a list of NAME=value strings from fixed entries and a few variables inherited from this
 * process.
 */
#include "Ansiloom/Host/TerminalEnvironment.h"

#include <cstdlib>

namespace ansiloom {

std::vector<std::string> terminalEnvironment(std::string_view termName, bool trueColor) {
    std::vector<std::string> env;
    env.push_back("TERM=" + std::string(termName.empty() ? "xterm-256color" : termName));
    if (trueColor) env.emplace_back("COLORTERM=truecolor");
    env.emplace_back("LANG=en_US.UTF-8");
    for (const char* name : {"LOGNAME", "USER", "DISPLAY", "LC_TYPE", "HOME"}) {
        // An unset name gives null and is skipped; one set to nothing still adds "USER=".
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    return env;
}

}  // namespace ansiloom
