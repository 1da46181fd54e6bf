#pragma once
// The desktop's beep, its reason written to the debug log. Main thread.

#include <string>

namespace tarnwick {

void loggedBeep(const std::string& why);

}  // namespace tarnwick
