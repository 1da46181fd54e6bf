// The tree view tool from outside: a state with a card of each kind
// reported as the tables say, light and dark shots, and a real `sleep 300`
// stopped (or not) through the popover and dialog.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"
#include "TreeViewTool.h"

// Declared here because POSIX leaves that to the program; Sleeper hands it on so the child
// inherits this environment.
extern char** environ;

namespace tarnwick {
namespace {

using nlohmann::json;

const QString fixture = QStringLiteral(TARNWICK_FIXTURES_DIR "/agent-tree/cards-state.json");

std::vector<json> run(const QStringList& args, int expectExit = 0) { return test::runTreeView(args, expectExit); }

// Gives a JSON null when no card has the key, so a caller can ask is_object() before it reads
// fields.
json cardOf(const json& report, const std::string& key) {
    for (const auto& c : report["cards"])
        if (c["key"] == key) return c;
    return nullptr;
}

TEST(TreeViewToolTest, ReportsEveryKindOfCard) {
    auto out = run({"cards", fixture, "--report"});
    ASSERT_EQ(out.size(), 1u);
    const json& r = out[0];
    std::vector<std::string> keys;
    for (const auto& c : r["cards"]) keys.push_back(c["key"]);
    // A key is a prefix for the kind and the record's id. The order is part of the check:
    // subagents, external calls, peer sessions, then processes.
    EXPECT_EQ(keys, (std::vector<std::string>{"sub-a1", "sub-w1", "ext-e1", "ext-e2", "peer-p1", "proc-10", "proc-11",
                                              "proc-12", "proc-13", "proc-14"}));
    // A middle dot, U+00B7, in UTF-8 with a space on each side; it joins the parts of kickers and
    // meta lines.
    const std::string dot = " \xC2\xB7 ";
    struct Case {
        const char* key;
        const char* icon;
        // Parts without a value leave no separator behind: the LSP card has an empty meta, and the
        // finished shell shows just its PID and elapsed time.
        std::string kicker, title, meta;
        const char* chip;
        const char* chipKind;
        // Does not follow from the chip alone: the cards marked Done can be dismissed, but so can
        // the peer session that is still Thinking.
        bool dismiss;
    } cases[] = {
        {"sub-a1", "agent:claude:done", "SUBAGENT", "reviewer", "reviewer" + dot + "sonnet" + dot + "out 2.0k tok",
         "Done", "check", true},
        {"sub-w1", "agent:codex:thinking", "SUBAGENT / WORKFLOW", "Plan the migration", "planner" + dot + "out 812 tok",
         "Thinking", "dot", false},
        {"ext-e1", "agent:codex:done", "CODEX" + dot + "CLI", "Review the diff", "gpt-5" + dot + "1:05", "Done",
         "check", true},
        {"ext-e2", "glyph:bot", "CLAUDE" + dot + "MCP", "Ask Claude", "reading", "Running", "dot", false},
        {"peer-p1", "agent:claude:thinking", "CLAUDE" + dot + "SESSION", "p1", "\xE2\x86\x90 Hello there", "Thinking",
         "dot", true},
        {"proc-10", "glyph:terminal", "SHELL", "npm test", "PID 4242" + dot + "0:07", "Done", "check", true},
        {"proc-11", "glyph:plug", "MCP SERVER", "context7", "PID 4243", "Serving", "dot", false},
        {"proc-12", "glyph:code", "LSP", "rust-analyzer", "", "Serving", "dot", false},
        {"proc-13", "agent:codex:running", "CODEX" + dot + "CLI", "codex exec",
         "gpt-5" + dot + "high" + dot + "PID 4244", "Stopping\xE2\x80\xA6", "plain", false},
        {"proc-14", "glyph:box", "PROCESS", "make -j8", "PID 4245" + dot + "1:02:05", "Done", "check", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const json card = cardOf(r, c.key);
        // Stops before the lookups below, which need an object.
        ASSERT_TRUE(card.is_object());
        EXPECT_EQ(card["icon"], c.icon);
        EXPECT_EQ(card["kicker"], c.kicker);
        EXPECT_EQ(card["title"], c.title);
        EXPECT_EQ(card["meta"], c.meta);
        EXPECT_EQ(card["chip"], c.chip);
        EXPECT_EQ(card["chipKind"], c.chipKind);
        EXPECT_EQ(card["dismiss"], c.dismiss);
        EXPECT_EQ(card["selected"], false);
        EXPECT_EQ(card["w"], 330);
    }
    // Nothing was tapped in this run, so neither a popover nor a dialog is open.
    EXPECT_TRUE(r["popover"].is_null());
    EXPECT_TRUE(r["dialog"].is_null());
}

// Every run is a new process that starts with no selection; several --tap options in one run act
// in the order given.
TEST(TreeViewToolTest, TapsOpenPopovers) {
    auto ext = run({"cards", fixture, "--tap", "ext-e1", "--report"});
    ASSERT_EQ(ext.size(), 1u);
    EXPECT_EQ(cardOf(ext[0], "ext-e1")["selected"], true);
    EXPECT_EQ(ext[0]["popover"]["key"], "ext-e1");
    // The tags in "Review <b>this</b> diff" must come through as plain characters and not be taken
    // as markup.
    EXPECT_EQ(ext[0]["popover"]["texts"],
              (json{"CODEX \xC2\xB7 gpt-5", "Request", "Review <b>this</b> diff", "Reply", "Looks fine."}));
    EXPECT_TRUE(ext[0]["popover"]["stop"].is_null());

    auto running = run({"cards", fixture, "--tap", "ext-e2", "--report"});
    // Without a model the heading is the agent alone, and while the call has no reply "Running"
    // takes the place of the reply section.
    EXPECT_EQ(running[0]["popover"]["texts"], (json{"CLAUDE", "Request", "Summarise", "Running"}));

    auto sub = run({"cards", fixture, "--tap", "sub-w1", "--report"});
    EXPECT_EQ(sub[0]["popover"]["texts"], (json{"Plan the migration", "9:01:02", "Read Cargo.toml", "cargo build"}));

    // A second tap elsewhere moves the selection; the same tap twice clears it.
    auto moved = run({"cards", fixture, "--tap", "proc-11", "--tap", "proc-10", "--report"});
    EXPECT_EQ(moved[0]["popover"]["key"], "proc-10");
    EXPECT_EQ(cardOf(moved[0], "proc-11")["selected"], false);
    auto twice = run({"cards", fixture, "--tap", "peer-p1", "--tap", "peer-p1", "--report"});
    EXPECT_TRUE(twice[0]["popover"].is_null());

    auto mcp = run({"cards", fixture, "--tap", "proc-11", "--report"});
    EXPECT_EQ(mcp[0]["popover"]["texts"], (json{"npx -y context7-mcp", "PID 4243"}));
    // The server is still serving, yet its popover offers no stop.
    EXPECT_TRUE(mcp[0]["popover"]["stop"].is_null());
}

TEST(TreeViewToolTest, ShotsInBothThemes) {
    QTemporaryDir dir;
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        // One file per theme, so the dark pass cannot read the light picture by mistake.
        const QString shot = dir.filePath(QStringLiteral("cards-%1.png").arg(theme));
        run({"cards", fixture, "--theme", theme, "--tap", "peer-p1", "--shot", shot});
        QImage image(shot);
        // A missing or unreadable file gives a null image, which has no pixels to sample below.
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 330);
        // The fixture has ten cards, so the picture must leave more than 60 pixels for each.
        EXPECT_GT(image.height(), 10 * 60);
        // A card's body is white in the light theme, (36, 36, 40) in the dark.
        const QColor body = image.pixelColor(16 + 200, 16 + 3);
        EXPECT_EQ(body.rgb(), std::string(theme) == "light" ? QColor(255, 255, 255).rgb() : QColor(36, 36, 40).rgb());
    }
}

// Two exit codes are told apart: 1 when the state file is missing or holds a bad record, 2 when
// the arguments themselves are wrong, as with no file or an unknown theme.
TEST(TreeViewToolTest, RejectsBadInput) {
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("bad.json"));
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tool starts.
    std::ofstream(bad.toStdString()) << R"({"procs": [{"id": "1", "kind": "daemon", "title": "x", "command": "x"}]})";
    run({"cards", bad, "--report"}, 1);
    run({"cards", dir.filePath(QStringLiteral("missing.json"))}, 1);
    run({"cards"}, 2);
    run({"cards", fixture, "--theme", "pink"}, 2);
}

