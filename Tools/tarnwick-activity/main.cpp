// tarnwick-activity read KIND PATH [options]: runs one of the agent tree's
// readers over files and prints the result as one JSON value (field names as
// in the records, times in seconds since 1970, absent values null).
// tarnwick-activity watch [options]: a live tree model, one JSON line per
// change (Watch.cpp).

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentActivity/AgentActivity.h"
#include "Tarnwick/Core/AgentActivity/AgentActivityJson.h"
#include "Tarnwick/Core/AgentActivity/AgentFiles.h"
#include "Tarnwick/Core/AgentActivity/AgentText.h"
#include "Tarnwick/Core/AgentTree/CodexStateDb.h"
#include "Watch.h"

using namespace tarnwick;
using nlohmann::json;

namespace {

// Exec inputs and message texts are single records of a transcript or
// rollout; nothing larger is one.
constexpr std::uint64_t kInputFileLimit = 16 << 20;
constexpr std::size_t kDefaultLogRows = 40;
// Consults older than this are over unless asked for by id.
constexpr double kConsultRecency = 1800;

// Prints to stderr, which keeps stdout for JSON alone, and returns the exit code so that main can
// end with it directly.
int usage() {
    std::fprintf(stderr,
                 "usage: tarnwick-activity read KIND PATH [options]\n"
                 "       tarnwick-activity watch --home DIR --kind K --pid P [options]\n"
                 "  todos HOME --cwd DIR\n"
                 "  subagents SESSION_DIR\n"
                 "  tail FILE\n"
                 "  log FILE [--max N]\n"
                 "  exec FILE\n"
                 "  message FILE [--agent A]\n"
                 "  codex-thread HOME --cwd DIR [--thread ID] [--env-thread ID]\n"
                 "  consults HOME [--known ID]... [--cwd DIR]...\n"
                 "  rollout-id PATH\n"
                 "  title ARGV...\n");
    return 2;
}

// Split command line: `named` keeps every occurrence in the order given. With "--cwd /a --cwd /b",
// value("--cwd") is /b, since the last one wins, while values("--cwd") is both; codex-thread uses
// the first form and consults the second.
struct Options {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> named;

    std::optional<std::string> value(const std::string& name) const {
        std::optional<std::string> found;
        for (const auto& [n, v] : named)
            if (n == name)
                found = v;
        return found;
    }
    std::vector<std::string> values(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& [n, v] : named)
            if (n == name)
                out.push_back(v);
        return out;
    }
};

// Options take one value each; "--" ends them.
std::optional<Options> parseOptions(const std::vector<std::string>& args, const std::vector<std::string>& allowed) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) == 0) {
            // The word after an allowed option is taken as its value whatever it looks like, so
            // "--max --cwd" gives --max the value "--cwd". An option at the very end has no value
            // and is refused.
            if (std::find(allowed.begin(), allowed.end(), a) == allowed.end() || i + 1 >= args.size()) {
                std::fprintf(stderr, "tarnwick-activity: bad option %s\n", a.c_str());
                return std::nullopt;
            }
            o.named.emplace_back(a, args[++i]);
        } else {
            o.positional.push_back(a);
        }
    }
    return o;
}

// Gives nothing when the file can't be read or reaches the limit, with the reason on stderr. The
// callers then answer with empty fields, so the exit code is still 0 and only stderr tells this
// from a file without matches.
std::optional<std::string> readInput(const std::string& path) {
    auto text = agentfiles::readFileBelow(path, kInputFileLimit);
    if (!text)
        std::fprintf(stderr, "tarnwick-activity: cannot read %s (missing, or %llu bytes or more)\n", path.c_str(),
                     static_cast<unsigned long long>(kInputFileLimit));
    return text;
}

