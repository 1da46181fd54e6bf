/*
 * Fixes the error tokens as clients see them: wire string, exit code, position in the enum and
 * JSON form. One table walks the whole list of tokens in both directions, and two smaller ones
 * show which near misses are refused. Renaming, reordering or adding a token therefore needs a
 * matching change here.
 */
#include "TarnwickCLIProto/CLIErrorToken.h"

#include <gtest/gtest.h>

using namespace tarnwick::cliproto;

TEST(CLIErrorToken, WireStringsAndExitCodesInDeclarationOrder) {
    // Rows stand in enum order, as each is matched to a token by index alone. A token inserted in
    // the middle needs its row at the same place, or the rows after it fail too.
    struct Row {
        std::string_view raw;
        std::int32_t exit;
    } expected[] = {
        {"off", 1},           {"not-in-pane", 1},   {"not-owned", 1},        {"not-found", 1},
        {"ambiguous", 1},     {"busy", 1},          {"starting", 1},         {"run-in-flight", 1},
        {"user-typing", 1},   {"not-at-prompt", 1}, {"secret-input", 1},     {"pty-state-unknown", 1},
        {"unsafe-command", 1}, {"replaying", 1},    {"watcher-limit", 1},    {"no-marks", 1},
        {"no-run", 1},        {"exited", 1},        {"modal", 1},            {"caller-race", 1},
        {"not-browser", 1},   {"nav-failed", 1},    {"eval-failed", 1},      {"not-renderable", 1},
        {"unavailable", 3},   {"refused", 3},       {"io", 3},               {"timeout", 4},
        {"version-mismatch", 5}, {"malformed", 5},
    };
    // Ends the test on a different count, since the loop below indexes `expected` by the size of
    // the other array.
    ASSERT_EQ(allErrorTokens.size(), std::size(expected));
    for (std::size_t i = 0; i < allErrorTokens.size(); ++i) {
        const CLIErrorToken token = allErrorTokens[i];
        SCOPED_TRACE(expected[i].raw);
        // Ties the list to the enum: entry i must have the value i, so there are no gaps, repeats
        // or swaps.
        EXPECT_EQ(static_cast<std::size_t>(token), i);
        EXPECT_EQ(rawValue(token), expected[i].raw);
        EXPECT_EQ(exitCode(token), expected[i].exit);
        EXPECT_EQ(errorTokenFromRaw(expected[i].raw), token);
        EXPECT_EQ(decodeErrorToken(encodeErrorToken(token)), token);
    }
}

// No trimming, case folding or swapping of separators takes place, and the enumerator's own
// spelling is not accepted either.
TEST(CLIErrorToken, OnlyExactWireStringsAreTokens) {
    struct Case {
        std::string_view raw;
        std::optional<CLIErrorToken> token;
    } cases[] = {
        {"not-in-pane", CLIErrorToken::notInPane},
        {"Not-In-Pane", std::nullopt},
        {"NOT-IN-PANE", std::nullopt},
        {"not_in_pane", std::nullopt},
        {"notInPane", std::nullopt},
        {" busy", std::nullopt},
        {"busy ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(errorTokenFromRaw(c.raw), c.token);
    }
}

TEST(CLIErrorToken, JsonCodingIsTheWireString) {
    EXPECT_EQ(encodeErrorToken(CLIErrorToken::versionMismatch), "\"version-mismatch\"");
    // The quotes belong to the input: "busy" in quotes is a JSON string and decodes, while the
    // bare word is not JSON at all. Numbers, arrays and unknown strings are valid JSON but still
    // give no token.
    struct Case {
        std::string_view json;
        std::optional<CLIErrorToken> token;
    } cases[] = {
        {R"("busy")", CLIErrorToken::busy},
        {R"("BUSY")", std::nullopt},
        {R"(busy)", std::nullopt},
        {R"(5)", std::nullopt},
        {R"(["busy"])", std::nullopt},
        {R"("unknown-token")", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(decodeErrorToken(c.json), c.token);
    }
}
