/*
 * Answers questions about Codex threads with fixed SELECT statements, opening the database anew
 * for each attempt. The lookups choose a statement and its parameters and hand them to codexQuery,
 * which picks the way to open the file and calls the runner, by default run. Rows come back as one
 * text that the lookups split at line feeds and parse as JSON. A failed query and one without rows
 * look the same to them: no text. Nothing is kept between calls but the home folder, the limits
 * and the runner.
 */
#include "Tarnwick/Core/AgentTree/CodexStateDb.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentActivity/AgentFiles.h"
#include "Tarnwick/Core/AgentActivity/AgentText.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

namespace {

// More bound values than this in one probe would only come from a runaway
// caller; the extra ones are left out (and logged).
constexpr std::size_t kMaxProbeMembers = 200;

// Ends in WHERE, so each user appends a condition. The JSON keys are the ones resolveThread reads.
// json_object escapes line feeds inside values, which is what makes splitting the output at line
// feeds sound.
const char* const kThreadColumns =
    "SELECT json_object('id',id,'rollout',rollout_path,'name',ifnull(name,''),'tokens',tokens_used) FROM threads "
    "WHERE ";
// Begins with AND and so must follow another condition.
const char* const kNotSpawnedOrMcp =
    " AND source!='mcp' AND id NOT IN (SELECT child_thread_id FROM thread_spawn_edges)";

struct DeadlineState {
    std::chrono::steady_clock::time_point deadline;
};

// SQLite calls this while a statement runs; a non-zero result interrupts the statement, which then
// ends with an error code. The steady clock keeps a change of the system time from moving the
// deadline.
int pastDeadline(void* p) {
    auto* state = static_cast<DeadlineState*>(p);
    return std::chrono::steady_clock::now() > state->deadline ? 1 : 0;
}

// numbered(3, 2) gives "?3,?4"; a count of 0 gives an empty text.
std::string numbered(std::size_t first, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            out += ",";
        out += "?" + std::to_string(first + i);
    }
    return out;
}

}  // namespace

CodexStateDb::CodexStateDb(std::string home, Limits limits, Runner runner)
    : home_(std::move(home)), limits_(limits), runner_(std::move(runner)) {
    // The default runner holds its own copy of the limits, not a pointer to this object, so it
    // stays valid when the object is copied or moved. A runner passed in is not handed the limits.
    if (!runner_)
        runner_ = [limits = limits_](const std::string& db, bool uri, std::string_view sql,
                                     const std::vector<std::string>& params) {
            return run(db, uri, sql, params, limits);
        };
}

CodexStateDb::CodexStateDb(std::string home) : CodexStateDb(std::move(home), Limits{}) {}

CodexStateDb::CodexStateDb() : CodexStateDb(agentfiles::homeFolder()) {}

std::string CodexStateDb::databasePath() const {
    return home_ + "/.codex/state_5.sqlite";
}

// `/a b/x#1` becomes `file:/a%20b/x%231?mode=ro&immutable=1`. Left bare, `?` would start the
// query, `#` the fragment and `%` an escape. The loop takes unsigned bytes because a negative char
// would index outside hex. With immutable, SQLite takes no locks and does not look for changes to
// the file.
std::string CodexStateDb::immutableUri(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file:";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c <= 0x20 || c >= 0x7F) {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "?mode=ro&immutable=1";
}

