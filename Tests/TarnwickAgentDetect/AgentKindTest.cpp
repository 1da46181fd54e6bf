/*
 * Covers the pure helpers behind agent detection: recognising an agent from its process,
 * shortening model names, deriving project folder keys, the small cache and the cleaning of text.
 * They work on values passed in, so no process or file is needed.
 */
#include <gtest/gtest.h>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/AgentDetect/LruMap.h"
#include "Tarnwick/Core/AgentDetect/TextRepair.h"

namespace tarnwick {
namespace {

// Matching uses the last path component, ignoring case and an .exe suffix. A script argument
// counts only near the front: codex as the second element is found, gemini as the fourth is not.
TEST(AgentKindTest, RecognisesAgentsByNameOrScriptArgument) {
    struct Case {
        const char* name;
        std::optional<std::string> processName;
        std::vector<std::string> argv;
        std::optional<AgentKind> expected;
    } cases[] = {
        {"script after interpreter", "node", {"node", "/opt/homebrew/bin/codex"}, AgentKind::codex},
        {"name only in fourth element", "node", {"node", "x", "y", "/bin/gemini"}, std::nullopt},
        {"capitalised process name", "Claude", {}, AgentKind::claude},
        {"native build by path", std::nullopt, {"/home/u/.local/share/claude/bin/claude.exe"}, AgentKind::claude},
        {"exe suffix on the process name", "claude.exe", {}, AgentKind::claude},
        {"suffix alone is no agent", ".exe", {"x.exe"}, std::nullopt},
        {"unrelated", "bash", {"bash", "-l"}, std::nullopt},
        {"trailing slash on a path", std::nullopt, {"/usr/bin/gemini/"}, AgentKind::gemini},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(agentKindFromProcess(c.processName, c.argv), c.expected);
    }
    EXPECT_EQ(agentKindFromName("Claude"), std::nullopt);  // raw values are case-sensitive
}

// For the claude kind, the "claude-" prefix and a final group of eight digits are dropped, so
// "claude-3-5-haiku-20241022" becomes "3-5-haiku". Other kinds keep their ids whole.
TEST(AgentKindTest, ShortModelNames) {
    struct Case {
        const char* id;
        AgentKind kind;
        const char* expected;
    } cases[] = {
        {"claude-sonnet-4-5-20250929", AgentKind::claude, "sonnet-4-5"},
        {"claude-opus-4-6[1m]", AgentKind::claude, "opus-4-6[1m]"},
        {"claude-3-5-haiku-20241022", AgentKind::claude, "3-5-haiku"},
        {"claude-opus-4-1-2025", AgentKind::claude, "opus-4-1-2025"},  // not eight digits
        {"sonnet", AgentKind::claude, "sonnet"},
        {"claude-gpt-5-20250101", AgentKind::codex, "claude-gpt-5-20250101"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(shortModelName(c.id, c.kind), c.expected);
    }
}

// Each UTF-16 unit other than an ASCII letter or digit becomes one dash. In "/x/" plus an emoji,
// the two slashes give two dashes and the surrogate pair two more: "-x---".
TEST(AgentKindTest, ProjectKeyCountsUtf16Units) {
    struct Case {
        const char* directory;
        const char* expected;
    } cases[] = {
        {"/Users/me/my app/\xC3\xBCmlaut", "-Users-me-my-app--mlaut"},
        {"/home/a_b.c", "-home-a-b-c"},
        {"/x/\xF0\x9F\x98\x80", "-x---"},  // outside the BMP: two units
        {"/x/\xFF", "-x--"},              // a stray byte counts once
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        EXPECT_EQ(projectKey(c.directory), c.expected);
    }
}

TEST(AgentKindTest, LruMapDropsTheLeastRecentlyUsed) {
    LruMap<std::string, int> map(2);
    map.put("a", 1);
    map.put("b", 2);
    // This read changes the order: without it, a would be the oldest entry and c would push it out
    // instead of b.
    EXPECT_EQ(map.get("a"), 1);  // a is now the most recent
    map.put("c", 3);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.get("b"), std::nullopt);
    EXPECT_EQ(map.get("a"), 1);
    EXPECT_EQ(map.get("c"), 3);
}

TEST(AgentKindTest, TextRepairAndTitleCleaning) {
    EXPECT_EQ(repairUtf8("ok\xFFz"), "ok\xEF\xBF\xBDz");
    // Each byte of the broken sequence gets its own replacement character, so two bytes give two.
    EXPECT_EQ(repairUtf8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // cut sequence
    // These three bytes would encode U+D800, which valid UTF-8 may not contain.
    EXPECT_EQ(repairUtf8("\xED\xA0\x80").find("\xED"), std::string::npos);  // surrogate
    // Escape, bell, C1 CSI and a right-to-left override are all dropped.
    EXPECT_EQ(stripControlAndBidi("a\x1b[31mb\x07\xC2\x9B" "c\xE2\x80\xAE" "d"), "a[31mbcd");
    // The limit counts characters, not bytes: two of them here take four bytes.
    EXPECT_EQ(prefixCodePoints("\xC3\xBC\xC3\xBC\xC3\xBC", 2), "\xC3\xBC\xC3\xBC");
}

}  // namespace
}  // namespace tarnwick
