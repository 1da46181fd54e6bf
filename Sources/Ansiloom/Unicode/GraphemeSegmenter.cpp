#include "Ansiloom/Unicode/GraphemeSegmenter.h"

namespace ansiloom {

namespace {

using Gbp = GraphemeBreakProperty;

bool isControlLike(Gbp p) { return p == Gbp::control || p == Gbp::cr || p == Gbp::lf; }

// The break rules between two adjacent scalars, in the order the standard
// applies them; returns true when there is no boundary.
bool noBoundary(Gbp before, Gbp after, bool afterIsPictograph, bool afterPictographJoiner,
                bool regionalRunOdd) {
    if (before == Gbp::cr && after == Gbp::lf) return true;
    if (isControlLike(before) || isControlLike(after)) return false;
    // Hangul syllable sequences.
    if (before == Gbp::l && (after == Gbp::l || after == Gbp::v || after == Gbp::lv || after == Gbp::lvt))
        return true;
    if ((before == Gbp::lv || before == Gbp::v) && (after == Gbp::v || after == Gbp::t)) return true;
    if ((before == Gbp::lvt || before == Gbp::t) && after == Gbp::t) return true;
    if (after == Gbp::extend || after == Gbp::zwj || after == Gbp::spacingMark) return true;
    if (before == Gbp::prepend) return true;
    if (afterPictographJoiner && afterIsPictograph) return true;
    // Regional indicators pair up: one joins only an odd run before it.
    if (before == Gbp::regionalIndicator && after == Gbp::regionalIndicator) return regionalRunOdd;
    return false;
}

}  // namespace

bool GraphemeSegmenter::joins(char32_t scalar) {
    // The two properties the rules read, from the scalar's run as it is.
    const UnicodePropertyRun& run = unicodePropertyRun(scalar);
    const auto graphemeBreak = static_cast<Gbp>(run.graphemeBreak);
    const bool pictograph = (run.flags & UnicodePropertyRun::extendedPictographic) != 0;

    bool joined = started_ && noBoundary(previous_, graphemeBreak, pictograph, emoji_ == EmojiState::pictographJoiner,
                                         regionalRunOdd_);

    if (pictograph) {
        emoji_ = EmojiState::pictograph;
    } else if (emoji_ == EmojiState::pictograph && graphemeBreak == Gbp::extend) {
        // Still a pictograph followed by extenders.
    } else if (emoji_ == EmojiState::pictograph && graphemeBreak == Gbp::zwj) {
        emoji_ = EmojiState::pictographJoiner;
    } else {
        emoji_ = EmojiState::none;
    }
    regionalRunOdd_ = graphemeBreak == Gbp::regionalIndicator && !regionalRunOdd_;
    previous_ = graphemeBreak;
    started_ = true;
    return joined;
}

bool isSingleGraphemeCluster(std::u32string_view text) {
    if (text.empty()) return false;
    GraphemeSegmenter segmenter;
    segmenter.joins(text.front());
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (!segmenter.joins(text[i])) return false;
    }
    return true;
}

std::size_t graphemeClusterCount(std::u32string_view text) {
    GraphemeSegmenter segmenter;
    std::size_t count = 0;
    for (char32_t c : text) {
        if (!segmenter.joins(c)) ++count;
    }
    return count;
}

}  // namespace ansiloom
