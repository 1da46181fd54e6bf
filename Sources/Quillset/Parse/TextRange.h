#pragma once
// Positions and ranges of the markdown engine: offsets in UTF-16 code units of
// the text that was parsed, never negative.

#include <cstdint>

namespace quillset {

struct Range {
    int64_t loc = 0;
    int64_t len = 0;

    int64_t end() const { return loc + len; }
    bool contains(int64_t pos) const { return pos >= loc && pos < end(); }
    // Shares at least one code unit with the other range.
    bool intersects(const Range& o) const { return loc < o.end() && o.loc < end() && len > 0 && o.len > 0; }
    // Lies within the other range (an empty range at its end counts).
    bool within(const Range& o) const { return loc >= o.loc && end() <= o.end(); }
    Range moved(int64_t by) const { return {loc + by, len}; }
    bool operator==(const Range&) const = default;
};

}  // namespace quillset
