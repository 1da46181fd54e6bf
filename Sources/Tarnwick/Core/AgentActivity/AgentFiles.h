#pragma once
// Bounded reads of other tools' files, and listings in a stable order. Every
// failure is an empty result: the agent readers never report errors. Qt-free.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/AgentActivity/AgentTreeRecords.h"

namespace tarnwick::agentfiles {

// Configuration, metadata and task files are small: anything at or above this
// is not one of them and is skipped as if absent.
constexpr std::uint64_t kSmallFileLimit = 65'536;
// The window of a transcript's end that the tail readers look at.
constexpr std::uint64_t kTailWindow = 131'072;
// Workflow journals are read whole, but only below this.
constexpr std::uint64_t kJournalLimit = 4'194'304;

// The whole file when it is a regular file smaller than `limit` bytes (also
// when it grows while being read: then nothing); a pipe is never waited on.
std::optional<std::string> readFileBelow(const std::string& path, std::uint64_t limit);

struct Tail {
    std::string bytes{};
    std::uint64_t fileSize = 0;  // size when the read began
};
// The last `window` bytes (the whole file when smaller); nullopt when it is
// not a regular file or cannot be opened or read.
std::optional<Tail> readTail(const std::string& path, std::uint64_t window);

// Names in a folder (not "." or ".."), sorted ascending so the readers' "first
// listed wins" rules give the same answer on every file system; nullopt when
// the folder cannot be listed.
std::optional<std::vector<std::string>> listFolder(const std::string& path);

std::optional<ActivityTime> modificationTime(const std::string& path);
bool exists(const std::string& path);
bool isDirectory(const std::string& path);

// $HOME, or the password database's home when it is unset.
std::string homeFolder();

}  // namespace tarnwick::agentfiles
