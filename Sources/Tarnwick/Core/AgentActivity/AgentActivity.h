#pragma once
// Everything the agent tree reads from the agents' own files, gathered in one
// base: the tree model derives from it, so the records and readers read as
// AgentTreeModel::Subagent, AgentTreeModel::classifySubagentTail and so on.

#include "Tarnwick/Core/AgentActivity/AgentTreeRecords.h"
#include "Tarnwick/Core/AgentActivity/ClaudeTranscripts.h"
#include "Tarnwick/Core/AgentActivity/CodexThreads.h"
#include "Tarnwick/Core/AgentActivity/CodexToolCode.h"
#include "Tarnwick/Core/AgentActivity/GeminiChats.h"
#include "Tarnwick/Core/AgentActivity/LogTail.h"
#include "Tarnwick/Core/AgentActivity/ProcessTitles.h"
#include "Tarnwick/Core/AgentActivity/SessionMessages.h"
#include "Tarnwick/Core/AgentActivity/SubagentFiles.h"
#include "Tarnwick/Core/AgentActivity/TeamTasks.h"

namespace tarnwick {

struct AgentActivity : AgentTreeRecords,
                       TeamTasks,
                       SubagentFiles,
                       CodexThreads,
                       ProcessTitles,
                       CodexToolCode,
                       SessionMessages,
                       LogTail,
                       GeminiChats,
                       ClaudeTranscripts {};

}  // namespace tarnwick
