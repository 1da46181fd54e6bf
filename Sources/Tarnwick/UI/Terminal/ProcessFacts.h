#pragma once
// What /proc tells of a process. Any thread.

#include <sys/types.h>

#include <optional>
#include <string>

namespace tarnwick {

// The name of a process from /proc/<pid>/comm; nullopt when it is gone.
std::optional<std::string> processName(pid_t pid);
// The folder of /proc/<pid>/cwd; nullopt when the process is gone or its
// folder was deleted.
std::optional<std::string> processCwd(pid_t pid);

}  // namespace tarnwick
