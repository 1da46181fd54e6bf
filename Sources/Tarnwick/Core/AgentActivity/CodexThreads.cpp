/*
 * Turns Codex rollout files and sub-thread rows into the thread ids, turn states, log rows and
 * sub-agent cards that the agent tree shows. Rollouts are read from the end in a bounded window,
 * the first line is dropped when the window starts inside the file, and the remaining JSON object
 * lines are folded in file order, so later events override earlier ones. A sub-thread card joins
 * both sources: its fields come from the row, while its running flag may need the turn state of
 * the rollout file. No state is kept between calls, and unusable input gives an empty result.
 */
#include "Tarnwick/Core/AgentActivity/CodexThreads.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentActivity/AgentFiles.h"
#include "Tarnwick/Core/AgentActivity/AgentText.h"
#include "Tarnwick/Core/AgentActivity/CodexToolCode.h"
#include "Tarnwick/Core/AgentActivity/LogTail.h"

namespace tarnwick {

using agenttext::endsWith;
using agenttext::startsWith;
using nlohmann::json;

namespace {

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Treats a missing, non-text or empty member alike, so callers can chain fallbacks with value_or.
std::optional<std::string> nonEmptyString(const json& row, const char* key) {
    const std::string* s = agenttext::stringMember(row, key);
    if (!s || s->empty())
        return std::nullopt;
    return *s;
}

}  // namespace

// Checks the folder and the file name, then takes the id from the end, so whatever stands between
// "rollout-" and the id is not examined. The id is returned with its letter case unchanged.
std::optional<std::string> CodexThreads::codexThreadId(std::string_view path) {
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!startsWith(name, "rollout-") || !endsWith(name, ".jsonl") ||
        path.find("/.codex/sessions/") == std::string_view::npos)
        return std::nullopt;
    name.remove_suffix(6);
    // The 36 id characters need at least one character before them; this also keeps the substr
    // below from starting before the name.
    if (name.size() < 37)
        return std::nullopt;
    std::string_view id = name.substr(name.size() - 36);
    // Group lengths of the id. With the four hyphens they add up to 36, which puts the hyphens at
    // indexes 8, 13, 18 and 23 and keeps every id[at] in range.
    static constexpr std::size_t groups[] = {8, 4, 4, 4, 12};
    std::size_t at = 0;
    for (std::size_t g = 0; g < 5; ++g) {
        for (std::size_t k = 0; k < groups[g]; ++k, ++at)
            if (!isHex(id[at]))
                return std::nullopt;
        if (g < 4) {
            if (id[at] != '-')
                return std::nullopt;
            ++at;
        }
    }
    return std::string(id);
}

// A row without a usable id or rollout is rejected, but a missing or non-numeric recency only
// leaves 0.
std::optional<CodexThreads::McpProbeRow> CodexThreads::parseMcpProbeRow(std::string_view line) {
    auto row = agenttext::parseJson(line);
    if (!row || !row->is_object())
        return std::nullopt;
    auto id = nonEmptyString(*row, "id");
    auto rollout = nonEmptyString(*row, "rollout");
    if (!id || !rollout)
        return std::nullopt;
    double recency = 0;
    if (auto r = row->find("recency"); r != row->end() && r->is_number())
        recency = r->get<double>();
    return McpProbeRow{std::move(*id), std::move(*rollout), recency};
}

// Replays the turn events in order, so the last start or end decides whether the turn is active.
// The observed flag separates a finished turn from a text that holds no turn event at all.
AgentTreeRecords::CodexTurnState CodexThreads::codexRolloutTurnState(std::string_view jsonl) {
    AgentTreeRecords::CodexTurnState state;
    agenttext::forEachJsonObjectLine(jsonl, [&](const nlohmann::json& record) {
        const std::string* type = agenttext::stringMember(record, "type");
        auto payload = record.find("payload");
        if (!type || *type != "event_msg" || payload == record.end() || !payload->is_object())
            return;
        const std::string* event = agenttext::stringMember(*payload, "type");
        if (!event)
            return;
        if (*event == "task_started") {
            state.active = true;
            state.observed = true;
            // Cleared first, so that a start without a timestamp does not keep the time of an
            // earlier turn.
            state.startedAt.reset();
            if (const std::string* stamp = agenttext::stringMember(record, "timestamp"))
                state.startedAt = LogTail::parseIso8601(*stamp);
        } else if (*event == "task_complete" || *event == "turn_aborted" || *event == "turn_cancelled") {
            state.active = false;
            state.observed = true;
        } else if (*event == "user_message") {
            // An empty message leaves the previous prompt in place, and a prompt outlives the end
            // of its turn.
            if (auto message = nonEmptyString(*payload, "message"))
                state.lastPrompt = std::move(*message);
        }
    });
    return state;
}

AgentTreeRecords::CodexTurnState CodexThreads::codexRolloutTurnStateOfFile(const std::string& rolloutPath) {
    auto tail = agentfiles::readTail(rolloutPath, turnStateWindow);
    if (!tail)
        return {};
    std::string_view window = tail->bytes;
    // Only a file longer than the window can start with a cut line. In a shorter file the first
    // line is whole and must stay.
    if (tail->fileSize > turnStateWindow)
        window = agenttext::dropCutFirstLine(window);
    // Lines are decoded one by one: a bad one costs only itself.
    return codexRolloutTurnState(window);
}

