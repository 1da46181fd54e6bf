#pragma once
// A control sequence's private marker, intermediates and final byte packed
// into one integer, so that each category dispatches with one switch whose
// cases read like the sequences: `case seqId("?$p"):` is CSI ? Ps $ p.

#include <cstdint>
#include <span>
#include <string_view>

namespace ansiloom {

using SequenceId = std::uint32_t;

// More collected bytes than any known sequence uses: such a sequence matches no case.
inline constexpr SequenceId noSequence = 0;
inline constexpr std::size_t maxSequenceCollect = 3;

// `text` is the collect bytes followed by the final byte.
constexpr SequenceId seqId(std::string_view text) {
    if (text.empty() || text.size() > maxSequenceCollect + 1) return noSequence;
    SequenceId id = 0;
    for (char c : text) id = (id << 8) | static_cast<std::uint8_t>(c);
    return id;
}

constexpr SequenceId seqId(std::span<const std::uint8_t> collect, std::uint8_t finalByte) {
    if (collect.size() > maxSequenceCollect) return noSequence;
    SequenceId id = 0;
    for (std::uint8_t c : collect) id = (id << 8) | c;
    return (id << 8) | finalByte;
}

}  // namespace ansiloom
