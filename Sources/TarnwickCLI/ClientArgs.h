#pragma once
// The client's command line turned into what it does: a request for the
// application, a listing printed locally, the MCP server, or a usage error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickCLIProto/CLIRecords.h"

namespace tarnwick::cli {

struct Invocation {
    enum class Kind { request, localText, usage, mcp };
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

enum class OptionKind { text, number, flag };

// What a value must be beyond its kind; both front ends refuse the rest.
struct ValueRule {
    std::vector<std::string> choices{};                // text: one of these
    std::optional<std::int64_t> minimum{}, maximum{};  // number: within these
    bool folder = false;                               // text: an absolute path of an existing folder
};

// Why `value` breaks the rule ("must be one of right, down"), or nothing.
std::optional<std::string> ruleComplaint(const ValueRule& rule, const std::string& value);
std::optional<std::string> ruleComplaint(const ValueRule& rule, std::int64_t value);

struct OptionInfo {
    std::string flag{};  // "--timeout-ms"
    OptionKind kind = OptionKind::text;
    bool required = false;
    std::string about{};
    ValueRule rule{};
};

// A command as parseArguments takes it, for front ends that offer the same
// commands in another form.
struct CommandInfo {
    std::string words{};  // "list", "browser open"
    std::string about{};
    std::vector<OptionInfo> options{};
    std::string commandLineAbout{};    // the words after "--"; empty when the command takes none
    std::vector<std::string> anyOf{};  // flags of which at least one must be given
};

// Every command that asks the application or lists locally, in usage order
// (not skill, help, mcp or --version).
const std::vector<CommandInfo>& commands();

// The short usage of every command.
std::string usageText();
// How an agent drives panes and the browser with this tool.
std::string skillText();
// The build's version.
std::string_view toolVersion();

}  // namespace tarnwick::cli
