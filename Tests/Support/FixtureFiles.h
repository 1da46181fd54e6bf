#pragma once
// Reading the files under Tests/fixtures and files tests write.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::test {

// The whole file as bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Tests/fixtures/<relative>.
std::filesystem::path fixturePath(std::string_view relative);
std::string readFixture(std::string_view relative);

// The stems of the files in `folder` ending in `extension` (".bin"), sorted.
std::vector<std::string> fixtureNames(const std::filesystem::path& folder, std::string_view extension);

// Whitespace-separated words, as the fixtures' .args files hold them.
std::vector<std::string> words(const std::string& text);

}  // namespace tarnwick::test
