#pragma once
// Reading Codex tool calls: the code of "exec" calls (a small JavaScript-like
// program that may call MCP tools through `tools` and run shell commands
// given as `cmd` entries), plain MCP function calls, and their outputs.
// Pure functions on any thread; no input makes them fail, malformed code at
// worst gives fewer calls or calls with an empty prompt. Qt-free.
//
// Characters are extended grapheme clusters: the mask has as many of them as
// the code, so an offset found in the mask addresses the same character in
// the code.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Tarnwick/Core/AgentActivity/AgentTreeRecords.h"

namespace tarnwick {

struct CodexToolCode {
    // Comments and the contents of string literals become blanks (line feeds
    // stay); a literal that is exactly a Claude tool name stays visible.
    static std::string jsCodeMask(std::string_view code);
    // The text from `from` (a character index just after an opening bracket)
    // to the bracket that closes it, or to the end.
    static std::string balancedArgument(std::string_view text, std::size_t from);
    // The object literal a plain identifier argument was declared with, when
    // that declaration is the only one and the object is never touched
    // again; else the argument unchanged.
    static std::string codexLiteralArgument(std::string_view argument, std::string_view preceding);
    static std::vector<AgentTreeRecords::CodexClaudeCall> codexClaudeCalls(std::string_view execInput);
    static std::vector<std::string> codexExecCommands(std::string_view execInput);
    static std::optional<AgentTreeRecords::CodexClaudeCall> codexClaudeCall(std::string_view functionName,
                                                          const std::optional<std::string>& arguments);
    static std::optional<std::string> codexOutputText(const nlohmann::json* output);
    static std::optional<std::string> codexRunningCellID(std::string_view output);

    struct ClaudeReply {
        std::optional<std::string> content{};
        std::optional<std::string> sessionId{};
        bool operator==(const ClaudeReply&) const = default;
    };
    static ClaudeReply codexClaudeReply(std::string_view output);
};

}  // namespace tarnwick
