#pragma once
// The work of ansiloom-run apart from its command line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ansiloom/BaseTypes.h"
#include "RunOptions.h"

namespace ansiloom::run {

// Exit statuses of a program that could not be started, as shells use them.
constexpr int notFoundStatus = 127;
constexpr int notExecutableStatus = 126;

// The file to execute for `name`: `name` itself when it holds a '/', else the
// first executable file of that name in the ':'-separated `searchPath` (an
// empty entry is the current folder). The error's code is the exit status.
Result<std::string> findProgram(const std::string& name, std::string_view searchPath);

// `environment` (NAME=value strings) with TERM set to `termName` and without
// COLUMNS and LINES, which would contradict the pseudo-terminal's size.
std::vector<std::string> childEnvironment(const std::vector<std::string>& environment, std::string_view termName);

// The tool's exit status for the program's wait status: its exit code, or
// 128 + N when signal N ended it.
int exitStatusFor(std::optional<std::int32_t> waitStatus);

// Runs the program to its end, forwarding `inputFd` to it when that is not a
// terminal (-1: nothing), and returns the chosen views of the final state
// with the exit status. Messages about a program that cannot start go to
// standard error.
struct RunOutcome {
    int exitStatus = 0;
    std::string views{};
    std::optional<Error> checkpointError{};  // --checkpoint-out could not be written
};
RunOutcome runProgram(const RunOptions& options, int inputFd);

}  // namespace ansiloom::run
