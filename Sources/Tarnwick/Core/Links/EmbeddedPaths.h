#pragma once
// Path-like substrings of a token that covers the pointer in prose written
// without spaces around paths (Chinese, Japanese, Korean), inside full-width
// or ASCII brackets and punctuation: best first.

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Only this many characters on each side of the pointer are looked at: the
// search is quadratic in break points, and a token of thousands of
// characters (a minified line, a long base64 run) must not stall the caller.
inline constexpr int embeddedPathWindow = 256;

std::vector<std::string> embeddedPathCandidates(std::string_view text, int tappedAt, int limit);

}  // namespace tarnwick
