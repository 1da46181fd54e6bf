#pragma once
// The agent team's task list: finding the tasks folder of the team whose
// member works in the agent's folder, and reading its task files into todos.
// Reads only the file system; every failure is silent (nothing found, or an
// empty list). Qt-free.

#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/AgentActivity/AgentTreeRecords.h"

namespace tarnwick {

struct TeamTasks {
    // Teams untouched for longer than this are finished: never matched.
    static constexpr std::chrono::seconds teamFreshness{172'800};

    // The tasks folder ("<home>/.claude/tasks/<team>") of the newest fresh team
    // (by "createdAt"; the first listed on a tie) that has a member whose "cwd"
    // equals `cwd` exactly; nothing when none matches or the folder is missing.
    static std::optional<std::string> resolveTasksDir(const std::optional<std::string>& cwd,
                                                      const std::string& home, ActivityTime now);
    static std::optional<std::string> resolveTasksDir(const std::optional<std::string>& cwd);

    // The task files of a folder as todos, in task order; empty when there is
    // no folder or it cannot be listed.
    static std::vector<AgentTreeRecords::Todo> readTodos(const std::optional<std::string>& tasksDir);
};

}  // namespace tarnwick