// A state with one live process, written as a watch line.
QString stateFor(const QTemporaryDir& dir, pid_t pid, std::uint64_t ticks, const std::string& kind = "other") {
    // The name is fixed, so each call replaces the state written before it in the same directory.
    const QString path = dir.filePath(QStringLiteral("live.json"));
    // The pid goes together with the start ticks, because a pid alone can be reused by a later
    // process.
    json proc = {
        {"id", "s1"},          {"pid", pid},        {"kind", kind},  {"title", "sleep 300"}, {"command", "sleep 300"},
        {"startTicks", ticks}, {"stopping", false}, {"ended", false}};
    std::ofstream(path.toStdString()) << json{{"procs", json::array({proc})}, {"ended", false}}.dump() << "\n";
    return path;
}

// Owns a real child process for one test: the constructor starts it and waits until it runs, and
// the destructor kills and reaps it.
class Sleeper {
public:
    Sleeper() {
        // posix_spawnp takes pointers to non-const char, so the arguments are local arrays and not
        // string literals.
        char sleep[] = "sleep", arg[] = "300";
        char* argv[] = {sleep, arg, nullptr};
        posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ);
        // Until the child has become sleep, its record may carry another name. The loop tries 200
        // times with 10 ms between, about 2 s, and then goes on without an error.
        for (int i = 0; i < 200; ++i) {
            auto r = ProcessInspector::statRecord(pid_);
            if (r && r->comm == "sleep") break;
            ::usleep(10'000);
        }
    }
    // A child that the tool has already stopped stays a zombie until waitpid, so its pid is still
    // reserved when the signal is sent.
    ~Sleeper() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    // Reads the record without a check, so it may only be called while the child has one.
    std::uint64_t ticks() const { return ProcessInspector::statRecord(pid_)->startTicks; }
    // A zombie counts as dead. This process is the parent and reaps only in the destructor, so a
    // stopped child still has a record, and testing for the record alone would report it alive.
    bool alive() const {
        auto r = ProcessInspector::statRecord(pid_);
        return r && !r->zombie();
    }

private:
    pid_t pid_ = -1;
};

