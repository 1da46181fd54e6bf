#pragma once
// The tool's end of the hook socket: connect, write one line. Where the
// socket is: tarnwick::base::hookSocketPath().

#include <chrono>
#include <string>
#include <string_view>

#include "TarnwickBase/UniqueFd.h"

namespace tarnwick::hook {

// The receiver gives a line 2 s as well; a stalled application must not hold
// the agent's hook longer than that, neither in connect (full backlog) nor in
// the write.
constexpr std::chrono::seconds sendTimeout{2};

// Connects to `path` and writes `line`; an invalid descriptor when the socket
// cannot be made or reached. A failed or short write is not reported: the
// event is lost either way and the agent must not wait.
tarnwick::base::UniqueFd sendLine(std::string_view line, const std::string& path);

}  // namespace tarnwick::hook
