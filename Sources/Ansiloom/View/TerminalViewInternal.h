#pragma once
// Small helpers shared by the TerminalView source files; not part of the
// view's interface.

#include <chrono>
#include <cstdint>

#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom::view::detail {

inline std::uint64_t uptimeNs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Whether the program holds synchronized output (mode 2026).
inline bool synchronizedOutputActive(const Terminal& terminal) { return terminal.synchronizedOutputActive(); }

}  // namespace ansiloom::view::detail
