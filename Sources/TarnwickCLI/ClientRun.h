#pragma once
// One exchange with the application: send the request line, read the answer
// line, print it and give the exit status.

#include <ostream>
#include <string>

#include "TarnwickCLI/ClientArgs.h"

namespace tarnwick::cli {

// Usage errors and an application that cannot be reached.
inline constexpr int exitUsage = 2;

// `socketPath` as from CLIProto::socketPath.
int runInvocation(const Invocation& invocation, const std::string& socketPath, std::ostream& out,
                  std::ostream& err);

// Human form of an answer: what the command gave, one item a line.
std::string describeResponse(const cliproto::CLIResponse& response);

}  // namespace tarnwick::cli
