// Golden replies: Tests/fixtures/terminal/replies-NAME.bin holds queries a
// program sends; replies-NAME.replies every answer of a 20x5 terminal, one
// escaped reply per line, as `ansiloom-dump --show replies` prints them.

#include <gtest/gtest.h>

#include "Support/FixtureFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "Dump.h"
#include "DumpOptions.h"

namespace ansiloom::dump {

using tarnwick::test::readFile;

namespace {

namespace fs = std::filesystem;

fs::path fixtureDir() { return fs::path(TARNWICK_FIXTURES_DIR) / "terminal"; }

// The folder also serves other fixtures, so only .bin files whose stem starts with "replies-"
// count. Directory order is unspecified; sorting keeps the order of runs and failures stable.
std::vector<std::string> replyFixtures() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fixtureDir())) {
        const std::string stem = e.path().stem().string();
        if (e.path().extension() == ".bin" && stem.starts_with("replies-")) names.push_back(stem);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Extra options follow the defaults that set the 20x5 size and the replies view. A parse failure
// is recorded and gives an empty string.
std::string replies(std::string_view input, std::vector<std::string_view> extra = {}) {
    std::vector<std::string_view> args = {"--size", "20x5", "--show", "replies"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto o = parseDumpOptions(args);
    EXPECT_TRUE(o);
    return o ? runDump(*o, input) : std::string();
}

// The 7-bit introducers of escaped replies written as their 8-bit forms.
std::string eightBit(std::string text) {
    // These match the printed form of a reply, where ESC is the four characters \x1b, and not the
    // raw byte. The backslash of the string terminator is itself escaped in the output, so its
    // pattern ends in two.
    const std::pair<std::string_view, std::string_view> forms[] = {
        {"\\x1b[", "\\x9b"}, {"\\x1bP", "\\x90"}, {"\\x1b]", "\\x9d"}, {"\\x1b\\\\", "\\x9c"}};
    // The search resumes after the inserted text, so a replacement is not scanned again and the
    // loop ends even if one contained its own pattern.
    for (auto [from, to] : forms) {
        for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
            text.replace(at, from.size(), to);
    }
    return text;
}

TEST(DumpRepliesTest, GoldenReplies) {
    const auto names = replyFixtures();
    // An empty list would let the test pass without checking a single fixture.
    ASSERT_FALSE(names.empty());
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const std::string input = readFile(fixtureDir() / (name + ".bin"));
        const std::string expected = readFile(fixtureDir() / (name + ".replies"));
        // An empty expectation would match a terminal that answers nothing.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(replies(input), expected);
        // Cut anywhere, the same replies.
        EXPECT_EQ(replies(input, {"--chunk", "1"}), expected);
        EXPECT_EQ(replies(input, {"--chunk-random", "7"}), expected);
        // After S8C1T only the introducers change.
        EXPECT_EQ(replies("\x1b G" + input), eightBit(expected));
        // S7C1T goes back.
        EXPECT_EQ(replies("\x1b G\x1b F" + input), expected);
    }
}

TEST(DumpRepliesTest, TickEndsSynchronizedOutput) {
    const std::string begin = "\x1b[?2026h";  // 8 bytes
    // Asks for the state of mode 2026. In the answer, 1 after the semicolon means set, so the
    // frame is still open, and 2 means reset.
    const std::string query = "\x1b[?2026$p";
    struct Case {
        std::string_view name;
        std::vector<std::string_view> ticks;
        std::string_view expected;
    };
    // A tick is written as seconds@offset, the offset being the number of input bytes fed before
    // the time passes. Offset 8 falls between begin and query, so 1@8, or 0.5@8 twice, closes the
    // frame before the query is answered. The input is 17 bytes, so 1@999 takes effect only after
    // the reply has been given.
    const Case cases[] = {
        {"no tick: the frame stays open", {}, "\"\\x1b[?2026;1$y\"\n"},
        {"a second after the begin ends it", {"--tick", "1@8"}, "\"\\x1b[?2026;2$y\"\n"},
        {"ticks add up", {"--tick", "0.5@8", "--tick", "0.5@8"}, "\"\\x1b[?2026;2$y\"\n"},
        {"less than a second keeps it", {"--tick", "0.999@8"}, "\"\\x1b[?2026;1$y\"\n"},
        {"time before the begin does not count", {"--tick", "5@0"}, "\"\\x1b[?2026;1$y\"\n"},
        {"a tick past the input applies at the end", {"--tick", "1@999"}, "\"\\x1b[?2026;1$y\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replies(begin + query, c.ticks), c.expected);
    }
}

TEST(DumpRepliesTest, TickOptions) {
    auto o = parseDumpOptions(std::vector<std::string_view>{"--tick", "1.5@120", "--tick=0@0"});
    ASSERT_TRUE(o);
    // Both spellings add to one list, in the order given, and zero seconds at offset zero is
    // valid.
    EXPECT_EQ(o->ticks, (std::vector<Tick>{{1.5, 120}, {0, 0}}));
    // Refused are a missing separator or half, text that is not a number, negative values on
    // either side, NaN, and a billion seconds. Each must fail with code 2.
    for (std::string_view bad : {"1", "@5", "1@", "x@5", "1@x", "-1@5", "1@-5", "nan@1", "1e9@1"}) {
        SCOPED_TRACE(bad);
        auto r = parseDumpOptions(std::vector<std::string_view>{"--tick", bad});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, 2);
    }
}

}  // namespace
}  // namespace ansiloom::dump
