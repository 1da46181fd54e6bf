/*
 * Watches a stream of output chunks for a fixed byte pattern and returns the line around a hit,
 * shortened to contextCharacters. Each chunk passes through stripper_ and then the optional
 * transform_ before it joins window_, a bounded tail of recent text that lets a pattern split
 * between chunks still match. Matching happens while `armed` is set; skipToLineEnd clears it until
 * the next newline has passed. Chunks must arrive in order, since both the stripper and the window
 * carry over from one to the next.
 */
#include "Tarnwick/Core/AgentCLI/OutputMatcher.h"

#include <algorithm>
#include <vector>

#include "Ansiloom/Screen/CharData.h"
#include "Ansiloom/Unicode/GraphemeSegmenter.h"
#include "Ansiloom/Unicode/Utf8.h"

namespace tarnwick {

namespace {

// Text split into user-perceived characters (grapheme clusters), each as
// UTF-8; bad bytes read as U+FFFD.
std::vector<std::string> clusters(std::string_view bytes) {
    std::vector<std::string> out;
    ansiloom::GraphemeSegmenter segmenter;
    for (char32_t c : ansiloom::utf8ToScalars(bytes)) {
        // joins comes first in the test so that the segmenter sees each scalar; the empty check
        // keeps out.back() valid for the first one.
        if (!segmenter.joins(c) || out.empty()) out.emplace_back();
        ansiloom::appendUtf8(out.back(), c);
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) out += parts[i];
    return out;
}

bool isContinuation(char byte) { return (static_cast<std::uint8_t>(byte) & 0xC0) == 0x80; }

}  // namespace

OutputMatcher::OutputMatcher(std::string_view pattern, std::uint64_t startSeq, Transform transform)
    : patternBytes_(pattern),
      startSeq_(startSeq),
      transform_(std::move(transform)),
      windowCap_(std::max<std::size_t>(pattern.size(), 1) + windowSlack) {}

std::optional<std::string> OutputMatcher::consume(std::span<const std::uint8_t> chunk, std::uint64_t seq) {
    if (seq <= startSeq_) return std::nullopt;
    // Fed even while unarmed, so the stripper's state follows the stream; the newlines below are
    // counted then too.
    std::string text = stripper_.feed(chunk);
    if (text.empty()) return std::nullopt;
    observedNewlines_ += static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    if (!armed && skipToLineEnd_) {
        const std::size_t lineEnd = text.find('\n');
        if (lineEnd == std::string::npos) return std::nullopt;
        armed = true;
        skipToLineEnd_ = false;
        // Drops the rest of the skipped line with its newline: "abc\ndef" leaves "def" to be
        // searched.
        text.erase(0, lineEnd + 1);
        if (text.empty()) return std::nullopt;
    }
    if (!armed || patternBytes_.empty()) return std::nullopt;
    if (transform_) text = transform_(text);
    const std::size_t oldCount = window_.size();
    window_ += text;
    // Starts at the first place where a match would end in new text, so an old hit is not reported
    // again. With 10 old bytes and a 4-byte pattern that is offset 7, whose match ends at byte 10,
    // the first new one.
    const std::size_t from = oldCount + 1 > patternBytes_.size() ? oldCount + 1 - patternBytes_.size() : 0;
    const auto hit = find(patternBytes_, window_, from);
    if (!hit) {
        trimWindow();
        return std::nullopt;
    }
    // Must come before trimWindow, which shifts the offsets that `hit` refers to.
    std::string line = extractLine(*hit, *hit + patternBytes_.size());
    trimWindow();
    return line;
}

void OutputMatcher::skipToLineEnd() {
    armed = false;
    skipToLineEnd_ = true;
    // Without this, text from before the skip could join with later text into a false match.
    window_.clear();
}

std::optional<std::size_t> OutputMatcher::find(std::string_view pattern, std::string_view window,
                                               std::size_t from) {
    if (pattern.empty() || from > window.size()) return std::nullopt;
    const std::size_t at = window.find(pattern, from);
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

std::string OutputMatcher::extractLine(std::size_t start, std::size_t end) const {
    const std::string_view all = window_;
    // At start 0, start - 1 would wrap round and rfind would search the whole window.
    const std::size_t lineFeedBefore = start == 0 ? std::string_view::npos : all.rfind('\n', start - 1);
    const std::size_t lineStart = lineFeedBefore == std::string_view::npos ? 0 : lineFeedBefore + 1;
    const std::size_t lineFeedAfter = all.find('\n', end);
    const std::size_t lineEnd = lineFeedAfter == std::string_view::npos ? all.size() : lineFeedAfter;

    const std::vector<std::string> match = clusters(all.substr(start, end - start));
    if (match.size() >= contextCharacters) return joined(match, 0, contextCharacters);
    const std::vector<std::string> before = clusters(all.substr(lineStart, start - lineStart));
    const std::vector<std::string> after = clusters(all.substr(end, lineEnd - end));

    const std::size_t budget = contextCharacters - match.size();
    // Reserves up to half the budget for the text after the match; whatever one side leaves unused
    // goes to the other. With a budget of 100, 20 characters before and 90 after, 50 are promised,
    // 20 taken before and 80 after.
    const std::size_t promisedAfter = std::min(budget / 2, after.size());
    const std::size_t takenBefore = std::min(budget - promisedAfter, before.size());
    const std::size_t takenAfter = std::min(budget - takenBefore, after.size());
    return joined(before, before.size() - takenBefore, before.size()) + joined(match, 0, match.size()) +
           joined(after, 0, takenAfter);
}

void OutputMatcher::trimWindow() {
    if (window_.size() <= windowCap_) return;
    // Moves the cut past continuation bytes so the window does not begin inside a UTF-8 character;
    // it may end up slightly below the cap.
    std::size_t cut = window_.size() - windowCap_;
    while (cut < window_.size() && isContinuation(window_[cut])) ++cut;
    window_.erase(0, cut);
}

}  // namespace tarnwick