// The three runs share one sleeper, so the one that really stops it has to come last.
TEST(TreeViewToolTest, StopThroughThePopoverAndDialog) {
    QTemporaryDir dir;
    Sleeper sleeper;
    ASSERT_TRUE(sleeper.alive());

    auto cancelled =
        run({"cards", stateFor(dir, sleeper.pid(), sleeper.ticks()), "--stop", "proc-s1", "--cancel", "--report"});
    // One report while the dialog is open and one after Cancel, which is why the dialog is checked
    // in the first and its absence in the second.
    ASSERT_EQ(cancelled.size(), 2u);
    EXPECT_EQ(cancelled[0]["dialog"],
              (json{{"title", "Stop \"sleep 300\"?"},
                    {"message", "Work in progress will be interrupted. This cannot be undone."}}));
    // Asking to stop has closed the popover by the time the dialog shows.
    EXPECT_TRUE(cancelled[0]["popover"].is_null());
    EXPECT_TRUE(cancelled[1]["dialog"].is_null());
    EXPECT_EQ(cardOf(cancelled[1], "proc-s1")["chip"], "Running");
    EXPECT_TRUE(sleeper.alive());

    // A stale copy (another start) signals nothing.
    run({"cards", stateFor(dir, sleeper.pid(), sleeper.ticks() + 3), "--stop", "proc-s1", "--wait", "200"});
    // The state had the right pid but start ticks 3 too high. The --wait gives a wrongly sent
    // signal time to arrive before this check.
    EXPECT_TRUE(sleeper.alive());

    auto stopped =
        run({"cards", stateFor(dir, sleeper.pid(), sleeper.ticks()), "--stop", "proc-s1", "--wait", "300", "--report"});
    ASSERT_EQ(stopped.size(), 2u);
    EXPECT_EQ(cardOf(stopped[1], "proc-s1")["chip"], "Stopping\xE2\x80\xA6");
    bool gone = false;
    // The process may need a moment to end after the signal, so this polls up to 100 times at 20
    // ms, about 2 s, and leaves as soon as it is gone.
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = !sleeper.alive();
        ::usleep(20'000);
    }
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace tarnwick
