#pragma once
// Private folders and local sockets for the keeper, the application and the
// agent command-line server: folders 0700 owned by the user, sockets 0600.

#include <cstddef>
#include <string>

#include "Ansiloom/Result.h"
#include "Ansiloom/UniqueFd.h"

namespace tarnwick::keeperproto {

// Longest socket path bound or connected: the smallest socket address among
// the systems the protocol runs on holds 103 bytes and a NUL, so a path that
// works on one works on all.
inline constexpr std::size_t maxSocketPathBytes = 103;

// Creates `path` and its missing parents (new folders 0700), then requires the
// folder itself to pass checkPrivateDir. A folder that already existed keeps
// its mode: widening or narrowing someone's existing folder is not ours to do.
ansiloom::Result<void> ensurePrivateDir(const std::string& path);

// The folder is a directory (not a symbolic link), owned by this user and not
// writable by group or others.
ansiloom::Result<void> checkPrivateDir(const std::string& path);

// A listening local stream socket (close-on-exec) bound at `path` with mode
// 0600. The folder must pass checkPrivateDir; a stale socket at the path is
// replaced, any other kind of file is refused. The error code is an errno
// (ENAMETOOLONG for a path over maxSocketPathBytes).
//
// The mode is set through umask around bind: umask is process-wide, so a
// thread creating files at that moment gets the narrow mask too (never a
// wider one).
ansiloom::Result<ansiloom::UniqueFd> bindPrivateListener(const std::string& path, int backlog);

// A blocking, close-on-exec local stream socket connected to `path`.
ansiloom::Result<ansiloom::UniqueFd> connectLocalSocket(const std::string& path);

}  // namespace tarnwick::keeperproto
