#pragma once
// Who owns the socket listening on a loopback TCP port, read from the
// kernel's socket tables (/proc/net/tcp and /proc/net/tcp6). A client that
// hands a local peer anything private checks this first: any local user can
// take a free port. Qt-free; any thread.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

namespace tarnwick::loopback {

// The owners of every listening socket in one table's text that accepts
// connections to 127.0.0.1:`port` (bound to 127.0.0.1, to any address, or
// in tcp6 to "::", "::ffff:127.0.0.1"). Malformed lines are skipped.
std::set<uid_t> listenerOwners(std::string_view table, std::uint16_t port, bool ipv6);

// Reads both tables: true when at least one listener exists and all of them
// belong to `uid`.
bool listenerOwnedBy(std::uint16_t port, uid_t uid);

}  // namespace tarnwick::loopback