// Builds one entry per meta file. A session without a readable subagents folder gives an empty
// array, and a missing or bad part of an entry becomes null or "unknown" instead of dropping the
// entry.
json subagentsOf(const std::string& sessionDir) {
    const std::string subDir = sessionDir + "/subagents";
    json out = json::array();
    auto items = agentfiles::listFolder(subDir);
    if (!items)
        return out;
    for (const auto& e : SubagentFiles::subagentMetaEntries(subDir, *items)) {
        // Cuts the suffix off the file name: "agent-a1.meta.json" has 18 characters, less 10
        // leaves "agent-a1", and the transcript is "agent-a1.jsonl" in the same folder. This
        // relies on every listed name ending in that suffix.
        const std::string id = e.meta.substr(0, e.meta.size() - std::strlen(".meta.json"));
        const std::string transcript = e.dir + "/" + id + ".jsonl";
        json entry = {{"id", id}, {"dir", e.dir}, {"meta", e.meta}, {"workflow", e.workflow ? json(*e.workflow) : json()},
                      {"shortId", SubagentFiles::shortId(id)}, {"jsonlPath", transcript}};
        // Stays null when the file is missing, too large, not JSON, or JSON of another type than
        // an object, so readers of the output find either an object or null.
        json metadata = nullptr;
        if (auto text = agentfiles::readFileBelow(e.dir + "/" + e.meta, agentfiles::kSmallFileLimit))
            if (auto parsed = agenttext::parseJson(*text); parsed && parsed->is_object())
                metadata = *parsed;
        entry["metadata"] = metadata;
        auto tail = SubagentFiles::readTranscriptTail(transcript);
        entry["shape"] = std::string(SubagentFiles::tailShapeName(tail ? tail->shape : AgentTreeRecords::SubagentTailShape::unknown));
        entry["model"] = tail && tail->model ? json(*tail->model) : json();
        entry["transcriptModified"] = activityjson::time(agentfiles::modificationTime(transcript));
        // Only workflow entries are looked up, by short id, among the finished ids of their
        // folder. For the others false says nothing about whether the subagent is still running.
        bool finished = false;
        if (e.workflow)
            finished = SubagentFiles::readWorkflowFinishedIds(e.dir).count(SubagentFiles::shortId(id)) > 0;
        entry["finished"] = finished;
        out.push_back(std::move(entry));
    }
    return out;
}

