// The tarnwick-activity tool end to end: the outside checks of the readers,
// run the way a developer runs them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "Support/TempFolder.h"

namespace tarnwick {
namespace {

using nlohmann::json;
using test::TempFolder;

// Makes one shell word. A single quote closes the string, adds an escaped quote and opens it
// again, so it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

// Returns what the command printed to standard output. A failed start gives an empty string and
// the exit status plays no part, so callers judge by the text alone.
std::string capture(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe))
        out.append(buf, n);
    ::pclose(pipe);
    return out;
}

json tool(const std::vector<std::string>& args) {
    std::string command = TARNWICK_ACTIVITY_TOOL;
    for (const auto& a : args)
        command += " " + quote(a);
    // The false turns parse exceptions off: empty or broken output gives a discarded value. That
    // value is not null, so an is_null check passes only if the tool really printed null.
    return json::parse(capture(command), nullptr, false);
}

TEST(ActivityTool, CodexThreadWithAndWithoutShm) {
    TempFolder home;
    std::filesystem::create_directories(home.path() + "/.codex");
    std::filesystem::copy_file(std::string(TARNWICK_FIXTURES_DIR) + "/agent-activity/codex/state_5.sqlite",
                               home.path() + "/.codex/state_5.sqlite");
    for (bool shm : {false, true}) {
        SCOPED_TRACE(shm ? "with -shm" : "without -shm");
        // The first pass has no such file. Once written it stays for the rest of the second pass,
        // and the same answers are expected although the file is empty.
        if (shm)
            home.write(".codex/state_5.sqlite-shm", "");
        auto bound = tool({"read", "codex-thread", home.path(), "--cwd", "/w/a", "--thread", "bound", "--env-thread",
                           "env-thread"});
        EXPECT_EQ(bound["id"], "bound");
        EXPECT_EQ(bound["name"], "bound name");
        auto recent = tool({"read", "codex-thread", home.path(), "--cwd", "/w/a"});
        EXPECT_EQ(recent["id"], "recent-cwd") << "not the newer mcp or spawned thread";
        // Stops the test before the lines below index into the list.
        ASSERT_EQ(recent["children"].size(), 1u);
        EXPECT_EQ(recent["children"][0]["name"], "scout");
        EXPECT_EQ(recent["children"][0]["startedAt"], 200.0);
        EXPECT_EQ(tool({"read", "codex-thread", home.path(), "--cwd", "/tmp/it's"})["id"], "quote-cwd");
        auto parent = tool({"read", "codex-thread", home.path(), "--cwd", "/w/q"});
        EXPECT_EQ(parent["id"], "par'ent");
        EXPECT_EQ(parent["children"].size(), 2u);
        EXPECT_TRUE(tool({"read", "codex-thread", home.path(), "--cwd", "/none"}).is_null());
    }
}

TEST(ActivityTool, ExecCallsMatchPythonJson5) {
    // Each argument text as python3-json5 reads it must give the tool's call.
    const std::vector<std::string> arguments = {
        "{prompt: 'hi', model: 'opus',}",
        "{prompt: 'x', sessionId: 's1'}",
        "{\n  // who\n  prompt: \"multi\\nline\", cwd: '/w', sessionId: 'abc',\n}",
        "{prompt: '\\u65e5\\u672c', model: 'sonnet', extra: [1,2,],}",
    };
    // Both files are rewritten in this one folder on every turn, so the tool and Python read the
    // same argument text.
    TempFolder dir;
    for (const auto& args : arguments) {
        SCOPED_TRACE(args);
        const std::string code = "const r = await tools.mcp__claude__claude(" + args + ");\n";
        auto out = tool({"read", "exec", dir.write("exec.js", code)});
        ASSERT_EQ(out["calls"].size(), 1u) << out.dump();
        // Python's get prints null for a key that is not there. Reading an absent key of the
        // tool's non-const json also yields null, so the row without a model still compares equal.
        const std::string script = dir.write("oracle.py",
                                             "import json, json5, sys\n"
                                             "v = json5.loads(open(sys.argv[1], encoding='utf-8').read())\n"
                                             "print(json.dumps({k: v.get(k) for k in ('prompt','model','sessionId')}))\n");
        auto expected = json::parse(capture("/usr/bin/python3 " + script + " " + dir.write("args.json5", args)),
                                    nullptr, false);
        // Without /usr/bin/python3 or its json5 module the script prints nothing to parse, and the
        // test stops here instead of comparing against nothing.
        ASSERT_FALSE(expected.is_discarded());
        for (const char* key : {"prompt", "model", "sessionId"})
            EXPECT_EQ(out["calls"][0][key], expected[key]) << key;
    }
}

TEST(ActivityTool, TodosLogAndTitles) {
    TempFolder home;
    home.write(".claude/teams/t/config.json", R"({"members":[{"cwd":"/w"}],"createdAt":1})");
    // The ids differ from the file names 0.json to 3.json, so the order must come from the
    // content. Ids sort as integers and x counts as 0: -1, x, 2, 10.
    const char* ids[] = {"10", "2", "x", "-1"};
    for (int i = 0; i < 4; ++i)
        home.write(".claude/tasks/t/" + std::to_string(i) + ".json",
                   std::string(R"({"id":")") + ids[i] + R"(","subject":"s"})");
    auto todos = tool({"read", "todos", home.path(), "--cwd", "/w"});
    std::vector<std::string> order;
    for (const auto& t : todos["todos"])
        order.push_back(t["id"]);
    EXPECT_EQ(order, (std::vector<std::string>{"-1", "x", "2", "10"}));

    std::string transcript;
    for (int i = 1; i <= 55; ++i)
        transcript += json{{"type", "assistant"},
                           {"message", {{"content", json::array({{{"type", "text"}, {"text", std::to_string(i)}}})}}}}
                          .dump() +
                      "\n";
    auto rows = tool({"read", "log", home.write("t.jsonl", transcript)});
    ASSERT_EQ(rows.size(), 40u);
    // Of 55 rows the last 40 stay, so the first is 55 - 40 + 1 = 16. Ids are numbered before the
    // cut and do not restart at 1.
    EXPECT_EQ(rows[0]["id"], 16);
    EXPECT_EQ(tool({"read", "log", home.path() + "/t.jsonl", "--max", "5"}).size(), 5u);

    auto title = tool({"read", "title", "/bin/zsh", "-c", "make test"});
    EXPECT_EQ(title["codex"], "make test");
    // The id is the 36 characters before the extension; the x in front of it has to stay out.
    EXPECT_EQ(tool({"read", "rollout-id", "/h/.codex/sessions/rollout-x-0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b.jsonl"}),
              "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
}

}  // namespace
}  // namespace tarnwick
