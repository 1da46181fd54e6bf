#pragma once
// Extended grapheme cluster boundaries for text that arrives one scalar at a
// time: printing feeds each scalar and learns whether it joins the cluster
// before it. The rules are those of Unicode text segmentation for the version
// in unicodeDataVersion.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Ansiloom/Unicode/UnicodeProperties.h"

namespace ansiloom {

class GraphemeSegmenter {
public:
    // Takes the next scalar and answers whether it belongs to the cluster of
    // the scalar fed before it. The first scalar after construction or reset()
    // never joins.
    bool joins(char32_t scalar);

    // Forgets everything fed so far.
    void reset() { *this = GraphemeSegmenter(); }

    // Feeds every scalar of `text`: afterwards joins() answers for a scalar
    // appended to that text.
    void feed(std::u32string_view text) {
        for (char32_t c : text) joins(c);
    }

private:
    // Where the text before the next scalar stands with respect to the emoji
    // joiner rule: a pictograph followed by extenders, then a joiner.
    enum class EmojiState : std::uint8_t { none, pictograph, pictographJoiner };

    bool started_ = false;
    GraphemeBreakProperty previous_ = GraphemeBreakProperty::other;
    EmojiState emoji_ = EmojiState::none;
    // Whether the text ends in an odd run of regional indicators; they pair up.
    bool regionalRunOdd_ = false;
};

// True when `text` is exactly one extended grapheme cluster (false for "").
bool isSingleGraphemeCluster(std::u32string_view text);

// The number of extended grapheme clusters in `text`.
std::size_t graphemeClusterCount(std::u32string_view text);

}  // namespace ansiloom
