#pragma once
// Blocks as compact text, "kind(loc,len) ...", for whole-list comparisons.

#include <string>
#include <vector>

#include "Quillset/Parse/MarkdownToken.h"

namespace quillset {

inline std::string blockText(const std::vector<Block>& blocks) {
    std::string out;
    for (const Block& b : blocks) {
        if (!out.empty()) out += " ";
        out += std::string(blockKindName(b.kind)) + "(" + std::to_string(b.range.loc) + "," +
               std::to_string(b.range.len) + ")";
    }
    return out;
}

}  // namespace quillset
