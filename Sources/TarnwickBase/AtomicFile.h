#pragma once
// Writes a whole file so readers see the old or the new content, never a
// part: a temporary file beside the target (0600, O_EXCL, no link followed),
// fsync, then rename over the target. A folder, a named pipe, a device or a
// socket at the target, or at the end of a link there, is someone's own
// arrangement (a pipe a tool reads, a link to /dev/null that turns a file
// off): it is left alone and the write fails.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "TarnwickBase/Result.h"

namespace tarnwick::base {

// Whether a rename may put a new file at `path`: nothing is there (a dangling
// link counts as nothing), or a regular file, or a link to one. Otherwise the
// error is notRegularFileError (RegularFile.h).
Result<void> checkReplaceable(const std::string& path);

// Without `replace` an existing target is left alone and the error is EEXIST.
Result<void> writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, bool replace = true);
Result<void> writeFileAtomically(const std::string& path, std::string_view text, bool replace = true);

}  // namespace tarnwick::base
