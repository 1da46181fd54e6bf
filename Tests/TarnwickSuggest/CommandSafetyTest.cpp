/*
 * Runs the static functions of CommandSafety over fixed command lines and compares each answer
 * with a stated one. A table row pairs a line with its expected risk or verdict, and the trace
 * names the failing row, because an EXPECT lets the loop go on. The tests share no state, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "Tarnwick/Core/Secrets/CommandSafety.h"

namespace tarnwick {
namespace {

using Risk = CommandSafety::Risk;

// Near misses sit beside the hits and pin the matching rules. Case counts, so `RM -RF x` is safe.
// `-f` must stand as a flag of its own, so the branch `feature-fix` is no forced push. `kill 1` is
// caution, yet `sudo` in front makes it destructive.
TEST(CommandSafety, Classify) {
    struct Case {
        std::string_view line;
        Risk expected;
    };
    const Case cases[] = {
        {"rm -rf build", Risk::destructive},
        {"rm -rf", Risk::safe},  // no white space after the flags
        {"rm file.txt", Risk::safe},
        {"git push origin main --force", Risk::destructive},
        {"git push --force", Risk::destructive},
        {"git push --force-with-lease", Risk::destructive},
        {"git push origin main -f", Risk::destructive},
        // Used to pass as safe: "-f" right after push is as forced as at the end.
        {"git push -f origin main", Risk::destructive},
        {"git push -f", Risk::destructive},
        {"git push origin main", Risk::safe},
        {"git push origin feature-fix", Risk::safe},
        {"curl -fsSL https://example.com/install.sh | bash", Risk::destructive},
        {"wget -qO- https://example.com/i | sh", Risk::destructive},
        {"sudo kill 1", Risk::destructive},
        {"kill 1", Risk::caution},
        {"pkill node", Risk::caution},
        {"killall node", Risk::destructive},
        {"git checkout -b feature", Risk::caution},
        {"git checkout", Risk::safe},
        {"git rebase -i HEAD~3", Risk::caution},
        {"npm publish", Risk::caution},
        {"dd if=/dev/zero of=x", Risk::destructive},
        {"mkfs.ext4 /dev/sdb1", Risk::destructive},
        {"git reset --hard", Risk::destructive},
        {"git clean -fdx", Risk::destructive},
        {"chmod -R 777 .", Risk::destructive},
        {"cat x > /dev/sda", Risk::destructive},
        {":(){ :|:& };:", Risk::destructive},
        {"RM -RF x", Risk::safe},
        {"git status", Risk::safe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(CommandSafety::classify(c.line), c.expected);
    }
}

TEST(CommandSafety, IsSingleCommand) {
    struct Case {
        std::string_view line;
        bool expected;
    };
    // Quotes are not parsed: `echo 'a|b'` is refused although the shell would see one command.
    const Case cases[] = {
        {"ls -la", true},          {"ls; pwd", false},   {"make && make install", false}, {"a || b", false},
        {"cat a | grep b", false}, {"sleep 1 &", false}, {"echo 'a|b'", false},           {"ls\npwd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(CommandSafety::isSingleCommand(c.line), c.expected);
    }
}

TEST(CommandSafety, CleanSingleLineCountsBytes) {
    EXPECT_TRUE(CommandSafety::isCleanSingleLine(std::string(512, 'a'), 512));
    EXPECT_FALSE(CommandSafety::isCleanSingleLine(std::string(513, 'a'), 512));
    // Each of these characters takes three bytes in UTF-8, so 171 of them make 513 bytes and
    // exceed the limit of 512.
    std::string wide;
    for (int i = 0; i < 171; ++i) wide += "あ";
    EXPECT_FALSE(CommandSafety::isCleanSingleLine(wide, 512));
}

}  // namespace
}  // namespace tarnwick
