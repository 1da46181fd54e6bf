// Resize goldens: Tests/fixtures/resize/name.bin holds the bytes a program
// wrote, name.args the ansiloom-dump options (size, scrollback, --resize
// steps, views) and name.out what the tool prints. Set
// TARNWICK_UPDATE_FIXTURES=1 to rewrite the .out files after a deliberate
// change, then review the diff.

#include <gtest/gtest.h>

#include "Support/FixtureFiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Dump.h"
#include "DumpOptions.h"

namespace ansiloom::dump {

using tarnwick::test::fixtureNames;
using tarnwick::test::readFile;
using tarnwick::test::words;

namespace {

namespace fs = std::filesystem;

fs::path fixtureDir() { return fs::path(TARNWICK_FIXTURES_DIR) / "resize"; }

TEST(ResizeFixtureTest, GoldenOutput) {
    const bool update = std::getenv("TARNWICK_UPDATE_FIXTURES") != nullptr;
    const auto names = fixtureNames(fixtureDir(), ".bin");
    ASSERT_FALSE(names.empty());
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const std::string input = readFile(fixtureDir() / (name + ".bin"));
        const std::vector<std::string> argWords = words(readFile(fixtureDir() / (name + ".args")));
        std::vector<std::string_view> args(argWords.begin(), argWords.end());
        auto options = parseDumpOptions(args);
        ASSERT_TRUE(options) << options.error().detail;
        const std::string out = runDump(*options, input);
        const auto outPath = fixtureDir() / (name + ".out");
        if (update) std::ofstream(outPath, std::ios::binary) << out;
        EXPECT_EQ(out, readFile(outPath));

        // However the bytes before and after each resize are cut, the result is the same.
        args.push_back("--chunk-random");
        args.push_back("11");
        auto chunked = parseDumpOptions(args);
        ASSERT_TRUE(chunked);
        EXPECT_EQ(runDump(*chunked, input), out);
    }
}

}  // namespace
}  // namespace ansiloom::dump
