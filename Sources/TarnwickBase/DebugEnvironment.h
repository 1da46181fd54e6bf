#pragma once
// TARNWICK_DEBUG=1 in the environment opens the test hooks (driver socket,
// URL overrides, stall trace) and the debug log; any other value leaves them
// shut.

#include <cstdlib>
#include <string_view>

namespace tarnwick::base {

inline bool debugEnvironment() {
    const char* v = std::getenv("TARNWICK_DEBUG");
    return v && std::string_view(v) == "1";
}

}  // namespace tarnwick::base
