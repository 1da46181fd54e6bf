#pragma once
// The error value of a failed system call on a path.

#include <cstring>
#include <string>

#include "TarnwickBase/Result.h"

namespace tarnwick::base {

inline Error errnoError(int code, const std::string& what, const std::string& path) {
    return Error{code, what + " " + path + ": " + std::strerror(code)};
}

}  // namespace tarnwick::base
