/*
 * Turns names relative to a compiled-in fixture folder into paths and file contents, and breaks
 * folders and text into lists that tests can loop over.
 */
#include "Support/FixtureFiles.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tarnwick::test {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // An empty file and a missing one both end as an empty string, so callers can't tell them
    // apart.
    s << in.rdbuf();
    return s.str();
}

std::filesystem::path fixturePath(std::string_view relative) {
    return std::filesystem::path(TARNWICK_FIXTURES_DIR) / relative;
}

std::string readFixture(std::string_view relative) { return readFile(fixturePath(relative)); }

std::vector<std::string> fixtureNames(const std::filesystem::path& folder, std::string_view extension) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == extension) names.push_back(e.path().stem().string());
    // Directory iteration has no defined order; sorting gives tests a repeatable sequence.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace tarnwick::test
