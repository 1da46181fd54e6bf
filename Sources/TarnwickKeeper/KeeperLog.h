#pragma once
// The keeper's log: one line per event, "[<UTC time>] message", written to
// standard error, which start-up points at the session's ".log" file.

#include <ctime>
#include <string>
#include <string_view>

namespace tarnwick::keeper {

// "2024-05-06T07:08:09Z".
std::string iso8601(std::time_t when);

void klog(std::string_view message);

}  // namespace tarnwick::keeper
