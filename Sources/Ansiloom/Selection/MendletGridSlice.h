#pragma once
// The text just typed before the cursor, found on the grid: walking left from
// the cursor (and up across wrapped rows) until a count of UTF-16 units is
// collected, with the cells it occupies. The quick-fix companion measures
// what the user typed in UTF-16 units; it gets nothing whenever the grid does
// not show that text in a form that maps back with confidence.

#include <optional>
#include <string>
#include <vector>

#include "Ansiloom/Links/LinkDetection.h"  // ColumnRange

namespace ansiloom {

class Terminal;

struct MendletGridSlice {
    struct Segment {
        int row = 0;  // absolute buffer row
        ColumnRange cols;
        friend bool operator==(const Segment&, const Segment&) = default;
    };
    std::string text;               // UTF-8, in reading order
    std::vector<Segment> segments;  // one per row touched, topmost first
    bool sawWide = false;           // some cell read had a width other than 1
    bool exact = true;              // false once a synthetic break or a filler cell was crossed
    friend bool operator==(const MendletGridSlice&, const MendletGridSlice&) = default;
};

// Run with the terminal's host lock held. `utf16Count` units are collected
// after passing over `skippingTrailing` units of blanks before the cursor; a
// hard line end is crossed (as one space) only with `allowSyntheticBreaks`.
std::optional<MendletGridSlice> mendletGridSlice(Terminal& terminal, int utf16Count, int skippingTrailing,
                                                 bool allowSyntheticBreaks);

}  // namespace ansiloom
