#pragma once
// Tokens as compact text lines, "kind (loc,len) (loc,len) [(loc,len) ...]",
// so a test compares whole lists at once.

#include <string>
#include <vector>

#include "Quillset/Parse/MarkdownToken.h"

namespace quillset {

inline std::string rangeText(Range r) { return "(" + std::to_string(r.loc) + "," + std::to_string(r.len) + ")"; }

inline std::string tokenText(const std::vector<MarkdownToken>& tokens) {
    std::string out;
    for (const MarkdownToken& t : tokens) {
        out += std::string(tokenKindName(t.kind)) + " " + rangeText(t.range) + " " + rangeText(t.contentRange) + " [";
        for (size_t i = 0; i < t.markerRanges.size(); ++i) out += (i ? " " : "") + rangeText(t.markerRanges[i]);
        out += "]\n";
    }
    return out;
}

}  // namespace quillset
