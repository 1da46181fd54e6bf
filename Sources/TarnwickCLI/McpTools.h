#pragma once
// The client's commands as MCP tools: one tool per command, its arguments
// described by a JSON Schema drawn from the command's options, a call turned
// back into the command line parseArguments takes, and an answer of the
// application turned into a tool result.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TarnwickBase/Result.h"
#include "TarnwickCLIProto/CLIRecords.h"

namespace tarnwick::cli {

// A screenshot file larger than this is not inlined: no page the browser
// shows comes near it, and the result must fit one message line.
inline constexpr std::size_t maxScreenshotBytes = 16u << 20;

// The "tools" array of tools/list.
nlohmann::json mcpToolList();

// The command line of a tools/call: the tool's words, then its arguments as
// options. Fails for an unknown tool or arguments of the wrong name or type;
// the error's detail says which.
base::Result<std::vector<std::string>> mcpCommandLine(const std::string& tool, const nlohmann::json& arguments);

// The result of a call the application answered: its text as the command
// prints it, the screenshot as an image block, isError for a refusal.
nlohmann::json mcpToolResult(const cliproto::CLIRequest& request, const cliproto::CLIResponse& response);
// A result that failed before any answer, or text of a local command.
nlohmann::json mcpTextResult(const std::string& text, bool isError);

}  // namespace tarnwick::cli
