#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <nlohmann/json.hpp>

#include "TreeFixture.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace tarnwick::test {
namespace {

template <typename Done>
bool spin(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void writeFile(const std::string& path, const std::string& text, bool append = false) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc)) << text;
}

std::string record(const std::string& type, json payload, std::optional<std::string> stamp = std::nullopt) {
    json r{{"type", type}, {"payload", std::move(payload)}};
    if (stamp) r["timestamp"] = *stamp;
    return r.dump() + "\n";
}

std::string exec(const std::string& callId, const std::string& code) {
    return record("response_item", {{"type", "custom_tool_call"}, {"name", "exec"}, {"call_id", callId}, {"input", code}});
}

std::string output(const std::string& callId, const std::string& text) {
    return record("response_item", {{"type", "custom_tool_call_output"}, {"call_id", callId}, {"output", text}});
}

// A Codex pane over a fixture home: the rollout is read straight by
// ingestCodexRollout, the clock is the fixture's.
struct CodexTree {
    TreeFixture f;
    std::unique_ptr<AgentTreeModel> model;
    std::string rollout;
    CodexTree() {
        f.pane.info = AgentInfo{};
        f.pane.info->kind = AgentKind::codex;
        rollout = f.home.path().toStdString() + "/.codex/sessions/r.jsonl";
        writeFile(rollout, "");
        model = f.makeModel();
    }
    void ingest(const std::optional<std::string>& owner = std::nullopt) { model->ingestCodexRollout(rollout, owner); }
    void append(const std::string& text) { writeFile(rollout, text, true); }
};

void sql(sqlite3* db, const std::string& text) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
}

// A state database without "-shm" (Codex not running): the immutable open.
void writeStateDb(const std::string& home, const std::string& cwd, const std::string& rollout,
                  const std::string& childRollout) {
    std::filesystem::create_directories(home + "/.codex");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((home + "/.codex/state_5.sqlite").c_str(), &db), SQLITE_OK);
    sql(db, "CREATE TABLE threads (id TEXT, rollout_path TEXT, name TEXT, tokens_used INTEGER, cwd TEXT, source TEXT,"
            " recency_at INTEGER, agent_nickname TEXT, first_user_message TEXT, title TEXT, created_at INTEGER,"
            " model TEXT, agent_role TEXT, agent_path TEXT);"
            "CREATE TABLE thread_spawn_edges (parent_thread_id TEXT, child_thread_id TEXT, status TEXT);");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO threads VALUES (?,?,?,5,?,'cli',?,'scout','look around',NULL,100,'gpt-5','explorer',NULL)",
                       -1, &insert, nullptr);
    auto row = [&](const char* id, const std::string& path, const char* name, int recency) {
        sqlite3_bind_text(insert, 1, id, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, path.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, cwd.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 5, recency);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    };
    row("main-thread", rollout, "Fix the parser", 10);
    row("child-thread", childRollout, "", 20);
    sqlite3_finalize(insert);
    sql(db, "INSERT INTO thread_spawn_edges VALUES ('main-thread','child-thread','open');");
    sqlite3_close(db);
}

TEST(CodexTree, LookupBacksOffWhileNothingIsFound) {
    CodexTree t;  // no state database: every lookup misses
    struct Step {
        std::chrono::milliseconds wait;
        int misses;
    } steps[] = {
        {0ms, 1},       // the construction pass looked up at once
        {1999ms, 1},    {1ms, 2},     // 2 s after one miss
        {3999ms, 2},    {1ms, 3},     // 4 s after two
        {7999ms, 3},    {1ms, 4},     // 8 s after three
        {7999ms, 4},    {1ms, 5},     // and 8 s from then on
    };
    ASSERT_TRUE(spin([&] { return !t.model->adapterBusy(); }));
    for (const auto& step : steps) {
        t.f.advance(step.wait);
        t.model->refresh();
        ASSERT_TRUE(spin([&] { return !t.model->adapterBusy(); }));
        EXPECT_EQ(t.model->codexResolveMisses(), step.misses) << "after " << step.wait.count() << " ms";
    }
    EXPECT_TRUE(t.f.logged("tree: codex resolve miss (cwd=/work)"));
}

