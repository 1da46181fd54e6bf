#pragma once
// The client's command line turned into what it does: a request for the
// application, a listing printed locally, or a usage error.

#include <optional>
#include <string>
#include <vector>

#include "TarnwickCLIProto/CLIRecords.h"

namespace tarnwick::cli {

struct Invocation {
    enum class Kind { request, localText, usage };
    Kind kind = Kind::usage;
    bool json = false;                  // print the answer line as it came
    cliproto::CLIRequest request;       // kind request
    std::string text;                   // localText: what to print; usage: the complaint
};

struct Environment {
    std::optional<std::string> paneToken;      // TARNWICK_PANE_TOKEN
    std::optional<std::string> codexThreadId;  // CODEX_THREAD_ID
};

Invocation parseArguments(const std::vector<std::string>& args, const Environment& env);

// The short usage of every command.
std::string usageText();
// How an agent drives panes and the browser with this tool.
std::string skillText();

}  // namespace tarnwick::cli
