#pragma once
// Where kept sessions live and how they are named. Nothing here creates,
// checks or removes a file; see PrivateSocket.h for that.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::keeperproto {

// The isolated folder of a second application instance under end-to-end
// tests: TARNWICK_E2E_KEEPER_DIR when TARNWICK_E2E_SECOND is "1" and the
// value is a path below /tmp/ without ".." parts. Read afresh on every call.
std::optional<std::string> isolatedTestRoot();

// "<test root>/s" or "<application data folder>/keeper/s".
std::string sessionsDir();
// "<test root>/bin" or "<application data folder>/keeper/bin".
std::string binDir();

// 16 lower-case hex digits from the system's secure random source.
std::string newSessionID();
// The id made of two 32-bit words ("%08x%08x").
std::string sessionIDFromWords(std::uint32_t high, std::uint32_t low);
// True for exactly 16 lower-case hex digits: an id that is safe in a path.
bool isValidSessionID(std::string_view id);

// "<sessionsDir>/<id>.sock", ".json" and ".log".
std::string socketPath(std::string_view id);
std::string metaPath(std::string_view id);
std::string logPath(std::string_view id);

}  // namespace tarnwick::keeperproto
