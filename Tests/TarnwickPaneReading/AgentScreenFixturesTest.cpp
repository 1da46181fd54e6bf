// Hand-built agent screens (ANSI streams, dim attributes included) with the
// readings expected of each; replace them with recordings once an agent can
// run here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "PaneProbe.h"

namespace tarnwick::paneprobe {
namespace {

// Gives an empty string when the file cannot be opened. A missing spec then fails to parse, while
// a missing screen reads as a blank one.
std::string readFile(const std::filesystem::path& path) {
    // Binary mode keeps the line ends and escape bytes exactly as stored.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(AgentScreenFixtures, EveryFixtureGivesItsExpectedReadings) {
    const std::filesystem::path dir = TARNWICK_FIXTURES_DIR "/agent-screens";
    std::vector<std::filesystem::path> specs;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".json") specs.push_back(entry.path());
    // Directory order is unspecified; sorting makes runs comparable.
    std::sort(specs.begin(), specs.end());
    // Without this, an empty folder would pass with nothing checked.
    ASSERT_FALSE(specs.empty());
    for (const auto& specPath : specs) {
        SCOPED_TRACE(specPath.filename().string());
        // The last argument turns exceptions off, so bad JSON yields a discarded value.
        const Json spec = Json::parse(readFile(specPath), nullptr, false);
        ASSERT_FALSE(spec.is_discarded());
        const auto size = parseSize(spec.at("size").get<std::string>());
        const auto kind = parseKind(spec.at("kind").get<std::string>());
        ASSERT_TRUE(size && kind);
        // The screen lies beside its spec under the same stem: `x.json` goes with `x.ans`.
        std::filesystem::path screen = specPath;
        screen.replace_extension(".ans");
        const Json readings = readScreen(readFile(screen), *size, *kind);
        // Only the listed keys are compared; further readings are ignored.
        for (const auto& [key, expected] : spec.at("expect").items()) {
            SCOPED_TRACE(key);
            ASSERT_TRUE(readings.contains(key));
            EXPECT_EQ(readings.at(key), expected) << readings.dump(2);
        }
    }
}

}  // namespace
}  // namespace tarnwick::paneprobe