CodexStateDb::Run CodexStateDb::run(const std::string& db, bool uri, std::string_view sql,
                                    const std::vector<std::string>& params, const Limits& limits) {
    Run result;
    sqlite3* handle = nullptr;
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | (uri ? SQLITE_OPEN_URI : 0);
    int rc = sqlite3_open_v2(db.c_str(), &handle, flags, nullptr);
    auto fail = [&](int code) {
        // Folds an extended code to its primary one, for instance 526 to 14, SQLITE_CANTOPEN, the
        // value codexQuery compares with. The message is copied here, while the handle is still
        // open.
        result.status = code & 0xff;
        result.error = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
        result.output.reset();
        return result;
    };
    // Placed before the check of rc because a failed open can still leave a handle that must be
    // closed; closing null does nothing. The finalizer below is declared later and so runs first,
    // releasing the statement before its connection.
    struct Closer {
        sqlite3*& h;
        ~Closer() { sqlite3_close_v2(h); }
    } closer{handle};
    if (rc != SQLITE_OK)
        return fail(rc);
    sqlite3_busy_timeout(handle, static_cast<int>(limits.busyTimeout.count()));
    DeadlineState deadline{std::chrono::steady_clock::now() + limits.deadline};
    // Asks pastDeadline about every 1000 virtual machine steps. The time starts after the open and
    // is shared by preparing and stepping.
    sqlite3_progress_handler(handle, 1000, &pastDeadline, &deadline);

    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(handle, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    struct Finalizer {
        sqlite3_stmt*& s;
        ~Finalizer() { sqlite3_finalize(s); }
    } finalizer{stmt};
    if (rc != SQLITE_OK)
        return fail(rc);
    for (std::size_t i = 0; i < params.size(); ++i) {
        // SQLite numbers parameters from 1, so params[0] fills ?1. SQLITE_TRANSIENT makes it copy
        // the text.
        rc = sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].data(), static_cast<int>(params[i].size()),
                               SQLITE_TRANSIENT);
        if (rc != SQLITE_OK)
            return fail(rc);
    }
    std::string output;
    bool first = true;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        // The text is fetched before its length, since fetching may convert the value and change
        // the byte count. Only the first column is read, so a statement has to pack its row into
        // one value.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        const int length = sqlite3_column_bytes(stmt, 0);
        if (!first)
            output.push_back('\n');
        first = false;
        if (text)
            output.append(text, static_cast<std::size_t>(length));
        // Checked after each row, so the buffer can pass the limit by one row. The rows gathered
        // so far are not returned.
        if (output.size() > limits.maxOutputBytes) {
            result.status = SQLITE_TOOBIG;
            result.error = "output larger than " + std::to_string(limits.maxOutputBytes) + " bytes";
            return result;
        }
    }
    // The loop ends at any code but SQLITE_ROW, and only SQLITE_DONE means that all rows were
    // seen. After an interrupt or a lock error the partial output is dropped.
    if (rc != SQLITE_DONE)
        return fail(rc);
    std::string_view trimmed = agenttext::trimWhitespace(output);
    if (!trimmed.empty() && agenttext::isValidUtf8(trimmed))
        result.output = std::string(trimmed);
    return result;
}

std::optional<std::string> CodexStateDb::codexQuery(std::string_view sql, const std::vector<std::string>& params) const {
    const std::string path = databasePath();
    if (agentfiles::exists(path + "-shm")) {
        Run plain = runner_(path, false, sql, params);
        // Success without rows is a final answer too; the immutable way is not tried after it.
        if (plain.status == SQLITE_OK)
            return plain.output;
        // A busy or timed-out database is not read again as immutable: SQLite may return wrong
        // results from a file that changes while it is opened that way.
        if (plain.status != SQLITE_CANTOPEN) {
            TWDebugLog::log("tree: codex sqlite failed status=" + std::to_string(plain.status) + " " + plain.error);
            return std::nullopt;
        }
    }
    Run immutable = runner_(immutableUri(path), true, sql, params);
    if (immutable.status == SQLITE_OK)
        return immutable.output;
    TWDebugLog::log("tree: codex sqlite failed status=" + std::to_string(immutable.status) + " " + immutable.error +
                    " (immutable)");
    return std::nullopt;
}

std::string CodexStateDb::threadByIdSql() {
    return std::string(kThreadColumns) + "id=?1 LIMIT 1;";
}

std::string CodexStateDb::threadByEnvSql() {
    return std::string(kThreadColumns) + "id=?1 AND cwd=?2" + kNotSpawnedOrMcp + " LIMIT 1;";
}

std::string CodexStateDb::threadByCwdSql() {
    return std::string(kThreadColumns) + "cwd=?1" + kNotSpawnedOrMcp + " ORDER BY recency_at DESC LIMIT 1;";
}

// The status comes from the spawn edge, the rest from the child's own thread row; an edge whose
// child has no such row is left out by the join. The title stands in only for a null first
// message, not for an empty one.
std::string CodexStateDb::childThreadsSql() {
    return "SELECT json_object('id',c.id,'nickname',ifnull(c.agent_nickname,''),'description',"
           "ifnull(c.first_user_message,c.title),'rollout',c.rollout_path,'tokens',c.tokens_used,'status',e.status,"
           "'created',c.created_at,'model',ifnull(c.model,''),'role',ifnull(c.agent_role,''),'agentPath',"
           "ifnull(c.agent_path,'')) FROM thread_spawn_edges e JOIN threads c ON c.id=e.child_thread_id"
           " WHERE e.parent_thread_id=?1 ORDER BY c.created_at DESC LIMIT 20;";
}

