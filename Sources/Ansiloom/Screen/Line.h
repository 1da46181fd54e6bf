#pragma once
// A selection read back as logical lines: each Line holds the fragments of
// the rows that belong to it, a hard break ending a Line as a "\n" fragment.

#include <optional>
#include <string>
#include <vector>

namespace ansiloom {

struct LineFragment {
    std::optional<std::string> text;  // UTF-8
    int line = 0;                     // buffer row of the text; for a break, the row the break ends
    int location = 0;                 // column where the text begins; -1 for a break
    int length = 0;                   // grapheme clusters in text; 1 for a break

    // The hard break between row - 1 and row.
    static LineFragment lineBreak(int row) { return {"\n", row - 1, -1, 1}; }
    bool operator==(const LineFragment&) const = default;
};

struct Line {
    std::vector<LineFragment> fragments;
    int length = 0;

    void append(LineFragment fragment) {
        length += fragment.length;
        fragments.push_back(std::move(fragment));
    }

    // "[]" or "2/4: [abc][\n]"
    std::string debugDescription() const {
        if (fragments.empty()) return "[]";
        std::string s = std::to_string(fragments.size()) + "/" + std::to_string(length) + ": ";
        for (const auto& f : fragments) {
            const std::string text = f.text.value_or("");
            s += "[" + (text == "\n" ? std::string("\\n") : text) + "]";
        }
        return s;
    }
    bool operator==(const Line&) const = default;
};

}  // namespace ansiloom
