#pragma once
// Writes a whole file so readers see the old or the new content, never a
// part: a temporary file beside the target (0600, O_EXCL, no link followed),
// fsync, then rename over the target.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "TarnwickBase/Result.h"

namespace tarnwick::base {

// Without `replace` an existing target is left alone and the error is EEXIST.
Result<void> writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, bool replace = true);
Result<void> writeFileAtomically(const std::string& path, std::string_view text, bool replace = true);

}  // namespace tarnwick::base
