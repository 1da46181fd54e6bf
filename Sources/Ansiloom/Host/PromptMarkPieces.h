#pragma once
// Cutting a pane's output just past each shell-integration mark (OSC 133),
// so an owner that parses a piece and then handles the marks it produced
// sees each mark after the bytes before it and before the bytes after it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace ansiloom {

// The length of the next piece: up to and including the terminator of the
// first mark, or everything when there is no whole mark.
inline std::size_t promptMarkPieceEnd(std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view intro = "\x1b]133;";
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto start = text.find(intro);
    if (start == std::string_view::npos) return bytes.size();
    for (std::size_t i = start + intro.size(); i < text.size(); ++i) {
        if (text[i] == '\a') return i + 1;
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '\\') return i + 2;
    }
    return bytes.size();
}

}  // namespace ansiloom