// Two kinds of "nothing" must stay apart: std::nullopt means the command line was wrong and makes
// main print the usage text, while a JSON null is a proper answer, printed with exit code 0.
std::optional<json> run(const std::string& kind, const std::vector<std::string>& rest) {
    // Handled before option parsing, because the words are another program's argument list and may
    // start with "--", which parseOptions would refuse.
    if (kind == "title") {
        if (rest.empty())
            return std::nullopt;
        return json{{"mcp", ProcessTitles::mcpTitle(rest)}, {"codex", ProcessTitles::codexProcessTitle(rest)}};
    }
    if (kind == "rollout-id") {
        if (rest.size() != 1)
            return std::nullopt;
        auto id = CodexThreads::codexThreadId(rest[0]);
        return id ? json(*id) : json(nullptr);
    }
    // An unknown kind gets the same empty list as kinds without options; with a single plain
    // argument it passes the parsing and falls through to the last return.
    auto allowedFor = [&]() -> std::vector<std::string> {
        if (kind == "todos") return {"--cwd"};
        if (kind == "log") return {"--max"};
        if (kind == "message") return {"--agent"};
        if (kind == "codex-thread") return {"--cwd", "--thread", "--env-thread"};
        if (kind == "consults") return {"--known", "--cwd"};
        return {};
    };
    auto options = parseOptions(rest, allowedFor());
    if (!options || options->positional.size() != 1)
        return std::nullopt;
    // Refers into `options`, which therefore has to stay alive and unchanged until the end of the
    // function.
    const std::string& path = options->positional[0];

    if (kind == "todos") {
        auto cwd = options->value("--cwd");
        if (!cwd)
            return std::nullopt;
        auto dir = TeamTasks::resolveTasksDir(cwd, path, std::chrono::system_clock::now());
        return json{{"tasksDir", dir ? json(*dir) : json()}, {"todos", activityjson::toJson(TeamTasks::readTodos(dir))}};
    }
    if (kind == "subagents")
        return subagentsOf(path);
    if (kind == "tail") {
        auto tail = agentfiles::readTail(path, agentfiles::kTailWindow);
        // An unreadable file answers with the same keys as a readable one, so a consumer needs no
        // special case.
        if (!tail)
            return json{{"shape", "unknown"}, {"modelId", nullptr}, {"model", nullptr}};
        auto modelId = SubagentFiles::transcriptTailModelID(tail->bytes);
        auto model = SubagentFiles::subagentTailModel(tail->bytes);
        return json{{"shape", SubagentFiles::tailShapeName(SubagentFiles::classifySubagentTail(tail->bytes))},
                    {"modelId", modelId ? json(*modelId) : json()},
                    {"model", model ? json(*model) : json()}};
    }
    if (kind == "log") {
        std::size_t maxRows = kDefaultLogRows;
        if (auto m = options->value("--max")) {
            char* end = nullptr;
            long v = std::strtol(m->c_str(), &end, 10);
            // strtol stops at the first character it can't use: "20x" leaves *end at the x and is
            // refused, "20" ends at the terminator and gives 20 rows. Zero is allowed; a negative
            // number would become a huge size_t in the cast below.
            if (!end || *end || v < 0)
                return std::nullopt;
            maxRows = static_cast<std::size_t>(v);
        }
        return activityjson::toJson(LogTail::readLogTail(path, std::nullopt, maxRows));
    }
    if (kind == "exec") {
        auto text = readInput(path);
        if (!text)
            return json{{"calls", json::array()}, {"commands", json::array()}};
        return json{{"calls", activityjson::toJson(CodexToolCode::codexClaudeCalls(*text))},
                    {"commands", CodexToolCode::codexExecCommands(*text)}};
    }
    if (kind == "message") {
        auto text = readInput(path);
        if (!text)
            return json{{"peer", nullptr}, {"task", nullptr}, {"handoff", nullptr}};
        const std::string agent = options->value("--agent").value_or("codex");
        auto handoff = SessionMessages::backgroundHandoff(*text, agent);
        return json{{"peer", activityjson::toJson(SessionMessages::parseCrossSessionMessage(*text))},
                    {"peerBaseName", [&]() -> json {
                         // The base name comes from the parsed peer, so the text is parsed again
                         // here and the field is null when it is no cross-session message.
                         auto m = SessionMessages::parseCrossSessionMessage(*text);
                         return m ? json(SessionMessages::peerBaseName(m->peer)) : json();
                     }()},
                    {"task", activityjson::toJson(SessionMessages::parseTaskNotification(*text))},
                    {"handoff", handoff ? json{{"taskId", handoff->taskId}} : json()}};
    }
    if (kind == "codex-thread") {
        auto cwd = options->value("--cwd");
        if (!cwd)
            return std::nullopt;
        CodexStateDb db(path);
        // Both thread ids are optional and handed over separately, leaving the choice between them
        // and the folder to resolveThread.
        auto thread = db.resolveThread(options->value("--thread"), options->value("--env-thread"), *cwd);
        if (!thread)
            return json(nullptr);
        json children = json::array();
        // A thread can be found without an id. Its children can't be queried then, so the array
        // stays empty while rollout and name are still reported.
        if (thread->id)
            children = activityjson::toJson(db.childThreads(*thread->id));
        return json{{"id", thread->id ? json(*thread->id) : json()},
                    {"rollout", thread->rollout},
                    {"name", thread->name ? json(*thread->name) : json()},
                    {"children", children}};
    }
    if (kind == "consults") {
        CodexStateDb db(path);
        auto known = options->values("--known");
        auto rows = db.consultProbe(known, options->values("--cwd"));
        // Taken once, so that all rows are measured against the same moment.
        const double now = AgentTreeRecords::secondsSince1970(std::chrono::system_clock::now());
        json out = json::array();
        for (const auto& r : rows) {
            json j = activityjson::toJson(r);
            // Rows are flagged, not filtered: each one is printed. One last active 1000 seconds
            // ago is kept, as 1000 < 1800; one from 2000 seconds ago is kept only if its id was
            // given with --known.
            j["kept"] = std::find(known.begin(), known.end(), r.id) != known.end() || now - r.recency < kConsultRecency;
            out.push_back(std::move(j));
        }
        return out;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "watch") == 0)
        return watch::run(argc, argv);
    // Four words are the least: program, "read", KIND and one argument. The check also guards
    // argv[2] and argv + 3 below. "read log f --max 5" gives kind "log" and rest {f, --max, 5}.
    if (argc < 4 || std::strcmp(argv[1], "read") != 0)
        return usage();
    std::vector<std::string> rest(argv + 3, argv + argc);
    auto result = run(argv[2], rest);
    if (!result)
        return usage();
    // Transcript text may contain invalid UTF-8, for instance a character cut by a tail window;
    // the default handler would throw instead of printing the answer.
    std::cout << result->dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    return 0;
}
