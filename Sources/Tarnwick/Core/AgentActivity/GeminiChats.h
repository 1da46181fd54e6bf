#pragma once
// Gemini CLI's files as the agent tree reads them: the project registry that
// names a folder's chats, and the chat log's messages as log rows. Every
// failure is an empty result. Qt-free; the lookup lists a folder, so it runs
// off the main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/AgentActivity/AgentTreeRecords.h"

namespace tarnwick {

struct GeminiChats {
    // The registry maps folders to project names; one this large is not one
    // (it is read whole, and a runaway file must not be).
    static constexpr std::uint64_t projectsFileLimit = 1'048'576;

    // The project of the longest registry key that is `cwd` or a folder
    // above it, from "<home>/.gemini/projects.json".
    static std::optional<std::string> projectFor(const std::string& home, std::string_view cwd);
    // The same over the registry's text.
    static std::optional<std::string> projectIn(std::string_view registry, std::string_view cwd);
    // The newest ".jsonl" (by modification time, the first listed on a tie)
    // in "<home>/.gemini/tmp/<project>/chats" for the pane's folder.
    static std::optional<std::string> geminiChatPath(const std::string& home, std::string_view cwd);

    // Rows of user and model messages from the last 128 KiB, at most maxRows
    // (the last ones, keeping their numbers).
    static std::vector<AgentTreeRecords::LogRow> readGeminiLogTail(const std::string& path, std::size_t maxRows);
    static std::vector<AgentTreeRecords::LogRow> geminiLogRows(std::string_view window, bool cut, std::size_t maxRows);
};

}  // namespace tarnwick
