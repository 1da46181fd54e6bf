#pragma once
// Turns a file reference printed in a pane (absolute, under home, relative to
// a candidate folder, a bare name, or a path printed without its leading
// slash) into an existing file, falling back to a bounded search below the
// caller's folders. Stateless; touches the file system on the caller's thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::FileReferenceResolver {

inline constexpr int defaultScanLimit = 20000;
inline constexpr int maxMatches = 16;

std::optional<std::string> resolve(std::string_view reference, const std::vector<std::string>& roots,
                                   bool allowDirectory, bool searchDescendants, int scanLimit = defaultScanLimit);
bool isLikelyFileReference(std::string_view token);

// Exposed for tests.
std::vector<std::string> uniqueRoots(const std::vector<std::string>& roots);
std::optional<std::string> rootedCandidate(std::string_view text);
std::optional<std::string> uniqueDescendant(const std::string& suffix, const std::string& root, bool allowDirectory,
                                            int scanLimit);

}  // namespace tarnwick::FileReferenceResolver
