#pragma once
// The tool's end of the hook socket: find it, connect, write one line.

#include <chrono>
#include <string>
#include <string_view>

#include "Ansiloom/UniqueFd.h"

namespace tarnwick::hook {

// The receiver gives a line 2 s as well; a stalled application must not hold
// the agent's hook longer than that, neither in connect (full backlog) nor in
// the write.
constexpr std::chrono::seconds sendTimeout{2};

// TARNWICK_SOCKET when set and not empty, else "hook.sock" in the
// application's folder ($XDG_DATA_HOME/tarnwick or ~/.local/share/tarnwick).
std::string socketPath();

// Connects to `path` and writes `line`; an invalid descriptor when the socket
// cannot be made or reached. A failed or short write is not reported: the
// event is lost either way and the agent must not wait.
ansiloom::UniqueFd sendLine(std::string_view line, const std::string& path);

}  // namespace tarnwick::hook