std::vector<AgentTreeRecords::LogRow> CodexThreads::codexLogRows(std::string_view window, bool cut,
                                                                 std::size_t maxRows) {
    if (cut)
        window = agenttext::dropCutFirstLine(window);
    std::vector<AgentTreeRecords::LogRow> rows;
    // Numbers are given before the surplus rows are removed: with five rows and maxRows 3, the
    // rows left are 3, 4 and 5. They count from the start of the window, not of the file.
    std::int64_t nextId = 1;
    auto add = [&](std::string text, const std::string& time, bool mono, bool ok) {
        // Cutting comes first, and each LF is then replaced by one space, so the row keeps its
        // length and stays on one line.
        text = agenttext::prefixCharacters(text, LogTail::rowTextLimit);
        for (char& c : text)
            if (c == '\n')
                c = ' ';
        rows.push_back({nextId++, time, std::move(text), mono, ok});
    };
    agenttext::forEachJsonObjectLine(window, [&](const nlohmann::json& record) {
        auto payload = record.find("payload");
        if (payload == record.end() || !payload->is_object())
            return;
        // Stays empty when the record has no readable timestamp; the row is still added.
        std::string time;
        if (const std::string* stamp = agenttext::stringMember(record, "timestamp"))
            if (auto t = LogTail::parseIso8601(*stamp))
                time = LogTail::clockTime(*t);
        const std::string* type = agenttext::stringMember(record, "type");
        const std::string* kind = agenttext::stringMember(*payload, "type");
        if (!type || !kind)
            return;
        auto text = [&](const char* key) {
            const std::string* value = agenttext::stringMember(*payload, key);
            return value ? *value : std::string();
        };
        if (*type == "event_msg") {
            if (*kind == "user_message")
                add("\u25B7 " + text("message"), time, false, false);
            else if (*kind == "agent_message")
                add(text("message"), time, false, false);
            else if (*kind == "task_complete")
                add(agenttext::stringMember(*payload, "last_agent_message") ? text("last_agent_message")
                                                                           : std::string("task_complete"),
                    time, false, true);
        } else if (*type == "response_item") {
            if (*kind == "custom_tool_call") {
                const std::string* name = agenttext::stringMember(*payload, "name");
                std::string command;
                // Only the first command of the code is shown. Without one, the row has the tool
                // name alone.
                if (const std::string* input = agenttext::stringMember(*payload, "input")) {
                    auto commands = CodexToolCode::codexExecCommands(*input);
                    if (!commands.empty())
                        command = commands.front();
                }
                add((name ? *name : std::string("tool")) + " " + command, time, true, false);
            } else if (*kind == "function_call") {
                const std::string* name = agenttext::stringMember(*payload, "name");
                add(name ? *name : std::string("call"), time, true, false);
            }
        }
    });
    // Removes from the front, since the newest rows are at the end. The check also keeps the
    // subtraction from going below zero.
    if (rows.size() > maxRows)
        rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(maxRows));
    return rows;
}

// Passes on whether the file is longer than the window, because codexLogRows cannot tell from the
// bytes alone that their first line is cut.
std::vector<AgentTreeRecords::LogRow> CodexThreads::readCodexLogTail(const std::string& rollout,
                                                                     std::size_t maxRows) {
    auto tail = agentfiles::readTail(rollout, agentfiles::kTailWindow);
    if (!tail)
        return {};
    return codexLogRows(tail->bytes, tail->fileSize > agentfiles::kTailWindow, maxRows);
}

// Fills the card through fallbacks: the name is the nickname or else the role, and the description
// is the row's own, else the last part of agentPath, else the role. A row without a role counts as
// "subagent".
std::optional<AgentTreeRecords::Subagent> CodexThreads::codexChildSubagent(const json& row) {
    const std::string* id = agenttext::stringMember(row, "id");
    const std::string* rollout = agenttext::stringMember(row, "rollout");
    if (!id || !rollout)
        return std::nullopt;
    const std::string role = nonEmptyString(row, "role").value_or("subagent");
    AgentTreeRecords::Subagent s;
    s.id = *id;
    s.name = nonEmptyString(row, "nickname").value_or(role);
    s.agentType = role;
    if (auto description = nonEmptyString(row, "description")) {
        s.desc = *description;
    } else {
        std::string lastComponent;
        if (auto agentPath = nonEmptyString(row, "agentPath")) {
            std::string_view p = *agentPath;
            // Trailing slashes go first, so "/root/check/" gives "check". A path of slashes alone
            // gives nothing and falls through to the role.
            while (!p.empty() && p.back() == '/')
                p.remove_suffix(1);
            auto slash = p.rfind('/');
            lastComponent = std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
        }
        s.desc = lastComponent.empty() ? role : lastComponent;
    }
    s.model = nonEmptyString(row, "model");
    const std::string* status = agenttext::stringMember(row, "status");
    // The rollout is read only for these three statuses, so rows of closed threads cost no file
    // access. An open status alone does not make the card running.
    if (status && (*status == "open" || *status == "running" || *status == "active"))
        s.running = codexRolloutTurnStateOfFile(*rollout).active;
    // A fractional count is clamped before the cast, because converting a double outside the
    // 64-bit range is undefined; 9.0e18 lies just inside the limit of about 9.22e18.
    if (auto tokens = row.find("tokens"); tokens != row.end() && tokens->is_number())
        s.tokensOut = tokens->is_number_integer() ? tokens->get<std::int64_t>()
                                                  : static_cast<std::int64_t>(std::clamp(tokens->get<double>(), -9.0e18, 9.0e18));
    s.jsonlPath = *rollout;
    double created = 0;
    if (auto c = row.find("created"); c != row.end() && c->is_number())
        created = c->get<double>();
    s.startedAt = AgentTreeRecords::timeFromSeconds(created);
    s.rolloutFormat = true;
    return s;
}

}  // namespace tarnwick
