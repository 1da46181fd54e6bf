/*
 * Checks the dump tool in process: argument lists go through parseDumpOptions, and the options it
 * returns go with an input string to runDump, whose text is compared with a golden file. Cutting
 * the input is tested twice, through the command line options and directly through feedInChunks.
 * The option table compares whole DumpOptions values, so a field set by accident fails a case as
 * surely as one left unset.
 */
#include <gtest/gtest.h>

#include "Support/FixtureFiles.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Dump.h"
#include "DumpOptions.h"

using namespace ansiloom::dump;
using tarnwick::test::readFile;

namespace {

tarnwick::base::Result<DumpOptions> parse(std::vector<std::string_view> args) { return parseDumpOptions(args); }

// The fixture holds every kind of sequence; its trace must equal the golden
// file however the input is cut.
TEST(AnsiloomDump, FixtureMatchesGoldenAtAnyChunking) {
    // The macro must expand to a string literal, because it is joined to the next literal at
    // compile time.
    const std::string dir = TARNWICK_FIXTURES_DIR "/parser/";
    const std::string input = readFile(dir + "all-kinds.bin");
    const std::string golden = readFile(dir + "all-kinds.events");
    // Two empty strings could compare equal, so both files must hold bytes before the comparison
    // below means anything.
    ASSERT_FALSE(input.empty());
    ASSERT_FALSE(golden.empty());
    // The first list gives no chunk option and is the reference run. Size 1 splits every
    // multi-byte sequence at each possible place, while the two seeds give repeatable random cuts.
    const std::vector<std::vector<std::string_view>> argLists = {
        {"--show", "events"},
        {"--show", "events", "--chunk", "1"},
        {"--show", "events", "--chunk", "2"},
        {"--show", "events", "--chunk", "5"},
        {"--show", "events", "--chunk-random", "7"},
        {"--show", "events", "--chunk-random", "12345"},
    };
    for (const auto& args : argLists) {
        // The last argument tells the runs apart: "events" for the one without a chunk option,
        // otherwise the size or seed.
        SCOPED_TRACE(std::string(args.back()));
        auto options = parse(args);
        ASSERT_TRUE(options) << options.error().detail;
        EXPECT_EQ(runDump(*options, input), golden);
    }
}

TEST(AnsiloomDump, ChunkingCoversTheInputInOrder) {
    // No character occurs twice, so a lost, repeated or swapped piece changes the joined string.
    const std::string input = "abcdefghijklmnopqrstuvwxyz0123456789";
    const Chunking chunkings[] = {
        {},
        {.kind = Chunking::Kind::fixed, .size = 1},
        {.kind = Chunking::Kind::fixed, .size = 7},
        {.kind = Chunking::Kind::fixed, .size = 100},
        {.kind = Chunking::Kind::random, .seed = 7},
    };
    for (const auto& c : chunkings) {
        std::string joined;
        std::size_t pieces = 0;
        feedInChunks(input, c, [&](std::string_view p) {
            EXPECT_FALSE(p.empty());
            // The bound is "at most" because the last piece may be short: 36 characters at size 7
            // make five pieces of 7 and one of 1, and size 100 is longer than the input.
            if (c.kind == Chunking::Kind::fixed) {
                EXPECT_LE(p.size(), c.size);
            }
            joined += p;
            ++pieces;
        });
        EXPECT_EQ(joined, input);
        // A callback given the whole input at once would pass the joined check, so random cutting
        // must also show more than one piece.
        if (c.kind == Chunking::Kind::random) {
            EXPECT_GT(pieces, 1u) << "random pieces are small";
        }
    }
}

TEST(AnsiloomDump, OptionsParse) {
    struct Case {
        std::string name;
        std::vector<std::string_view> args;
        std::optional<DumpOptions> expected;  // nullopt: a usage error
    };
    // Builds an expected value from default options showing the events view, then applies the
    // case's change. Fields the change leaves alone must therefore keep their defaults after
    // parsing.
    auto with = [](auto change) {
        DumpOptions o;
        o.views = {View::events};
        change(o);
        return std::optional<DumpOptions>(o);
    };
    const Case cases[] = {
        {"defaults: events of standard input", {}, with([](DumpOptions&) {})},
        {"file and view", {"--show", "events", "x.bin"},
         with([](DumpOptions& o) { o.input = "x.bin"; })},
        {"dash is standard input", {"-"}, with([](DumpOptions&) {})},
        {"value after =", {"--chunk=3"},
         with([](DumpOptions& o) { o.chunking = {.kind = Chunking::Kind::fixed, .size = 3}; })},
        {"random chunks", {"--chunk-random", "7"},
         with([](DumpOptions& o) { o.chunking = {.kind = Chunking::Kind::random, .seed = 7}; })},
        {"repeated view shown once", {"--show", "events,events"}, with([](DumpOptions&) {})},
        {"help", {"--help"}, with([](DumpOptions& o) { o.help = true; })},
        {"unknown view", {"--show", "events,nope"}, std::nullopt},
        {"empty view list", {"--show", ""}, std::nullopt},
        {"unknown option", {"--nope"}, std::nullopt},
        {"missing value", {"--chunk"}, std::nullopt},
        {"chunk of zero", {"--chunk", "0"}, std::nullopt},
        {"chunk not a number", {"--chunk", "3x"}, std::nullopt},
        {"negative seed", {"--chunk-random", "-1"}, std::nullopt},
        {"both chunkings", {"--chunk", "1", "--chunk-random", "2"}, std::nullopt},
        {"two inputs", {"a", "b"}, std::nullopt},
        {"value on a flag", {"--help=1"}, std::nullopt},
        {"select shows its view alone", {"--select", "1,2:3,4"}, with([](DumpOptions& o) {
             // Assigning the list drops the events view put there by the helper: --select without
             // --show yields the select view alone. In "1,2:3,4" the colon separates start from
             // end.
             o.views = {View::select};
             o.selection = std::pair(ansiloom::Position{1, 2}, ansiloom::Position{3, 4});
         })},
        {"link after other views", {"--show", "screen", "--link", "5,0:implicit"}, with([](DumpOptions& o) {
             // The link view is appended to the views named by --show, and ":implicit" becomes a
             // flag beside the position.
             o.views = {View::screen, View::link};
             o.linkAt = ansiloom::Position{5, 0};
             o.linkImplicit = true;
         })},
        {"trust and clipboard", {"--show", "delegate", "--untrusted", "--clipboard", "hi"}, with([](DumpOptions& o) {
             o.views = {View::delegate};
             o.untrusted = true;
             o.clipboard = "hi";
         })},
        {"select without the end", {"--select", "1,2"}, std::nullopt},
        {"select with a negative row", {"--select", "0,-1:2,2"}, std::nullopt},
        {"link with another mode", {"--link", "1,1:explicit"}, std::nullopt},
        {"select view without positions", {"--show", "select"}, std::nullopt},
        {"link view without a position", {"--show", "link"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = parse(c.args);
        // Checks acceptance and rejection alike, and stops on a mismatch because the branches
        // below read the value or the error accordingly.
        ASSERT_EQ(got.hasValue(), c.expected.has_value())
            << (got ? "" : got.error().detail);
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        } else {
            EXPECT_FALSE(got.error().detail.empty());
        }
    }
}

}  // namespace