TEST(CodexTree, FindsThePanesThreadAndItsRunningChild) {
    TreeFixture f;
    std::string home = f.home.path().toStdString();
    std::string cwd = home + "/it's here";
    std::string rollout = home + "/.codex/sessions/main.jsonl";
    std::string child = home + "/.codex/sessions/child.jsonl";
    writeFile(rollout, record("event_msg", {{"type", "user_message"}, {"message", "hello"}}, "2026-12-14T10:00:00Z"));
    writeFile(child, record("event_msg", {{"type", "task_started"}}, "2026-12-14T10:00:01Z"));
    writeStateDb(home, cwd, rollout, child);
    f.pane.directory = cwd;
    f.pane.info->kind = AgentKind::codex;
    auto model = f.makeModel();
    model->setLogTarget("main");
    ASSERT_TRUE(spin([&] { return model->codexRolloutPath().has_value(); }));
    EXPECT_EQ(model->codexRolloutPath(), rollout);
    EXPECT_EQ(model->codexThreadId(), "main-thread");
    EXPECT_EQ(model->sessionName(), "Fix the parser");
    ASSERT_EQ(model->subagents().size(), 1u);
    EXPECT_EQ(model->subagents()[0].id, "child-thread");
    EXPECT_TRUE(model->subagents()[0].running);
    EXPECT_TRUE(f.logged("tree: codex thread=main-thread rollout=" + rollout));
    EXPECT_TRUE(f.logged("tree: codex children thread=main-thread rows=1 parsed=1"));
    // The next pass reads the rollout and the log tail.
    f.advance(2s);
    model->refresh();
    ASSERT_EQ(model->logRows().size(), 1u);
    EXPECT_EQ(model->logRows()[0].text, "\u25B7 hello");
    auto progress = model->codexReadProgress();
    EXPECT_EQ(progress.size(), 5u);
    EXPECT_EQ(progress["offset"], std::filesystem::file_size(rollout));
}

TEST(CodexTree, MainLogIsEmptyBeforeTheRolloutIsKnown) {
    CodexTree t;
    t.model->setLogTarget("main");
    t.model->refreshLog();
    EXPECT_TRUE(t.model->logRows().empty());
    EXPECT_TRUE(t.model->codexReadProgress().empty());
}

