/*
 * Layers attribute runs over a text of fixed length. The text is kept as stretches keyed by their
 * start; applying a run first cuts the stretches at its two ends and then merges its attributes
 * into those between, so no stretch is ever painted beyond the run. Cuts are not undone in the
 * map; equal neighbours are joined only when the runs are read back. Lookups rely on the stretch
 * at 0 that the constructor puts in, even for an empty text.
 */
#include "Quillset/Style/AttributeRun.h"

#include <algorithm>

namespace quillset {

namespace {

// An unset key leaves the earlier value, so a later run can overwrite a key but not clear it.
template <typename T>
void take(std::optional<T>& mine, const std::optional<T>& theirs) {
    if (theirs) mine = theirs;
}

}  // namespace

// Lists the keys by hand: a field added to Attributes must be added here too, or applying a run
// drops it.
void Attributes::merge(const Attributes& later) {
    take(font, later.font);
    take(foreground, later.foreground);
    take(background, later.background);
    take(strikethroughColor, later.strikethroughColor);
    take(paragraph, later.paragraph);
    take(link, later.link);
    take(underline, later.underline);
    take(strikethrough, later.strikethrough);
    take(kern, later.kern);
    take(spellingState, later.spellingState);
    take(taskCheckbox, later.taskCheckbox);
    take(blockquoteLevel, later.blockquoteLevel);
    take(bulletMarker, later.bulletMarker);
    take(thematicBreak, later.thematicBreak);
    take(wikiLinkID, later.wikiLinkID);
    take(latexImage, later.latexImage);
    take(latexBounds, later.latexBounds);
    take(latexIsBlock, later.latexIsBlock);
    take(latexBlockOffsetY, later.latexBlockOffsetY);
    take(scrollableBlockNaturalWidth, later.scrollableBlockNaturalWidth);
    take(scrollableBlockSourceID, later.scrollableBlockSourceID);
    take(scrollableBlockTotalHeight, later.scrollableBlockTotalHeight);
    take(scrollableBlockFullRange, later.scrollableBlockFullRange);
}

AttributedText::AttributedText(int64_t length) : length_(std::max<int64_t>(0, length)) { stretches_[0] = {}; }

// Cutting {0: A} at 5 gives {0: A, 5: A}. The ends of the text need no cut, and an existing start
// is left as it is.
void AttributedText::split(int64_t pos) {
    if (pos <= 0 || pos >= length_) return;
    auto it = stretches_.upper_bound(pos);
    --it;
    if (it->first != pos) stretches_.emplace_hint(std::next(it), pos, it->second);
}

void AttributedText::apply(const AttributeRun& run) {
    const int64_t from = std::clamp<int64_t>(run.range.loc, 0, length_);
    const int64_t to = std::clamp<int64_t>(run.range.end(), from, length_);
    if (from == to) return;
    // Both cuts come before the loop: find() needs a stretch that starts exactly at `from`.
    split(from);
    split(to);
    for (auto it = stretches_.find(from); it != stretches_.end() && it->first < to; ++it) it->second.merge(run.attrs);
}

void AttributedText::apply(std::span<const AttributeRun> runs) {
    for (const AttributeRun& r : runs) apply(r);
}

const Attributes& AttributedText::at(int64_t pos) const {
    // A position outside the text gives the attributes of its nearest character.
    auto it = stretches_.upper_bound(std::clamp<int64_t>(pos, 0, std::max<int64_t>(0, length_ - 1)));
    return std::prev(it)->second;
}

std::vector<AttributeRun> AttributedText::runs() const {
    std::vector<AttributeRun> out;
    for (auto it = stretches_.begin(); it != stretches_.end(); ++it) {
        const int64_t end = std::next(it) == stretches_.end() ? length_ : std::next(it)->first;
        // Only the stretch of an empty text ends where it starts; skipping it gives an empty list.
        if (end <= it->first) continue;
        if (!out.empty() && out.back().attrs == it->second)
            out.back().range.len = end - out.back().range.loc;
        else
            out.push_back({{it->first, end - it->first}, it->second});
    }
    return out;
}

}  // namespace quillset
