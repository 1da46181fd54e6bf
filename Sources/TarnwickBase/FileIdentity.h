#pragma once
// A daemon reached through files at known paths (a socket, a record) tells
// its own files from files put there later, and a file certainly gone from
// one that could not be read for a moment (a network folder, say): only the
// first ends anything.

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace tarnwick::base {

struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` itself (a link is not followed).
std::optional<FileIdentity> fileIdentity(const std::string& path);

// `st` is the socket bound as `bound`; one whose identity could not be read
// when bound counts as that socket.
bool isBoundSocket(const struct stat& st, const std::optional<FileIdentity>& bound);

// The socket bound as `bound` is certainly no longer at `path`.
bool boundSocketGone(const std::string& path, const std::optional<FileIdentity>& bound);
// No regular file is certainly at `path` any more.
bool regularFileGone(const std::string& path);

}  // namespace tarnwick::base
