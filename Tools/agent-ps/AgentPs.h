#pragma once
// agent-ps: detect PID | session PID | tree PID [--token T] [--shell PID] |
// classify -- ARGV... | jsonl FILE [--lines] | stop PID [--start-ticks N] |
// conversation PID | transcript FILE --session ID | probe claude|codex SHELLPID

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentDetect/AgentInfo.h"
#include "Tarnwick/Core/AgentDetect/ProcessCardRecords.h"

namespace agentps {

// Exit status and the JSON (or an error text) to print.
struct Outcome {
    int status = 0;
    std::string output;
};

Outcome run(const std::vector<std::string>& args);

nlohmann::ordered_json toJson(const tarnwick::ChildProc& card);
nlohmann::ordered_json toJson(const tarnwick::OrphanProc& orphan);
nlohmann::ordered_json toJson(const tarnwick::AgentInfo::ClaudeSession& session);
std::string isoTime(tarnwick::WallTime t);

}  // namespace agentps
