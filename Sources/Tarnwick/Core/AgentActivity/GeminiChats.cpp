/*
 * Finds the chat log that belongs to a folder and turns its messages into numbered rows. Finding
 * goes from the registry text to the project whose key lies closest above the folder, then to that
 * project's chats folder and its newest log. Reading is a separate step that takes a path and
 * works only on the tail of the file. No state is kept between calls, so each lookup goes back to
 * the disk and notices a newer log.
 */
#include "Tarnwick/Core/AgentActivity/GeminiChats.h"

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentActivity/AgentFiles.h"
#include "Tarnwick/Core/AgentActivity/AgentText.h"
#include "Tarnwick/Core/AgentActivity/LogTail.h"

namespace tarnwick {

using nlohmann::json;

std::optional<std::string> GeminiChats::projectIn(std::string_view registry, std::string_view cwd) {
    auto root = agenttext::parseJson(registry);
    if (!root || !root->is_object())
        return std::nullopt;
    auto projects = root->find("projects");
    if (projects == root->end() || !projects->is_object())
        return std::nullopt;
    // These point into `root`, which stays alive and unchanged until the return copies the name.
    const std::string* bestKey = nullptr;
    const std::string* bestName = nullptr;
    std::size_t bestLength = 0;
    for (auto it = projects->begin(); it != projects->end(); ++it) {
        // A key whose value is not a string is passed over, so a shorter key above it can still
        // win.
        if (!it.value().is_string())
            continue;
        const std::string& key = it.key();
        // The slash test keeps the match on whole folder names: the key /w/app covers /w/app and
        // /w/app/src, but not /w/apple, where `l` follows the prefix.
        bool covers = cwd == key || (cwd.size() > key.size() && cwd.starts_with(key) && cwd[key.size()] == '/');
        if (!covers)
            continue;
        std::size_t length = agenttext::characters(key).size();
        if (!bestKey || length > bestLength) {
            bestKey = &key;
            bestName = it.value().get_ptr<const std::string*>();
            bestLength = length;
        }
    }
    if (!bestName)
        return std::nullopt;
    return *bestName;
}

std::optional<std::string> GeminiChats::projectFor(const std::string& home, std::string_view cwd) {
    auto registry = agentfiles::readFileBelow(home + "/.gemini/projects.json", projectsFileLimit);
    if (!registry)
        return std::nullopt;
    return projectIn(*registry, cwd);
}

std::optional<std::string> GeminiChats::geminiChatPath(const std::string& home, std::string_view cwd) {
    auto project = projectFor(home, cwd);
    // A project name is a folder name: one that could climb out is no project.
    if (!project || project->empty() || project->find('/') != std::string::npos || *project == "." || *project == "..")
        return std::nullopt;
    std::string dir = home + "/.gemini/tmp/" + *project + "/chats";
    auto names = agentfiles::listFolder(dir);
    if (!names)
        return std::nullopt;
    std::optional<std::string> best;
    ActivityTime bestTime{};
    for (const auto& name : *names) {
        if (!agenttext::endsWith(name, ".jsonl"))
            continue;
        std::string path = dir + "/" + name;
        auto mtime = agentfiles::modificationTime(path);
        if (!mtime)
            continue;
        // `bestTime` means nothing until `best` is set, so the first file with a readable time is
        // taken without comparing.
        if (!best || *mtime > bestTime) {
            best = path;
            bestTime = *mtime;
        }
    }
    return best;
}

std::vector<AgentTreeRecords::LogRow> GeminiChats::geminiLogRows(std::string_view window, bool cut,
                                                                 std::size_t maxRows) {
    if (cut)
        window = agenttext::dropCutFirstLine(window);
    std::vector<AgentTreeRecords::LogRow> rows;
    std::int64_t nextId = 1;
    // Adds at most one row per message. Another type, content that is not an array, or parts
    // without text add none and use up no number, so the numbering has no gaps.
    auto addMessage = [&](const json& message) {
        if (!message.is_object())
            return;
        const std::string* type = agenttext::stringMember(message, "type");
        if (!type || (*type != "user" && *type != "gemini"))
            return;
        std::string joined;
        bool first = true;
        if (auto content = message.find("content"); content != message.end() && content->is_array()) {
            for (const auto& part : *content) {
                if (!part.is_object())
                    continue;
                if (const std::string* text = agenttext::stringMember(part, "text")) {
                    if (!first)
                        joined += ' ';
                    joined += *text;
                    first = false;
                }
            }
        }
        if (joined.empty())
            return;
        std::string time;
        if (const std::string* stamp = agenttext::stringMember(message, "timestamp"))
            if (auto t = LogTail::parseIso8601(*stamp))
                time = LogTail::clockTime(*t);
        // The limit applies to the text alone; the mark of a user row comes on top of it.
        std::string text = agenttext::prefixCharacters(joined, LogTail::rowTextLimit);
        for (char& c : text)
            if (c == '\n')
                c = ' ';
        rows.push_back({nextId++, time, (*type == "user" ? "\u25B7 " : "") + text, false, false});
    };
    agenttext::forEachJsonObjectLine(window, [&](const nlohmann::json& record) {
        // Messages come in two shapes: a record with its own `type`, or a `$set` record holding a
        // `messages` array. A record with a `type` key goes the first way even if it also has
        // `$set`.
        if (record.contains("type")) {
            addMessage(record);
            return;
        }
        auto set = record.find("$set");
        if (set == record.end() || !set->is_object())
            return;
        auto messages = set->find("messages");
        if (messages == set->end() || !messages->is_array())
            return;
        for (const auto& message : *messages)
            addMessage(message);
    });
    // With 5 rows and a `maxRows` of 2, rows 1 to 3 go and rows 4 and 5 stay.
    if (rows.size() > maxRows)
        rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(maxRows));
    return rows;
}

std::vector<AgentTreeRecords::LogRow> GeminiChats::readGeminiLogTail(const std::string& path, std::size_t maxRows) {
    auto tail = agentfiles::readTail(path, agentfiles::kTailWindow);
    if (!tail)
        return {};
    // A file larger than the window was entered part-way, so its first line may be a fragment. Row
    // numbers count from the start of the window, not of the file: once the file outgrows the
    // window, the same message can get another number.
    return geminiLogRows(tail->bytes, tail->fileSize > agentfiles::kTailWindow, maxRows);
}

}  // namespace tarnwick