TEST(CodexTree, BackfillStartsInTheLastMebibyte) {
    struct Case {
        const char* name;
        std::size_t size;
        char firstByte;
        bool firstCallKept;
    } cases[] = {
        {"exactly 1 MiB is read from the start", 1'048'576, '{', true},
        {"one byte more starts at offset 1 and drops the cut line", 1'048'577, '{', false},
        {"one byte more after a line feed keeps the next line", 1'048'577, '\n', true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CodexTree t;
        // A running exec call first (kept by the backfill), then padding.
        std::string first = exec("first", R"(tools.exec({cmd: "make"}))");
        std::string text = c.firstByte == '\n' ? "\n" + first : first;
        std::string tail = exec("last", R"(tools.exec({cmd: "ls"}))");
        std::string pad = std::string(c.size - text.size() - tail.size() - 1, ' ') + "\n";
        text += pad + tail;
        ASSERT_EQ(text.size(), c.size);
        writeFile(t.rollout, text);
        t.ingest();
        EXPECT_EQ(t.model->toolShells().contains("first"), c.firstCallKept);
        EXPECT_TRUE(t.model->toolShells().contains("last"));
    }
}

TEST(CodexTree, ExecCallsBecomeToolShellsAndClaudeCards) {
    CodexTree t;
    t.ingest();  // the empty backfill
    t.append(exec("X", R"(tools.exec({cmd: "make"})
tools.exec({cmd: "make test"}))"));
    t.append(exec("Y", R"(tools.exec({cmd: "ls"}))"));
    t.append(exec("Z", R"(const a = await tools.mcp__claude__claude({prompt: "\nReview A", model: "opus"});
const b = await tools["mcp__claude__claude-reply"]({prompt: "Review B", sessionId: "s-b"});)"));
    t.ingest();
    EXPECT_TRUE(t.model->toolShells().contains("X#0"));
    EXPECT_TRUE(t.model->toolShells().contains("X#1"));
    EXPECT_TRUE(t.model->toolShells().contains("Y"));
    auto& cards = t.model->externalById();
    ASSERT_TRUE(cards.contains("codex-claude-Z"));
    ASSERT_TRUE(cards.contains("codex-claude-Z#1"));
    EXPECT_EQ(cards.at("codex-claude-Z").title, "Review A");
    EXPECT_EQ(cards.at("codex-claude-Z").model, "opus");
    EXPECT_EQ(cards.at("codex-claude-Z#1").threadId, "s-b");
    EXPECT_TRUE(t.f.logged("tree: codex\u2192claude call card=codex-claude-Z tool=claude model=opus"));

    // The output names the second call's session: only it gets the reply.
    t.f.advance(1s);
    t.append(output("Z", R"({"content":"B is fine","sessionId":"s-b"})"));
    t.ingest();
    EXPECT_FALSE(cards.at("codex-claude-Z").reply);
    EXPECT_EQ(cards.at("codex-claude-Z#1").reply, "B is fine");
    EXPECT_TRUE(cards.at("codex-claude-Z").endedAt);
    EXPECT_TRUE(cards.at("codex-claude-Z").confirmedEnd);
    EXPECT_TRUE(t.model->returnPulses().contains("ext-codex-claude-Z#1"));

    // A sub-agent's rollout gives owned shells and no cards.
    std::string sub = t.f.home.path().toStdString() + "/.codex/sessions/sub.jsonl";
    writeFile(sub, "");
    t.model->ingestCodexRollout(sub, std::string("kid"));
    writeFile(sub, exec("K", R"(tools.mcp__claude__claude({prompt: "p"}); tools.exec({cmd: "pwd"}))"), true);
    t.model->ingestCodexRollout(sub, std::string("kid"));
    EXPECT_EQ(t.model->toolShells().at("K").owner, "kid");
    EXPECT_FALSE(cards.contains("codex-claude-K"));
}

TEST(CodexTree, ReplyWithoutSessionIdEndsBothCardsUnanswered) {
    CodexTree t;
    t.ingest();
    t.append(exec("Z", R"(tools.mcp__claude__claude({prompt: "A"}); tools.mcp__claude__claude({prompt: "B"}))"));
    t.append(output("Z", std::string(7000, 'r')));
    t.append(exec("W", R"(tools.mcp__claude__claude({prompt: "C"}))"));
    t.append(output("W", std::string(7000, 'r')));
    t.ingest();
    auto& cards = t.model->externalById();
    EXPECT_FALSE(cards.at("codex-claude-Z").reply);
    EXPECT_FALSE(cards.at("codex-claude-Z#1").reply);
    EXPECT_TRUE(cards.at("codex-claude-Z#1").endedAt);
    EXPECT_EQ(cards.at("codex-claude-W").reply->size(), 6000u);
}

TEST(CodexTree, RunningCellsAreFollowedThroughWaits) {
    struct Case {
        const char* name;
        json cellId;
    } cases[] = {{"cell id as text", "7"}, {"cell id as a number", 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CodexTree t;
        t.ingest();
        t.append(exec("X", R"(tools.mcp__claude__claude({prompt: "long"}); tools.exec({cmd: "sleep 9"}))"));
        t.append(output("X", "Script running with cell ID 7"));
        t.ingest();
        EXPECT_FALSE(t.model->toolShells().at("X").endedAt);
        EXPECT_FALSE(t.model->externalById().at("codex-claude-X").endedAt);
        t.append(record("response_item", {{"type", "function_call"}, {"name", "wait"}, {"call_id", "W"},
                                          {"arguments", json{{"cell_id", c.cellId}}.dump()}}));
        t.append(record("response_item", {{"type", "function_call_output"}, {"call_id", "W"}, {"output", "done"}}));
        t.ingest();
        EXPECT_TRUE(t.model->toolShells().at("X").endedAt);
        EXPECT_EQ(t.model->externalById().at("codex-claude-X").reply, "done");
    }
}

// Cells and waits whose outputs never come must not grow for the life of
// the model.
TEST(CodexTree, CellMapsAreBounded) {
    CodexTree t;
    t.ingest();
    std::string text;
    for (std::size_t i = 0; i < AgentTreeModel::codexCellMapLimit + 50; ++i) {
        text += output("X" + std::to_string(i), "Script running with cell ID c" + std::to_string(i));
        text += record("response_item", {{"type", "function_call"}, {"name", "wait"}, {"call_id", "W" + std::to_string(i)},
                                         {"arguments", json{{"cell_id", "c" + std::to_string(i)}}.dump()}});
    }
    t.append(text);
    t.ingest();
    EXPECT_LE(t.model->codexCellMapSize(), 2 * AgentTreeModel::codexCellMapLimit);
    // The newest cell still chains through its wait.
    std::string last = std::to_string(AgentTreeModel::codexCellMapLimit + 49);
    t.append(exec("late", R"(tools.exec({cmd: "x"}))"));
    t.append(output("W" + last, "ok"));
    t.ingest();
    EXPECT_TRUE(t.model->toolShells().contains("late"));
}

TEST(CodexTree, BackfillKeepsOnlyWhatIsStillLive) {
    CodexTree t;
    std::string old = "2000-01-01T00:00:00Z";
    std::string text = record("response_item", {{"type", "custom_tool_call"}, {"name", "exec"}, {"call_id", "done"},
                                                {"input", R"(tools.exec({cmd: "make"}))"}}, old) +
                       record("response_item", {{"type", "custom_tool_call_output"}, {"call_id", "done"}, {"output", "ok"}}, old) +
                       record("response_item", {{"type", "custom_tool_call"}, {"name", "exec"}, {"call_id", "live"},
                                                {"input", R"(tools.exec({cmd: "serve"}))"}}, old) +
                       record("response_item", {{"type", "custom_tool_call"}, {"name", "exec"}, {"call_id", "old-claude"},
                                                {"input", R"(tools.mcp__claude__claude({prompt: "q"}))"}}, old) +
                       record("response_item", {{"type", "custom_tool_call_output"}, {"call_id", "old-claude"}, {"output", "a"}}, old);
    writeFile(t.rollout, text);
    t.ingest();
    EXPECT_FALSE(t.model->toolShells().contains("done"));
    EXPECT_TRUE(t.model->toolShells().contains("live"));
    EXPECT_FALSE(t.model->externalById().contains("codex-claude-old-claude"));
    EXPECT_TRUE(t.model->returnPulses().empty());
    EXPECT_FALSE(t.f.logged("codex\u2192claude"));
    // A result read late (its record more than 5 s old) ends without a pulse.
    t.append(exec("Q", R"(tools.mcp__claude__claude({prompt: "q"}))"));
    t.append(record("response_item", {{"type", "custom_tool_call_output"}, {"call_id", "Q"}, {"output", "a"}}, old));
    t.ingest();
    EXPECT_TRUE(t.model->externalById().at("codex-claude-Q").endedAt);
    EXPECT_FALSE(t.model->returnPulses().contains("ext-codex-claude-Q"));
}

}  // namespace
}  // namespace tarnwick::test
