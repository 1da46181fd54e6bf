#pragma once
// One exchange with the application: send the request line, read the answer
// line, print it and give the exit status.

#include <ostream>
#include <string>

#include "TarnwickBase/Result.h"
#include "TarnwickBase/UniqueFd.h"
#include "TarnwickCLI/ClientArgs.h"

namespace tarnwick::cli {

// Usage errors and an application that cannot be reached.
inline constexpr int exitUsage = 2;

struct Answer {
    cliproto::CLIResponse response;
    std::string line;  // as received, line feed included
};

// A connection to the application's CLI socket (`socketPath` as from
// CLIProto::socketPath), reads bounded by the longest wait the application
// answers. The error's detail is for people: "no tarnwick application at ...".
base::Result<base::UniqueFd> connectToApplication(const std::string& socketPath);
// Sends the request on a connection and reads the one answer line. Blocks
// until the answer, the application closing or the wait bound.
base::Result<Answer> exchange(int fd, const cliproto::CLIRequest& request);

// Runs a parsed command line: prints the answer (or the failure) and gives
// the exit status.
int runInvocation(const Invocation& invocation, const std::string& socketPath, std::ostream& out,
                  std::ostream& err);

// Human form of an answer: what the command gave, one item a line.
std::string describeResponse(const cliproto::CLIResponse& response);
// "token: message" of a refused command.
std::string describeFailure(const cliproto::CLIResponse& response);
// 0 for an answer that is ok, else the status of its error token.
int exitStatus(const cliproto::CLIResponse& response);

}  // namespace tarnwick::cli
