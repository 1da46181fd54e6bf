#pragma once
// Readers of the user's shell histories: zsh (plain and extended form,
// metafied bytes), fish, atuin's database and bash. Each reads a bounded
// tail of another tool's file; anything unreadable yields nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// Histories are read from their end: the newest commands are the ones worth
// keeping, and a history of years must not be read whole at every start.
inline constexpr std::int64_t maxShellHistoryBytes = 8 * 1024 * 1024;

std::vector<std::string> readZshHistory(const std::string& path, std::int64_t maxBytes = maxShellHistoryBytes);
std::vector<std::string> readFishHistory(const std::string& path, std::int64_t maxBytes = maxShellHistoryBytes);
std::vector<std::string> readBashHistory(const std::string& path, std::int64_t maxBytes = maxShellHistoryBytes);
// Newest first, at most `limit`, deleted rows left out. Read-only, with a
// busy timeout, so a database atuin is writing does not block the caller.
std::vector<std::string> readAtuinHistory(const std::string& path, int limit);

// The last `maxBytes` of a regular file, starting after the first line feed
// when the file was cut (so no partial line leads). Nothing when the path is
// not a regular file or cannot be read.
std::optional<std::string> readFileTail(const std::string& path, std::int64_t maxBytes);

// Splits at "\n", dropping empty pieces.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace tarnwick
