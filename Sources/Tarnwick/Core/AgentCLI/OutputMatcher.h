#pragma once
// Waits for a text in a pane's output: strips each chunk, keeps a bounded
// window of recent text and searches it for the pattern (exact bytes, case
// sensitive); a hit gives the line around the match, at most 200 characters.
// A plain value; the pane runtime feeds it on the main thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Tarnwick/Core/AgentCLI/AnsiStripper.h"

namespace tarnwick {

class OutputMatcher {
public:
    using Transform = std::function<std::string(std::string_view)>;

    // Text kept between chunks beyond the pattern: enough for a context line.
    static constexpr std::size_t windowSlack = 800;
    // The longest context line handed back, in characters.
    static constexpr std::size_t contextCharacters = 200;

    OutputMatcher(std::string_view pattern, std::uint64_t startSeq, Transform transform = {});

    // Processes one output chunk; the context line of a match found in this
    // call, or nothing. Chunks numbered startSeq or lower are ignored.
    std::optional<std::string> consume(std::span<const std::uint8_t> chunk, std::uint64_t seq);

    // Only an armed matcher searches; text consumed while unarmed never
    // enters the window.
    bool armed = true;

    // Disarms until the next line end: the text up to it (the echo of a
    // command line just typed) is skipped, and the text after it, in the
    // same chunk, is searched. The window starts afresh, so no match spans
    // the skipped text.
    void skipToLineEnd();
    bool skippingToLineEnd() const { return !armed && skipToLineEnd_; }

    std::uint64_t observedNewlines() const { return observedNewlines_; }
    const std::string& window() const { return window_; }
    std::size_t windowCap() const { return windowCap_; }

    static std::optional<std::size_t> find(std::string_view pattern, std::string_view window,
                                           std::size_t from);

private:
    std::string extractLine(std::size_t start, std::size_t end) const;
    void trimWindow();

    AnsiStripper stripper_;
    std::string patternBytes_;
    std::uint64_t startSeq_ = 0;
    Transform transform_;
    std::uint64_t observedNewlines_ = 0;
    bool skipToLineEnd_ = false;
    std::string window_;
    std::size_t windowCap_ = 0;
};

}  // namespace tarnwick
