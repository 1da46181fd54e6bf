/*
 * Finds the task folder of the team a working directory belongs to, and reads the to-do items
 * stored there. resolveTasksDir chooses among the team folders by age, membership and creation
 * time, then maps the winner's name to a folder under tasks. readTodos takes that optional path as
 * it comes and gives an empty list for none. Both read the disk on each call, and an entry that
 * cannot be read or parsed is skipped without failing the rest.
 */
#include "Tarnwick/Core/AgentActivity/TeamTasks.h"

#include <algorithm>

#include "Tarnwick/Core/AgentActivity/AgentFiles.h"
#include "Tarnwick/Core/AgentActivity/AgentText.h"

namespace tarnwick {

using agenttext::endsWith;
using agenttext::startsWith;

std::optional<std::string> TeamTasks::resolveTasksDir(const std::optional<std::string>& cwd,
                                                      const std::string& home, ActivityTime now) {
    if (!cwd)
        return std::nullopt;
    const std::string teams = home + "/.claude/teams";
    auto names = agentfiles::listFolder(teams);
    if (!names)
        return std::nullopt;
    const ActivityTime cutoff = now - teamFreshness;
    std::optional<std::string> best;
    double bestCreated = 0;
    for (const auto& name : *names) {
        const std::string entry = teams + "/" + name;
        auto mtime = agentfiles::modificationTime(entry);
        // The age is that of the team folder, not of config.json, and it is tested first so that
        // stale teams cost no file read. A folder changed exactly at the cutoff is already too
        // old.
        if (!mtime || !(*mtime > cutoff))
            continue;
        auto text = agentfiles::readFileBelow(entry + "/config.json", agentfiles::kSmallFileLimit);
        if (!text)
            continue;
        auto config = agenttext::parseJson(*text);
        if (!config || !config->is_object())
            continue;
        bool member = false;
        auto members = config->find("members");
        // One member that is not an object disqualifies the whole list, and the team then counts
        // as not containing this directory.
        if (members != config->end() && members->is_array() &&
            std::all_of(members->begin(), members->end(), [](const auto& m) { return m.is_object(); })) {
            for (const auto& m : *members) {
                const std::string* memberCwd = agenttext::stringMember(m, "cwd");
                // Paths are compared as plain text, so a trailing slash or a symbolic link makes
                // two names of one folder differ.
                if (memberCwd && *memberCwd == *cwd) {
                    member = true;
                    break;
                }
            }
        }
        if (!member)
            continue;
        double created = 0;
        auto createdAt = config->find("createdAt");
        if (createdAt != config->end() && createdAt->is_number())
            created = createdAt->get<double>();
        // Testing `best` lets a first team without createdAt win with 0. The strict comparison
        // keeps the earlier one on a tie: creation values 5, 9, 9 select the second team.
        if (!best || bestCreated < created) {
            best = name;
            bestCreated = created;
        }
    }
    if (!best)
        return std::nullopt;
    std::string tasks = home + "/.claude/tasks/" + *best;
    // If the chosen team has no task folder the answer is nothing; older teams are not tried
    // instead.
    if (!agentfiles::exists(tasks))
        return std::nullopt;
    return tasks;
}

// Supplies the real home folder and clock; the longer overload takes both as arguments, so its
// result can be reproduced for a given moment.
std::optional<std::string> TeamTasks::resolveTasksDir(const std::optional<std::string>& cwd) {
    return resolveTasksDir(cwd, agentfiles::homeFolder(), std::chrono::system_clock::now());
}

std::vector<AgentTreeRecords::Todo> TeamTasks::readTodos(const std::optional<std::string>& tasksDir) {
    std::vector<AgentTreeRecords::Todo> todos;
    if (!tasksDir)
        return todos;
    auto names = agentfiles::listFolder(*tasksDir);
    if (!names)
        return todos;
    for (const auto& name : *names) {
        if (!endsWith(name, ".json") || startsWith(name, "."))
            continue;
        auto text = agentfiles::readFileBelow(*tasksDir + "/" + name, agentfiles::kSmallFileLimit);
        if (!text)
            continue;
        auto task = agenttext::parseJson(*text);
        if (!task || !task->is_object())
            continue;
        const std::string* subject = agenttext::stringMember(*task, "subject");
        if (!subject)
            continue;
        AgentTreeRecords::Todo todo;
        const std::string* id = agenttext::stringMember(*task, "id");
        // Without a text id the file name stands in, extension included, as in "3.json".
        todo.id = id ? *id : name;
        todo.subject = *subject;
        if (const std::string* active = agenttext::stringMember(*task, "activeForm"))
            todo.activeForm = *active;
        if (const std::string* status = agenttext::stringMember(*task, "status"))
            todo.status = *status;
        todos.push_back(std::move(todo));
    }
    // Sorting comes last, over the complete list, so the order is set by sortTodos and not simply
    // by the folder listing.
    AgentTreeRecords::sortTodos(todos);
    return todos;
}

}  // namespace tarnwick
