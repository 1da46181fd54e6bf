#pragma once
// The error value of a failed system call on a path.

#include <cstring>
#include <string>

#include "Ansiloom/Result.h"

namespace tarnwick::keeperproto {

inline ansiloom::Error errnoError(int code, const std::string& what, const std::string& path) {
    return ansiloom::Error{code, what + " " + path + ": " + std::strerror(code)};
}

}  // namespace tarnwick::keeperproto
