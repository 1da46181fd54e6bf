#pragma once
// The controlling terminal of a process as a device path ("/dev/pts/3").

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::hook {

// Reads /proc; runs /bin/ps only when /proc cannot answer.
std::optional<std::string> parentTty(pid_t pid);

// The tty_nr field of a /proc/<pid>/stat line; nothing when it is 0 (no
// terminal) or the line cannot be read.
std::optional<std::uint32_t> ttyNumberFromStat(std::string_view statLine);

// The output of `ps -o tty= -p <pid>`: "?" (Linux) or "??" (BSD) mean none.
std::optional<std::string> ttyFromPsOutput(std::string_view output);

}  // namespace tarnwick::hook
