#pragma once
// Finding files and folders by name below the code editor's root: inside a
// git work tree from git's own file list (tracked plus untracked files that
// are not ignored), elsewhere from a bounded walk that skips dependency and
// build output folders. Hits are ranked: names beginning with the query
// first, then shorter names, then by path. Any thread; blocking.

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

struct SearchHit {
    std::string name;  // as found, not normalized
    std::string path;  // absolute
    bool isDir = false;
    bool operator==(const SearchHit&) const = default;
};

namespace FileTreeSearch {

constexpr std::size_t maxHits = 200;
constexpr std::size_t maxFolderHits = 40;  // git: folders are looked for only below this
constexpr std::size_t maxWalkEntries = 120000;
constexpr int debounceMs = 150;

std::vector<SearchHit> scanForNames(const std::string& root, const std::string& query);
// None when git cannot answer for this folder (the caller walks it instead).
std::optional<std::vector<SearchHit>> gitScan(const std::string& root, const std::string& normalizedQuery);
std::vector<SearchHit> manualScan(const std::string& root, const std::string& normalizedQuery);
// Precomposed, lower-cased: how names and the query are compared.
std::string normalized(const std::string& text);
void rank(std::vector<SearchHit>& hits, const std::string& normalizedQuery);

}  // namespace FileTreeSearch

}  // namespace tarnwick
