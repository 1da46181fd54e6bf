#pragma once
// The environment a terminal gives a child when its caller supplies none.

#include <string>
#include <string_view>
#include <vector>

namespace ansiloom {

// "TERM=<name>" ("xterm-256color" when empty), "COLORTERM=truecolor" when
// asked, "LANG=en_US.UTF-8", then LOGNAME, USER, DISPLAY, LC_TYPE and HOME
// copied from this process's environment where set.
std::vector<std::string> terminalEnvironment(std::string_view termName, bool trueColor);

}  // namespace ansiloom
