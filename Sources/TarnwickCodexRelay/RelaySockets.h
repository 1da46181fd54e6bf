#pragma once
// The relay's local sockets: a private lane folder, listeners bound under a
// narrow umask, stale sockets removed only when nothing answers on them, and
// peers of another user turned away.

#include <optional>
#include <string>

namespace tarnwick::codexrelay {

// The folder is a real directory (no link) owned by this user with mode 0700.
bool isPrivateLane(const std::string& dir);
// Unlinks a socket file at `path` only when connecting to it is refused (no
// listener); a live socket or any other kind of file stays.
void removeStaleSocket(const std::string& path);
// A listening socket (backlog 4, mode 0600) or -1.
int listenUnix(const std::string& path);
// A connected socket or -1.
int connectUnix(const std::string& path);
bool peerIsSameUser(int fd);
// The working folder of the process at the other end, or nothing when it
// cannot be read (the process gone, its folder deleted).
std::optional<std::string> peerFolder(int fd);
// The peer closed its end (or the connection failed); never waits.
bool peerHungUp(int fd);
// Writes everything, retrying on EINTR, never raising SIGPIPE.
bool writeAll(int fd, const char* data, std::size_t size);

}  // namespace tarnwick::codexrelay
