#pragma once
// A table-driven VT500-style parser: bytes in, ParserHandler calls out. It
// keeps its partial sequence between calls, so input may be cut anywhere and
// gives the same calls as whole. It knows nothing of screens or cells.
//
// Not thread-safe and not reentrant: the owner feeds it from one thread at a
// time (the host serialises feeding under its lock).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Ansiloom/Parser/DcsHandler.h"
#include "Ansiloom/Parser/ParserHandler.h"
#include "Ansiloom/Parser/ParserState.h"

namespace ansiloom {

// The partial sequence a terminal checkpoint carries across a restart.
struct ParserSnapshot {
    ParserState state = ParserState::ground;
    std::string collect;
    std::vector<std::int64_t> parameters{0};
    std::string separators;  // one ';' or ':' between each pair of parameters
    std::string osc;         // the OSC string read so far
    std::string apc;         // the APC string read so far
    // Inside the parser's own bounds; a snapshot from a file may not be.
    bool withinBounds() const;
    bool operator==(const ParserSnapshot&) const = default;
};

class EscapeSequenceParser {
public:
    // Accumulating past this turns a parameter into 0 (not clamped), which
    // also keeps value * 10 + digit inside int64 without overflow.
    static constexpr std::int64_t maxParameterValue = 922'337'203'685'477'570;
    // Real sequences carry a few dozen parameters at most (a long SGR with
    // colon colours has ~30); more is a runaway list: the sequence is dropped.
    static constexpr std::size_t maxParameters = 256;
    // A private marker plus intermediates; real sequences use at most three.
    static constexpr std::size_t maxCollectBytes = 16;
    // One OSC or APC body. Clipboard copies (8 MiB of text, ~11 MiB as
    // base64) and inline images of tens of megabytes arrive in one OSC;
    // kitty images come in small chunks gathered above the parser. A longer
    // string is dropped whole so a never-ended OSC cannot grow without bound.
    static constexpr std::size_t maxStringBytes = 64u << 20;

    explicit EscapeSequenceParser(ParserHandler& handler);
    ~EscapeSequenceParser();
    EscapeSequenceParser(const EscapeSequenceParser&) = delete;
    EscapeSequenceParser& operator=(const EscapeSequenceParser&) = delete;

    // Returns how many bytes it took: all of them, unless a handler asked
    // it to stop after the sequence it is handling (stopAfterSequence).
    std::size_t parse(std::string_view data);
    std::size_t parse(std::span<const std::uint8_t> data) {
        return parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    }

    // From a handler of an APC, OSC or DCS string: the current parse() ends
    // right after this string, so its owner can act before the next byte.
    void stopAfterSequence() { stopRequested_ = true; }

    // Back to ground with empty buffers; the active DCS consumer is dropped
    // without unhook and the print state is reset. Safe to call from a handler.
    void reset();

    ParserState state() const { return state_; }

    ParserSnapshot snapshot() const;
    // A snapshot taken now would lose nothing: no DCS consumer is active and
    // no overlong sequence is being dropped.
    bool snapshotComplete() const { return !activeDcs_ && !overlong_ && state_ != ParserState::dcsPassthrough; }
    // Resets, then puts a saved partial sequence back. A snapshot outside the
    // parser's bounds (it comes from a file) is refused and leaves the parser
    // reset.
    bool restore(const ParserSnapshot& snapshot);

    // Leading decimal digits of `text`; 0 for none, and 0 once the value
    // passes maxParameterValue (reading stops there). Used for OSC numbers.
    static std::int64_t parseInt(std::string_view text);

private:
    void flushPrint(const char* data, std::size_t end);
    void flushDcs(const char* data, std::size_t end);
    void resetSequence();
    void endString(std::uint8_t byte);
    void appendString(std::string& buffer, const char* data, std::size_t length);
    void addSeparator(std::uint8_t byte);
    void addCollect(std::uint8_t byte);
    void clearParameters() {
        paramCount_ = 1;
        params_[0] = 0;
    }
    Parameters parameters() const {
        return Parameters(std::span(params_.data(), paramCount_),
                          std::string_view(separators_.data(), paramCount_ - 1));
    }

    ParserHandler& handler_;
    ParserState state_ = ParserState::ground;
    std::string osc_;
    std::string apc_;
    // The parameters of the sequence being read: params_[0, paramCount_), and
    // separators_[i] between params_[i] and params_[i + 1]. Fixed arrays at
    // the bound, so the digit and separator loop never allocates or checks
    // capacity.
    std::array<std::int64_t, maxParameters> params_{};
    std::array<char, maxParameters> separators_{};
    std::size_t paramCount_ = 1;
    std::string collect_;
    std::unique_ptr<DcsHandler> activeDcs_;
    // A consumer dropped by reset() while one of its own calls may still be
    // on the stack; freed when parse() returns.
    std::unique_ptr<DcsHandler> retiredDcs_;
    // The current ESC, OSC or APC sequence outgrew a bound and is dropped at
    // its end (CSI and DCS go to their ignore states instead).
    bool overlong_ = false;
    bool parsing_ = false;
    bool stopRequested_ = false;
    // Run markers of the parse() call in progress; npos when none is open.
    std::size_t printStart_ = npos;
    std::size_t dcsStart_ = npos;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

}  // namespace ansiloom
