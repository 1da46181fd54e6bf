#pragma once
// The session meta file ("<id>.json" in the sessions folder).

#include <string>

#include "TarnwickBase/Result.h"
#include "TarnwickKeeperProto/KeeperMessages.h"

namespace tarnwick::keeperproto {

// A meta file is a few hundred bytes; anything much larger is not one, and
// reading it whole must stay cheap.
inline constexpr std::size_t maxMetaFileBytes = 64 * 1024;

// Writes the file atomically (temporary file in the same folder, fsync,
// rename) with mode 0600, so a reader never sees half a record.
tarnwick::base::Result<void> writeMetaFile(const std::string& path, const Meta& meta);

// Reads and decodes the file; does not check `v` (the caller's rule).
tarnwick::base::Result<Meta> readMetaFile(const std::string& path);

}  // namespace tarnwick::keeperproto
