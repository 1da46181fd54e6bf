/*
 * Splits text into lines and joins it again without losing a byte, and locates a block between two
 * markers by byte offsets.
 */
#include "Tarnwick/Core/AgentConfig/TextLines.h"

namespace tarnwick {

// "a\nb\n" gives "a", "b" and "", and empty text gives one empty line, so the result is never
// empty. A carriage return stays on its line.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const auto lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, lf - start));
        start = lf + 1;
    }
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out.push_back('\n');
        out += lines[i];
    }
    return out;
}

// The result points into the argument and must not outlive it.
std::string_view trimSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

MarkedBlock findMarkedBlock(std::string_view text, std::string_view beginMarker, std::string_view endMarker) {
    const auto begin = text.find(beginMarker);
    const auto firstEnd = text.find(endMarker);
    if (begin == std::string_view::npos)
        return MarkedBlock{.kind = firstEnd == std::string_view::npos ? MarkedBlock::Kind::absent : MarkedBlock::Kind::malformed};
    // Only the first end marker is considered: one standing before or overlapping the begin marker
    // makes the pair malformed, even if another follows later.
    if (firstEnd == std::string_view::npos || firstEnd < begin + beginMarker.size())
        return MarkedBlock{.kind = MarkedBlock::Kind::malformed};
    return MarkedBlock{.kind = MarkedBlock::Kind::found, .begin = begin, .end = firstEnd + endMarker.size()};
}

}  // namespace tarnwick
