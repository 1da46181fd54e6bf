#pragma once
// Codex's state database (~/.codex/state_5.sqlite), read in-process and
// read-only: which thread a Codex pane works on, which sub-threads it spawned,
// and which threads run as MCP consults. Values are bound as parameters,
// never spliced into the SQL; a busy timeout and a deadline bound each query.
// Rows are still built by json_object, one JSON object per output line.
//
// Blocks its caller for the length of one query: call it from the tree's
// background queue, never from the main thread.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/AgentActivity/AgentTreeRecords.h"
#include "Tarnwick/Core/AgentActivity/CodexThreads.h"

namespace tarnwick {

class CodexStateDb {
public:
    struct Limits {
        // Codex holds write locks only briefly; wait this long for one.
        std::chrono::milliseconds busyTimeout{1000};
        // A query running longer than this is interrupted and counts as failed.
        std::chrono::milliseconds deadline{3000};
        // Output beyond this many bytes fails the query (rows are capped by
        // LIMIT, but a row's texts are Codex's and unbounded).
        std::size_t maxOutputBytes = 8 << 20;
    };

    // The outcome of one statement: SQLite's primary result code (0 for
    // success), the rows' texts joined by line feeds and trimmed (absent when
    // empty or not UTF-8), and the error text.
    struct Run {
        int status = 0;
        std::optional<std::string> output{};
        std::string error{};
    };

    // Runs one statement against a path or URI; `run` below unless a test
    // stands in for it.
    using Runner = std::function<Run(const std::string& db, bool uri, std::string_view sql,
                                     const std::vector<std::string>& params)>;

    // `home` is the user's home folder; the database lies under it.
    explicit CodexStateDb(std::string home);
    CodexStateDb(std::string home, Limits limits, Runner runner = {});
    CodexStateDb();  // $HOME

    std::string databasePath() const;

    // Runs one statement with its "?N" parameters bound to `params` (texts)
    // against `db`, a path or (with `uri`) an SQLite URI, opened read-only.
    static Run run(const std::string& db, bool uri, std::string_view sql, const std::vector<std::string>& params,
                   const Limits& limits);

    // The open rule: the plain path when "-shm" exists (Codex has it open),
    // then, or when it is missing, or after SQLITE_CANTOPEN, the immutable
    // URI. Failures are logged; nothing is returned for them or for no rows.
    std::optional<std::string> codexQuery(std::string_view sql, const std::vector<std::string>& params) const;

    struct ThreadRow {
        std::optional<std::string> id{};
        std::string rollout{};
        std::optional<std::string> name{};  // an empty name counts as none
        std::optional<std::int64_t> tokens{};
        bool operator==(const ThreadRow&) const = default;
    };
    // The pane's thread: the relay-bound thread when it has a row, else the
    // agent's CODEX_THREAD_ID in `cwd`, else the most recent thread in `cwd`;
    // never an MCP thread or a spawned child for the last two.
    std::optional<ThreadRow> resolveThread(const std::optional<std::string>& boundThread,
                                           const std::optional<std::string>& envThread,
                                           const std::string& cwd) const;
    // Sub-thread rows of a thread (newest first, at most 20), as cards.
    std::vector<AgentTreeRecords::Subagent> childThreads(const std::string& threadId) const;
    // MCP threads among the known ids or in the candidate folders (at most 5,
    // most recent first); nothing is asked when both sets are empty.
    std::vector<CodexThreads::McpProbeRow> consultProbe(const std::vector<std::string>& knownIds,
                                                        const std::vector<std::string>& cwds) const;

    // Statements, with their parameters numbered from ?1.
    static std::string threadByIdSql();
    static std::string threadByEnvSql();
    static std::string threadByCwdSql();
    static std::string childThreadsSql();
    static std::string consultProbeSql(std::size_t knownCount, std::size_t cwdCount);

    // "file:" + the path percent-encoded where a URI needs it + the
    // read-only, immutable query.
    static std::string immutableUri(std::string_view path);

private:
    std::string home_{};
    Limits limits_;
    Runner runner_;
};

}  // namespace tarnwick
