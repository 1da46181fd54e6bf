#pragma once
// Where the claude program is, for code that also sees the window layer's
// ClaudeAccountLogin (the sign-in tabs), which shares the class name of the
// program search in AgentPrograms.h.

#include <optional>
#include <string>

namespace tarnwick {

// ClaudeAccountLogin::claudeExecutable of AgentPrograms.h.
std::optional<std::string> claudeProgramPath();

}  // namespace tarnwick
