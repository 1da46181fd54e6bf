#pragma once
// Sub-agent metadata, transcripts and workflow journals beside a Claude
// session's transcript: which metadata files exist, what a transcript's tail
// says about its agent, and which workflow agents have finished. Stateless;
// bad input gives an empty or neutral result. Qt-free.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/AgentActivity/AgentTreeRecords.h"

namespace tarnwick {

struct SubagentFiles {
    struct MetaEntry {
        std::string dir{};                      // folder holding the metadata file
        std::string meta{};                     // its name, "<base>.meta.json"
        std::optional<std::string> workflow{};  // workflow folder name; absent for a direct sub-agent
        bool operator==(const MetaEntry&) const = default;
    };

    // Direct sub-agents first (by name), then each "wf_" workflow's agents,
    // workflow by workflow in name order. `items` are the names listed in
    // `subDir`; the workflow folders are listed here.
    static std::vector<MetaEntry> subagentMetaEntries(const std::string& subDir,
                                                      const std::vector<std::string>& items);

    static AgentTreeRecords::SubagentTailShape classifySubagentTail(std::string_view tail);
    static std::optional<std::string> transcriptTailModelID(std::string_view tail);
    // The family word of the tail's model id ("claude-opus-4-6" gives "opus").
    static std::optional<std::string> subagentTailModel(std::string_view tail);
    static std::optional<std::string> familyModelName(std::string_view modelId);
    static std::set<std::string> workflowFinishedIds(std::string_view journal);

    // File forms used by the sub-agent scan: the tail window of a transcript
    // (unknown and no model when it cannot be read), and a journal read whole
    // below its size limit (empty when missing, too large or unreadable).
    struct TailReading {
        AgentTreeRecords::SubagentTailShape shape = AgentTreeRecords::SubagentTailShape::unknown;
        std::optional<std::string> model{};
    };
    static std::optional<TailReading> readTranscriptTail(const std::string& path);
    static std::set<std::string> readWorkflowFinishedIds(const std::string& workflowDir);

    // A sub-agent's id without a leading "agent-".
    static std::string shortId(std::string_view id);
    static std::string_view tailShapeName(AgentTreeRecords::SubagentTailShape shape);
};

}  // namespace tarnwick
