#pragma once
// Line-based editing of other tools' text files (TOML, markdown): split at
// line feeds keeping empty lines and a trailing empty piece, so joining gives
// back the same bytes.

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

std::vector<std::string> splitLines(std::string_view text);
std::string joinLines(const std::vector<std::string>& lines);
// Without leading and trailing spaces and tabs.
std::string_view trimSpaces(std::string_view text);

// Where a marked block stands in a text: from the first character of the
// begin marker to the last of the end marker.
struct MarkedBlock {
    enum class Kind {
        absent,     // neither marker
        found,      // begin, then end after it
        malformed,  // one marker without the other, or the end before the begin
    };
    Kind kind = Kind::absent;
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the end marker
};

// A malformed pair is reported rather than guessed at: taking a stray begin
// marker as ours would later remove the user's text up to our end marker.
MarkedBlock findMarkedBlock(std::string_view text, std::string_view beginMarker, std::string_view endMarker);

}  // namespace tarnwick
