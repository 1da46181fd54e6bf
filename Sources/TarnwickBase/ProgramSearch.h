#pragma once
// TARNWICK_PATH_ONLY=1 makes the searches for programs (the agents above
// all) use this process's PATH alone: no install folders, no login shell.
// For tests, whose PATH must decide which agents exist whatever the machine
// has installed.

#include <cstdlib>
#include <string_view>

namespace tarnwick::base {

inline bool searchPathOnly() {
    const char* v = std::getenv("TARNWICK_PATH_ONLY");
    return v && std::string_view(v) == "1";
}

}  // namespace tarnwick::base
