#pragma once
// What the agent tree reads about Codex threads outside the state database:
// thread ids in rollout file names, consult probe rows, the state of a
// rollout's current turn, and sub-thread rows as sub-agent cards. Qt-free.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Tarnwick/Core/AgentActivity/AgentTreeRecords.h"

namespace tarnwick {

struct CodexThreads {
    // The turn state is read from this much of a rollout's end.
    static constexpr std::uint64_t turnStateWindow = 4'194'304;

    // The 36-character thread id at the end of a rollout file name
    // ("rollout-…-<8-4-4-4-12 hex>.jsonl" under a "/.codex/sessions/" folder).
    static std::optional<std::string> codexThreadId(std::string_view fromRolloutPath);

    struct McpProbeRow {
        std::string id{};
        std::string rollout{};
        double recency = 0;
        bool operator==(const McpProbeRow&) const = default;
    };
    static std::optional<McpProbeRow> parseMcpProbeRow(std::string_view line);

    static AgentTreeRecords::CodexTurnState codexRolloutTurnState(std::string_view jsonl);
    // The last 4 MiB of the file; a cut first line is dropped before
    // decoding, so a tail that starts inside a character still has its turn.
    static AgentTreeRecords::CodexTurnState codexRolloutTurnStateOfFile(const std::string& rolloutPath);

    // The main card's log rows of a rollout: prompts, replies, finished
    // turns and tool calls from its last 128 KiB, at most maxRows (the last
    // ones, keeping their numbers). A line that is not UTF-8 costs only itself.
    static std::vector<AgentTreeRecords::LogRow> readCodexLogTail(const std::string& rollout, std::size_t maxRows);
    static std::vector<AgentTreeRecords::LogRow> codexLogRows(std::string_view window, bool cut, std::size_t maxRows);

    // One sub-thread row (statement 4's object) as a sub-agent card, or
    // nothing without a text "id" and "rollout". An open thread runs while its
    // rollout's current turn is active.
    static std::optional<AgentTreeRecords::Subagent> codexChildSubagent(const nlohmann::json& row);
};

}  // namespace tarnwick
