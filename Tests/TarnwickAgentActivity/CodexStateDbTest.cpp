/*
 * Checks the reader of Codex's SQLite state file against a copied fixture database: which thread a
 * pane gets, its children, the consult probe and how the file is opened. Queries go through
 * codexQuery, which picks a plain or an immutable open by whether a -shm file lies beside the
 * database. Tests of that choice pass in their own run function, the others use the real one. Log
 * lines are captured, since a failed query otherwise shows only as a missing result.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>

#include "Support/TempFolder.h"
#include "Tarnwick/Core/AgentTree/CodexStateDb.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {
namespace {

using test::TempFolder;

const std::string kFixture = std::string(TARNWICK_FIXTURES_DIR) + "/agent-activity/codex/state_5.sqlite";

class CodexStateDbTest : public ::testing::Test {
protected:
    TempFolder home;
    std::vector<std::string> logLines;

    void SetUp() override {
        // Every test gets its own copy, so it can delete the database or add files beside it
        // without touching the fixture.
        std::filesystem::create_directories(home.path() + "/.codex");
        std::filesystem::copy_file(kFixture, home.path() + "/.codex/state_5.sqlite");
        TWDebugLog::setCaptureForTesting([this](std::string_view line) { logLines.emplace_back(line); });
    }
    // The capture holds a pointer to this object, so it has to be cleared before the object is
    // destroyed.
    void TearDown() override { TWDebugLog::setCaptureForTesting(nullptr); }
    void addShm() { home.write(".codex/state_5.sqlite-shm", ""); }
};

TEST_F(CodexStateDbTest, ResolvesThePanesThread) {
    struct Case {
        const char* name;
        // The bound thread is tried first and without filters, then the environment's thread, then
        // the most recent one in the folder. A step that finds nothing falls through: missing has
        // no row, so env-thread is used. The environment's thread must also match the folder and
        // be neither spawned nor an mcp thread.
        std::optional<std::string> bound, env;
        std::string cwd;
        std::optional<std::string> id;
    } cases[] = {
        {"most recent in the folder", std::nullopt, std::nullopt, "/w/a", "recent-cwd"},
        {"environment thread", std::nullopt, "env-thread", "/w/a", "env-thread"},
        {"relay-bound before the environment, no filters", "bound", "env-thread", "/w/a", "bound"},
        {"relay-bound thread without a row", "missing", "env-thread", "/w/a", "env-thread"},
        {"spawned child never picked", std::nullopt, "spawned-newest", "/w/a", "recent-cwd"},
        {"mcp thread never picked", std::nullopt, "mcp-newest", "/w/a", "recent-cwd"},
        {"environment thread in another folder", std::nullopt, "env-thread", "/w/q", "par'ent"},
        {"folder with a quote", std::nullopt, std::nullopt, "/tmp/it's", "quote-cwd"},
        {"injection stays a value", std::nullopt, std::nullopt, "x' OR '1'='1", std::nullopt},
        {"unknown folder", std::nullopt, std::nullopt, "/nowhere", std::nullopt},
    };
    // Without -shm the file is opened immutable, with it by its plain path. Both must resolve
    // alike, and the order matters because the file stays once added.
    for (bool shm : {false, true}) {
        if (shm)
            addShm();
        CodexStateDb db(home.path());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (shm ? " (with -shm)" : " (immutable)"));
            auto thread = db.resolveThread(c.bound, c.env, c.cwd);
            EXPECT_EQ(thread ? thread->id : std::nullopt, c.id);
        }
    }
    auto thread = CodexStateDb(home.path()).resolveThread(std::nullopt, std::nullopt, "/w/a");
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->name, std::nullopt) << "an empty name counts as none";
    EXPECT_EQ(thread->tokens, 20);
    EXPECT_EQ(thread->rollout, "/h/.codex/sessions/2026/12/14/rollout-recent.jsonl");
}

TEST_F(CodexStateDbTest, ChildThreadsOfAParentWhoseIdHoldsAQuote) {
    CodexStateDb db(home.path());
    auto children = db.childThreads("par'ent");
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].id, "child-described") << "newest first";
    EXPECT_EQ(children[0].name, "ana");
    EXPECT_EQ(children[0].model, "gpt-5-codex");
    EXPECT_EQ(children[1].id, "child-plain");
    EXPECT_EQ(children[1].desc, "reviewer");
    EXPECT_EQ(children[1].model, std::nullopt);
    // par is a parent of its own with one child. The id matches whole, so the two children of
    // par'ent do not show up here.
    EXPECT_EQ(db.childThreads("par").size(), 1u);
    EXPECT_TRUE(db.childThreads("x' OR '1'='1").empty());
    EXPECT_EQ(logLines.back(), "tree: codex children thread=x' OR '1'='1 rows=0 parsed=0");
}

TEST_F(CodexStateDbTest, ConsultProbe) {
    CodexStateDb db(home.path());
    // The first set holds thread ids, the second folders, and a row may come in through either.
    // mcp-newest is returned here although resolveThread passes it over.
    auto rows = db.consultProbe({"consult-x"}, {"/w/c", "/w/a"});
    std::vector<std::string> ids;
    for (const auto& r : rows)
        ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"consult-x", "consult-old", "mcp-newest"}));
    EXPECT_EQ(rows[0].recency, 2000);
    // This folder does hold a thread, quote-cwd in the test above, so a matching folder alone is
    // not enough for the probe.
    EXPECT_TRUE(db.consultProbe({}, {"/tmp/it's"}).empty());
    EXPECT_EQ(db.consultProbe({"consult-old"}, {}).size(), 1u);

    int runs = 0;
    // Replaces the database run with a counter, which shows that empty sets end the probe before a
    // query is made.
    CodexStateDb counting(home.path(), {}, [&](auto&&...) {
        ++runs;
        return CodexStateDb::Run{};
    });
    EXPECT_TRUE(counting.consultProbe({}, {}).empty());
    EXPECT_EQ(runs, 0) << "nothing asked with both sets empty";
}

TEST_F(CodexStateDbTest, OpenRule) {
    struct Case {
        const char* name;
        bool shm;
        int plainStatus;
        // The number of entries is the number of tries. Only CANTOPEN on the plain path leads to a
        // second, immutable one; another error ends with no output and one log line.
        std::vector<bool> expectedRuns;  // uri flag of each run
        std::optional<std::string> output;
        const char* log;
    } cases[] = {
        {"no -shm: immutable only", false, 0, {true}, "from-uri", nullptr},
        {"-shm: plain path", true, 0, {false}, "from-plain", nullptr},
        {"-shm and CANTOPEN: immutable after", true, SQLITE_CANTOPEN, {false, true}, "from-uri", nullptr},
        {"-shm and another failure: no retry", true, SQLITE_ERROR, {false}, std::nullopt,
         "tree: codex sqlite failed status=1 boom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one home, so a -shm left by the case before would change which open is
        // chosen. Removing a file that is not there is no error.
        std::filesystem::remove(home.path() + "/.codex/state_5.sqlite-shm");
        if (c.shm)
            addShm();
        logLines.clear();
        std::vector<bool> runs;
        CodexStateDb db(home.path(), {}, [&](const std::string& path, bool uri, std::string_view, const auto&) {
            runs.push_back(uri);
            if (uri) {
                EXPECT_EQ(path, CodexStateDb::immutableUri(home.path() + "/.codex/state_5.sqlite"));
                return CodexStateDb::Run{0, "from-uri", ""};
            }
            return CodexStateDb::Run{c.plainStatus, c.plainStatus ? std::nullopt : std::optional<std::string>("from-plain"),
                                     "boom"};
        });
        EXPECT_EQ(db.codexQuery("SELECT 1;", {}), c.output);
        EXPECT_EQ(runs, c.expectedRuns);
        if (c.log) {
            ASSERT_EQ(logLines.size(), 1u);
            EXPECT_NE(logLines[0].find(c.log), std::string::npos) << logLines[0];
        }
    }
}

TEST_F(CodexStateDbTest, RunFailuresAndBounds) {
    const std::string path = home.path() + "/.codex/state_5.sqlite";
    const CodexStateDb::Limits limits;
    auto blank = CodexStateDb::run(path, false, "SELECT '  ';", {}, limits);
    EXPECT_EQ(blank.status, 0);
    EXPECT_EQ(blank.output, std::nullopt) << "white space only is no output";

    auto write = CodexStateDb::run(path, false, "DELETE FROM threads;", {}, limits);
    // Even the plain path is opened read-only. The next line confirms that the rows are still
    // there.
    EXPECT_EQ(write.status, SQLITE_READONLY);
    EXPECT_EQ(CodexStateDb(home.path()).resolveThread(std::nullopt, std::nullopt, "/w/a")->id, "recent-cwd");

    CodexStateDb::Limits quick;
    quick.deadline = std::chrono::milliseconds(20);
    // This query counts without end, so only the deadline of 20 ms can stop it.
    auto slow = CodexStateDb::run(path, false,
                                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n) "
                                  "SELECT count(*) FROM n;",
                                  {}, quick);
    EXPECT_EQ(slow.status, SQLITE_INTERRUPT) << "stopped at the deadline";

    CodexStateDb::Limits small;
    small.maxOutputBytes = 100;
    auto big = CodexStateDb::run(path, false, "SELECT json_object('id',id,'r',rollout_path) FROM threads;", {}, small);
    EXPECT_NE(big.status, 0);
    // Output over the limit is dropped whole, not cut, so a caller gets no half row to parse.
    EXPECT_EQ(big.output, std::nullopt);

    std::filesystem::remove(path);
    logLines.clear();
    EXPECT_EQ(CodexStateDb(home.path()).codexQuery("SELECT 1;", {}), std::nullopt);
    ASSERT_EQ(logLines.size(), 1u);
    // Status 14 is SQLITE_CANTOPEN. There is no -shm here, so the immutable open is the only try
    // and one line is logged.
    EXPECT_NE(logLines[0].find("tree: codex sqlite failed status=14 "), std::string::npos) << logLines[0];
    EXPECT_NE(logLines[0].find(" (immutable)"), std::string::npos);
}

TEST_F(CodexStateDbTest, HomeWithUriCharacters) {
    // In a URI a question mark starts the parameters and a hash the fragment, so both are encoded,
    // as are the space and the percent sign. Slashes stay as they are.
    EXPECT_EQ(CodexStateDb::immutableUri("/tmp/a b?#%"), "file:/tmp/a%20b%3F%23%25?mode=ro&immutable=1");
    TempFolder other;
    // This home has no -shm, so the lookup goes through the encoded URI and proves that SQLite
    // decodes it back to the same path.
    const std::string odd = other.mkdir("h o#m?e%");
    std::filesystem::create_directories(odd + "/.codex");
    std::filesystem::copy_file(kFixture, odd + "/.codex/state_5.sqlite");
    auto thread = CodexStateDb(odd).resolveThread(std::nullopt, std::nullopt, "/w/a");
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->id, "recent-cwd");
}

}  // namespace
}  // namespace tarnwick
