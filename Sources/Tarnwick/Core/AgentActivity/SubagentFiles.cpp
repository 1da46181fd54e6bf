/*
 * Lists sub-agent metadata files and reads an agent's state, its model and finished ids out of
 * line-based JSON. The parsing functions work on bytes already in memory; readTranscriptTail and
 * readWorkflowFinishedIds load a file and pass its bytes on to them. Tails are scanned from the
 * newest record back, so the first record that settles the question wins, while a journal is
 * scanned forward because every result in it counts. Lines that do not parse are skipped, so one
 * damaged line does not spoil a reading.
 */
#include "Tarnwick/Core/AgentActivity/SubagentFiles.h"

#include <algorithm>

#include "Tarnwick/Core/AgentActivity/AgentFiles.h"
#include "Tarnwick/Core/AgentActivity/AgentText.h"

namespace tarnwick {

using agenttext::endsWith;
using agenttext::startsWith;
using nlohmann::json;

namespace {

constexpr std::string_view kMetaSuffix = ".meta.json";

// The complete records of a tail, last first: a piece not ended by a line feed
// was cut by the window or is still being written, so it is left out.
std::vector<std::string_view> completeRecordsBackwards(std::string_view tail) {
    // The pieces are views into the tail, so its bytes must outlive them. A first line that lost
    // its front still ends in a line feed and is kept; typedRecord drops it unless the rest
    // happens to parse as a typed object.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start < tail.size()) {
        std::size_t lf = tail.find('\n', start);
        if (lf == std::string_view::npos) {
            break;  // unfinished last piece
        }
        if (lf > start)
            pieces.push_back(tail.substr(start, lf - start));
        start = lf + 1;
    }
    std::reverse(pieces.begin(), pieces.end());
    return pieces;
}

// The record when the piece is a JSON object with a text "type".
std::optional<json> typedRecord(std::string_view piece) {
    auto j = agenttext::parseJson(piece);
    // Callers rely on this check: they dereference the "type" member of a returned record without
    // testing it again.
    if (!j || !j->is_object() || !agenttext::stringMember(*j, "type"))
        return std::nullopt;
    return j;
}

bool isDecimalInteger(std::string_view s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-'))
        s.remove_prefix(1);
    // The test for emptiness comes after the sign is removed, so a lone "+" or "-" is not a
    // number.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<SubagentFiles::MetaEntry> SubagentFiles::subagentMetaEntries(const std::string& subDir,
                                                                         const std::vector<std::string>& items) {
    std::vector<MetaEntry> entries;
    std::vector<std::string> direct;
    for (const auto& name : items)
        if (endsWith(name, kMetaSuffix))
            direct.push_back(name);
    // The order of `items` is not relied on, so direct entries are sorted here. Workflow entries
    // below keep the order listFolder gives.
    std::sort(direct.begin(), direct.end());
    for (auto& name : direct)
        entries.push_back({subDir, std::move(name), std::nullopt});
    // The names already listed tell whether there is a workflows folder, which saves a disk access
    // for sessions without one.
    if (std::find(items.begin(), items.end(), "workflows") == items.end())
        return entries;
    const std::string workflowsDir = subDir + "/workflows";
    auto workflows = agentfiles::listFolder(workflowsDir);
    if (!workflows)
        return entries;
    for (const auto& wf : *workflows) {
        if (!startsWith(wf, "wf_"))
            continue;
        const std::string wfDir = workflowsDir + "/" + wf;
        auto names = agentfiles::listFolder(wfDir);
        // A workflow folder that cannot be listed is passed over, and the entries of the others
        // are kept.
        if (!names)
            continue;
        for (const auto& name : *names)
            if (endsWith(name, kMetaSuffix))
                entries.push_back({wfDir, name, wf});
    }
    return entries;
}

// The newest user or assistant record decides and other types are passed over: a tool call
// followed by a "system" record still gives runningTool. Unknown is left for a tail with neither.
AgentTreeRecords::SubagentTailShape SubagentFiles::classifySubagentTail(std::string_view tail) {
    for (auto piece : completeRecordsBackwards(tail)) {
        auto record = typedRecord(piece);
        if (!record)
            continue;
        const std::string& type = *agenttext::stringMember(*record, "type");
        // A user record at the end means that no complete assistant record has followed it yet, so
        // the agent counts as generating.
        if (type == "user")
            return AgentTreeRecords::SubagentTailShape::generating;
        if (type != "assistant")
            continue;
        auto message = record->find("message");
        if (message == record->end() || !message->is_object())
            return AgentTreeRecords::SubagentTailShape::generating;
        auto content = message->find("content");
        // A malformed newest assistant record counts as generating. Going on to older records
        // could report a state the agent has already left.
        if (content == message->end() || !content->is_array() ||
            !std::all_of(content->begin(), content->end(), [](const json& c) { return c.is_object(); }))
            return AgentTreeRecords::SubagentTailShape::generating;
        // Tool calls are looked for before the stop reason is read, so a message holding one is
        // never reported as done, even if it says "end_turn".
        for (const auto& item : *content) {
            const std::string* itemType = agenttext::stringMember(item, "type");
            if (itemType && *itemType == "tool_use")
                return AgentTreeRecords::SubagentTailShape::runningTool;
        }
        const std::string* stop = agenttext::stringMember(*message, "stop_reason");
        return stop && *stop == "end_turn" ? AgentTreeRecords::SubagentTailShape::done : AgentTreeRecords::SubagentTailShape::generating;
    }
    return AgentTreeRecords::SubagentTailShape::unknown;
}

std::optional<std::string> SubagentFiles::transcriptTailModelID(std::string_view tail) {
    for (auto piece : completeRecordsBackwards(tail)) {
        auto record = typedRecord(piece);
        if (!record || *agenttext::stringMember(*record, "type") != "assistant")
            continue;
        auto message = record->find("message");
        // Unlike classifySubagentTail, this goes on to older records when the newest assistant
        // record has no usable message or model, since an older one can still name the model.
        if (message == record->end() || !message->is_object())
            continue;
        if (const std::string* model = agenttext::stringMember(*message, "model"))
            return *model;
    }
    return std::nullopt;
}

std::optional<std::string> SubagentFiles::familyModelName(std::string_view id) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= id.size()) {
        std::size_t dash = id.find('-', start);
        std::size_t end = dash == std::string_view::npos ? id.size() : dash;
        if (end > start)
            parts.push_back(id.substr(start, end - start));
        if (dash == std::string_view::npos)
            break;
        start = dash + 1;
    }
    // The search starts at the second part, so the leading word is never the answer, and numeric
    // parts are skipped: "claude-3-5-sonnet" gives "sonnet". With nothing left, as for "claude-4"
    // or a single word, the whole id is returned.
    for (std::size_t i = 1; i < parts.size(); ++i)
        if (!isDecimalInteger(parts[i]))
            return std::string(parts[i]);
    return std::string(id);
}

