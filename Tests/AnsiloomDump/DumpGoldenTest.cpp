// Golden fixtures of the delegate, select and link views: for each
// Tests/fixtures/{osc,links}/name.bin, name.args holds the tool's options and
// name.out the expected output. Set TARNWICK_UPDATE_FIXTURES=1 to rewrite the
// expected files after a deliberate change, then review the diff.

#include <gtest/gtest.h>

#include "Support/FixtureFiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Dump.h"
#include "DumpOptions.h"

using namespace ansiloom::dump;
using tarnwick::test::readFile;
using tarnwick::test::words;

namespace {

namespace fs = std::filesystem;

TEST(DumpGoldenTest, DelegateSelectAndLinkViews) {
    const bool update = std::getenv("TARNWICK_UPDATE_FIXTURES") != nullptr;
    for (const char* dirName : {"osc", "links"}) {
        const fs::path dir = fs::path(TARNWICK_FIXTURES_DIR) / dirName;
        std::vector<fs::path> inputs;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".bin") inputs.push_back(e.path());
        std::sort(inputs.begin(), inputs.end());
        ASSERT_FALSE(inputs.empty()) << dir;
        for (const auto& input : inputs) {
            SCOPED_TRACE(input.filename().string());
            fs::path argsPath = input;
            fs::path outPath = input;
            const auto argWords = words(readFile(argsPath.replace_extension(".args")));
            std::vector<std::string_view> args(argWords.begin(), argWords.end());
            auto options = parseDumpOptions(args);
            ASSERT_TRUE(options) << options.error().detail;
            const std::string bytes = readFile(input);
            const std::string got = runDump(*options, bytes);
            outPath.replace_extension(".out");
            if (update) std::ofstream(outPath, std::ios::binary) << got;
            EXPECT_EQ(got, readFile(outPath));

            // However the bytes are cut, the calls and the text are the same.
            args.push_back("--chunk");
            args.push_back("1");
            auto byByte = parseDumpOptions(args);
            ASSERT_TRUE(byByte);
            EXPECT_EQ(runDump(*byByte, bytes), got);
        }
    }
}

}  // namespace