// For 2 ids and 1 folder the condition is "id IN (?1,?2) OR cwd IN (?3)", so the values must be
// bound ids first. The brackets around it keep the mcp test in force for both halves, as AND binds
// tighter than OR. At least one count must be above 0, or the brackets would be empty and the SQL
// invalid.
std::string CodexStateDb::consultProbeSql(std::size_t knownCount, std::size_t cwdCount) {
    std::string conditions;
    if (knownCount)
        conditions += "id IN (" + numbered(1, knownCount) + ")";
    if (cwdCount) {
        if (!conditions.empty())
            conditions += " OR ";
        conditions += "cwd IN (" + numbered(knownCount + 1, cwdCount) + ")";
    }
    return "SELECT json_object('id',id,'rollout',rollout_path,'recency',recency_at) FROM threads WHERE source='mcp' "
           "AND (" +
           conditions + ") ORDER BY recency_at DESC LIMIT 5;";
}

// Each lookup runs only if the one before gave no text, so a failed query also moves on to the
// next. Once a row has arrived there is no going back: if it can't be parsed or has no rollout
// text, the result is nothing.
std::optional<CodexStateDb::ThreadRow> CodexStateDb::resolveThread(const std::optional<std::string>& boundThread,
                                                                   const std::optional<std::string>& envThread,
                                                                   const std::string& cwd) const {
    std::optional<std::string> output;
    if (boundThread)
        output = codexQuery(threadByIdSql(), {*boundThread});
    if (!output && envThread)
        output = codexQuery(threadByEnvSql(), {*envThread, cwd});
    if (!output)
        output = codexQuery(threadByCwdSql(), {cwd});
    if (!output)
        return std::nullopt;
    auto row = agenttext::parseJson(*output);
    if (!row || !row->is_object())
        return std::nullopt;
    const std::string* rollout = agenttext::stringMember(*row, "rollout");
    if (!rollout)
        return std::nullopt;
    ThreadRow thread;
    thread.rollout = *rollout;
    if (const std::string* id = agenttext::stringMember(*row, "id"))
        thread.id = *id;
    if (const std::string* name = agenttext::stringMember(*row, "name"); name && !name->empty())
        thread.name = *name;
    // A missing or non-integer count leaves the field absent, which differs from 0.
    if (auto tokens = row->find("tokens"); tokens != row->end() && tokens->is_number_integer())
        thread.tokens = tokens->get<std::int64_t>();
    return thread;
}

std::vector<AgentTreeRecords::Subagent> CodexStateDb::childThreads(const std::string& threadId) const {
    std::vector<AgentTreeRecords::Subagent> children;
    auto output = codexQuery(childThreadsSql(), {threadId});
    std::size_t rows = 0;
    if (output) {
        std::string_view text = *output;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t lf = text.find('\n', start);
            std::size_t end = lf == std::string_view::npos ? text.size() : lf;
            std::string_view line = text.substr(start, end - start);
            // After the last line, which has no line feed, this lands past the end and stops the
            // loop.
            start = end + 1;
            if (line.empty())
                continue;
            // Counted before parsing, so the log line shows how many rows were dropped.
            ++rows;
            auto row = agenttext::parseJson(line);
            if (!row || !row->is_object())
                continue;
            if (auto child = CodexThreads::codexChildSubagent(*row))
                children.push_back(std::move(*child));
        }
    }
    TWDebugLog::log("tree: codex children thread=" + threadId + " rows=" + std::to_string(rows) +
                    " parsed=" + std::to_string(children.size()));
    return children;
}

std::vector<CodexThreads::McpProbeRow> CodexStateDb::consultProbe(const std::vector<std::string>& knownIds,
                                                                  const std::vector<std::string>& cwds) const {
    if (knownIds.empty() && cwds.empty())
        return {};
    // Each list is capped by itself: 250 ids and 3 folders become ?1 to ?200 and ?201 to ?203. The
    // SQL and the parameter list must both use the capped counts, or the numbers would no longer
    // match the values.
    const std::size_t known = std::min(knownIds.size(), kMaxProbeMembers);
    const std::size_t folders = std::min(cwds.size(), kMaxProbeMembers);
    if (known < knownIds.size() || folders < cwds.size())
        TWDebugLog::log("tree: codex consult probe capped ids=" + std::to_string(knownIds.size()) +
                        " cwds=" + std::to_string(cwds.size()));
    std::vector<std::string> params(knownIds.begin(), knownIds.begin() + static_cast<std::ptrdiff_t>(known));
    params.insert(params.end(), cwds.begin(), cwds.begin() + static_cast<std::ptrdiff_t>(folders));
    std::vector<CodexThreads::McpProbeRow> rows;
    auto output = codexQuery(consultProbeSql(known, folders), params);
    if (!output)
        return rows;
    std::string_view text = *output;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        // A line that yields no row is skipped and the rest are kept.
        if (auto row = CodexThreads::parseMcpProbeRow(text.substr(start, end - start)))
            rows.push_back(std::move(*row));
        start = end + 1;
    }
    return rows;
}

}  // namespace tarnwick