std::optional<std::string> SubagentFiles::subagentTailModel(std::string_view tail) {
    auto id = transcriptTailModelID(tail);
    if (!id)
        return std::nullopt;
    return familyModelName(*id);
}

std::set<std::string> SubagentFiles::workflowFinishedIds(std::string_view journal) {
    std::set<std::string> done;
    std::size_t start = 0;
    while (start < journal.size()) {
        std::size_t lf = journal.find('\n', start);
        // A last line without a line feed is read too, unlike in a tail. If it is half written it
        // fails to parse and adds nothing.
        std::size_t end = lf == std::string_view::npos ? journal.size() : lf;
        if (end > start) {
            auto record = agenttext::parseJson(journal.substr(start, end - start));
            if (record && record->is_object()) {
                const std::string* type = agenttext::stringMember(*record, "type");
                const std::string* agentId = agenttext::stringMember(*record, "agentId");
                // Only "result" records mark an agent as finished; the set folds repeated results
                // for one agent into a single id.
                if (type && *type == "result" && agentId)
                    done.insert(*agentId);
            }
        }
        if (lf == std::string_view::npos)
            break;
        start = lf + 1;
    }
    return done;
}

std::optional<SubagentFiles::TailReading> SubagentFiles::readTranscriptTail(const std::string& path) {
    auto tail = agentfiles::readTail(path, agentfiles::kTailWindow);
    if (!tail)
        return std::nullopt;
    // Both values come from the same bytes, so state and model belong to one moment of the file
    // even while it is being written. A file that was read but settles nothing gives unknown,
    // whereas an unreadable one gives no reading at all.
    return TailReading{classifySubagentTail(tail->bytes), subagentTailModel(tail->bytes)};
}

std::set<std::string> SubagentFiles::readWorkflowFinishedIds(const std::string& workflowDir) {
    // An unreadable journal looks the same to the caller as one in which no agent has finished.
    auto journal = agentfiles::readFileBelow(workflowDir + "/journal.jsonl", agentfiles::kJournalLimit);
    if (!journal)
        return {};
    return workflowFinishedIds(*journal);
}

std::string SubagentFiles::shortId(std::string_view id) {
    // The 6 is the length of "agent-", so "agent-a1" gives "a1"; an id without the prefix is
    // copied whole.
    return std::string(startsWith(id, "agent-") ? id.substr(6) : id);
}

std::string_view SubagentFiles::tailShapeName(AgentTreeRecords::SubagentTailShape shape) {
    // Leaving out a default case lets compilers warn when a new shape is not named here. The
    // return after the switch covers values outside the enumeration.
    switch (shape) {
    case AgentTreeRecords::SubagentTailShape::done: return "done";
    case AgentTreeRecords::SubagentTailShape::generating: return "generating";
    case AgentTreeRecords::SubagentTailShape::runningTool: return "runningTool";
    case AgentTreeRecords::SubagentTailShape::unknown: return "unknown";
    }
    return "unknown";
}

}  // namespace tarnwick
