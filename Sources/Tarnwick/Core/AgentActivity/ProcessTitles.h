#pragma once
// Short titles of process cards, and whether a live shell process is the one
// a transcript's shell tool call started (so one command is not shown twice).
// Pure functions. Qt-free.

#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/AgentActivity/AgentTreeRecords.h"

namespace tarnwick {

struct ProcessTitles {
    // Titles are cut to this many characters.
    static constexpr std::size_t titleLimit = 120;
    // Only the start of a tool command is compared, and a very short one
    // would match too much.
    static constexpr std::size_t matchPrefix = 60;
    static constexpr std::size_t matchMinimum = 6;
    // A live process and a tool call further apart than this are different commands.
    static constexpr std::chrono::seconds matchWindow{15};

    static std::string mcpTitle(const std::vector<std::string>& argv);
    static std::string codexProcessTitle(const std::vector<std::string>& argv);
    static std::string toolShellTitle(const AgentTreeRecords::ToolShell& shell);
    static bool commandsMatch(std::string_view procCmd, std::string_view toolCmd);
    static bool shellMatches(const AgentTreeRecords::ChildProc& card, const AgentTreeRecords::ToolShell& shell);
};

}  // namespace tarnwick
