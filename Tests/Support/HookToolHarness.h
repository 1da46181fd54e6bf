#pragma once
// Runs the real tarnwick-hook binary and describes what the application must
// receive for each recorded payload. Shared by the tool's tests and the hook
// server's end-to-end tests.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickHookProto/HookEvent.h"

namespace tarnwick::test {

std::string hookFixture(std::string_view name);  // Tests/fixtures/hooks/<name>

struct ToolInvocation {
    std::vector<std::string> args = {};  // after the program name
    // Standard input; nullopt keeps a pipe open that is never written, so a
    // tool that reads it would hang.
    std::optional<std::string> stdinText = std::string();
    std::map<std::string, std::string> env = {};  // besides PATH and HOME
};

struct ToolResult {
    pid_t pid = -1;
    int exitStatus = -1;  // -1 when it did not exit normally
    bool timedOut = false;
    std::string out, err;
};

// Starts the tool; finish it with waitTool. Several may run at once.
struct RunningTool;
RunningTool* startTool(const ToolInvocation& invocation);
ToolResult waitTool(RunningTool* tool);
ToolResult runTool(const ToolInvocation& invocation);

// A recorded payload and the event the application must decode from it.
struct ToolCase {
    std::string_view name;
    std::vector<std::string> args = {};
    std::string_view fixture;
    bool asNotifyArgument = false;  // the fixture is the last argument, not stdin
    std::map<std::string, std::string> env = {};
    std::string event, agent, sessionId;
    std::optional<std::string> cwd = {};  // nullopt: the tool's own directory
    std::string data;                // JSON object
};
const std::vector<ToolCase>& sendingCases();
ToolInvocation invocationFor(const ToolCase& c, const std::string& socketPath);
// Compares every field; process facts against this test process (the tool's
// parent).
void expectEventMatches(const ToolCase& c, const HookEvent& event);

}  // namespace tarnwick::test
