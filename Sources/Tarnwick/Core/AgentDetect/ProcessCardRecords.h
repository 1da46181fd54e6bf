#pragma once
// The records the process scan produces and consumes are the activity
// model's own (process cards, orphan entries, tool shells, the pieces of the
// detached process search), named here for the scan's code.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/AgentActivity/AgentTreeRecords.h"
#include "Tarnwick/Core/AgentDetect/ProcessClassification.h"
#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"

namespace tarnwick {

using ChildProc = AgentTreeRecords::ChildProc;
using OrphanProc = AgentTreeRecords::OrphanProc;
using ToolShell = AgentTreeRecords::ToolShell;
using DetachedPick = AgentTreeRecords::DetachedPick;
using PaneLink = AgentTreeRecords::PaneLink;
using SubordinatePane = AgentTreeRecords::SubordinatePane;

// Card key to parent key ("proc-…" or "sub-…"); a card without link is a root.
struct ProcessTree {
    std::map<std::string, std::string> parent{};
    std::vector<std::vector<ChildProc>> descendantColumns(const std::vector<ChildProc>& procs,
                                                          const std::vector<std::string>& rootKeys) const;
};

}  // namespace tarnwick
