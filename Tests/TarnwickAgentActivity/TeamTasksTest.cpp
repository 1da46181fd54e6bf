#include <gtest/gtest.h>

#include <filesystem>

#include "Support/TempFolder.h"
#include "Tarnwick/Core/AgentActivity/TeamTasks.h"

namespace tarnwick {
namespace {

using test::TempFolder;

std::string config(const std::string& cwd, std::optional<double> createdAt) {
    std::string c = R"({"members":[{"name":"lead","cwd":")" + cwd + R"("}])";
    if (createdAt)
        c += ",\"createdAt\":" + std::to_string(*createdAt);
    return c + "}";
}

class TeamTasksTest : public ::testing::Test {
protected:
    TempFolder home;
    ActivityTime now = std::chrono::system_clock::now();

    void team(const std::string& name, const std::string& content, bool withTasks = true) {
        home.write(".claude/teams/" + name + "/config.json", content);
        if (withTasks)
            home.mkdir(".claude/tasks/" + name);
    }
    std::optional<std::string> resolve(const std::string& cwd) {
        return TeamTasks::resolveTasksDir(cwd, home.path(), now);
    }
    std::string tasks(const std::string& name) { return home.path() + "/.claude/tasks/" + name; }
};

TEST_F(TeamTasksTest, NewestMatchingTeamWins) {
    struct Case {
        const char* name;
        std::optional<double> first, second;
        const char* expected;
    } cases[] = {
        {"larger createdAt", 100, 200, "b"},
        {"equal createdAt: first listed", 100, 100, "a"},
        {"both missing: first listed", std::nullopt, std::nullopt, "a"},
        {"first larger", 300, 200, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home.path() + "/.claude");
        team("a", config("/w", c.first));
        team("b", config("/w", c.second));
        EXPECT_EQ(resolve("/w"), tasks(c.expected));
    }
}

TEST_F(TeamTasksTest, TeamsThatNeverMatch) {
    team("stale", config("/w", 1));
    test::backdate(home.path() + "/.claude/teams/stale", 3 * 86400);
    EXPECT_EQ(resolve("/w"), std::nullopt) << "three days old";

    team("slash", config("/w/", 1));
    EXPECT_EQ(resolve("/w"), std::nullopt) << "trailing slash differs";

    team("no-tasks", config("/x", 1), false);
    EXPECT_EQ(resolve("/x"), std::nullopt) << "no tasks folder yet";
    home.mkdir(".claude/tasks/no-tasks");
    EXPECT_EQ(resolve("/x"), tasks("no-tasks")) << "found once the folder exists";

    team("bad-members", R"({"members":[{"cwd":"/y"}, 3]})");
    EXPECT_EQ(resolve("/y"), std::nullopt) << "one member that is not an object empties the list";
    team("cwd-number", R"({"members":[{"cwd":5}]})");
    team("not-json", "{");
    EXPECT_EQ(resolve("/z"), std::nullopt);
    EXPECT_EQ(TeamTasks::resolveTasksDir(std::nullopt, home.path(), now), std::nullopt);
    EXPECT_EQ(TeamTasks::resolveTasksDir("/w", home.path() + "/missing", now), std::nullopt);
}

TEST_F(TeamTasksTest, ConfigurationSizeLimit) {
    // Padding inside the object so the file is exactly the wanted size.
    auto sized = [](std::size_t size) {
        std::string head = R"({"members":[{"cwd":"/w"}],"pad":")";
        std::string tail = "\"}";
        return head + std::string(size - head.size() - tail.size(), 'x') + tail;
    };
    team("t", sized(65'536));
    EXPECT_EQ(resolve("/w"), std::nullopt) << "65,536 bytes is ignored";
    team("t", sized(65'535));
    EXPECT_EQ(resolve("/w"), tasks("t")) << "65,535 bytes is read";
}

TEST_F(TeamTasksTest, TaskFilesBecomeTodos) {
    const std::string dir = home.mkdir("tasks");
    home.write("tasks/1.json", R"({"subject":"first"})");
    home.write("tasks/2.json", R"({"id":"2","subject":"second","status":"in_progress","activeForm":"Doing"})");
    home.write("tasks/.3.json", R"({"id":"0","subject":"hidden"})");
    home.write("tasks/4.json", R"({"id":"4","subject":"numbered status","status":7})");
    home.write("tasks/5.json", R"({"id":"5","status":"pending"})");
    home.write("tasks/6.txt", R"({"id":"6","subject":"not json name"})");
    home.write("tasks/7.json", "[1]");
    home.write("tasks/8.json", std::string(R"({"id":"8","subject":")") + std::string(70'000, 'x') + "\"}");
    auto todos = TeamTasks::readTodos(dir);
    ASSERT_EQ(todos.size(), 3u);
    EXPECT_EQ(todos[0], (AgentTreeRecords::Todo{.id = "1.json", .subject = "first", .status = "pending"}));
    EXPECT_EQ(todos[1], (AgentTreeRecords::Todo{.id = "2", .subject = "second", .activeForm = "Doing",
                                                .status = "in_progress"}));
    EXPECT_EQ(todos[2].status, "pending") << "a status that is not a text";

    std::filesystem::remove_all(dir);
    EXPECT_TRUE(TeamTasks::readTodos(dir).empty()) << "vanished folder";
    EXPECT_TRUE(TeamTasks::readTodos(std::nullopt).empty());
}

TEST_F(TeamTasksTest, OrderOfMixedIds) {
    const std::string dir = home.mkdir("tasks");
    const char* listed[] = {"10", "2", "x", "-1"};
    for (int i = 0; i < 4; ++i)
        home.write("tasks/" + std::string(1, static_cast<char>('a' + i)) + ".json",
                   std::string(R"({"id":")") + listed[i] + R"(","subject":"s"})");
    std::vector<std::string> order;
    for (const auto& t : TeamTasks::readTodos(dir))
        order.push_back(t.id);
    EXPECT_EQ(order, (std::vector<std::string>{"-1", "x", "2", "10"}));
}

}  // namespace
}  // namespace tarnwick
