#pragma once
// Every mode a program sets on a terminal (ANSI and DEC private modes, mouse
// tracking) and the state the mode, report and query handlers keep beside
// them: conformance level, cursor-style default, title mode flags,
// synchronized output, the kitty keyboard flags of each screen and the title
// stacks of XTWINOPS 22/23. Read as `terminal.modes.x`.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "Ansiloom/Terminal/MouseMode.h"
#include "Ansiloom/Terminal/TerminalOptions.h"

namespace ansiloom {

enum class TerminalConformance : std::uint8_t { vt100, vt200, vt300, vt400, vt500 };

// The kitty keyboard protocol's progressive-enhancement bits, read by the
// view's key encoder.
struct KittyKeyboardFlags {
    static constexpr std::uint8_t disambiguate = 1;
    static constexpr std::uint8_t reportEvents = 2;
    static constexpr std::uint8_t reportAlternates = 4;
    static constexpr std::uint8_t reportAllKeys = 8;
    static constexpr std::uint8_t reportText = 16;
    static constexpr std::uint8_t all = 31;
};

// One screen's kitty keyboard flags with the stack of CSI > u pushes.
struct KeyboardModeState {
    // The protocol's own limit: a push onto a full stack drops the oldest entry.
    static constexpr std::size_t maxStack = 16;

    std::uint8_t flags = 0;
    std::deque<std::uint8_t> stack;  // oldest first

    bool operator==(const KeyboardModeState&) const = default;
};

// A stack of saved titles. A program may push without ever popping; the
// oldest entries go first so the stack stays small.
class TitleStack {
public:
    static constexpr std::size_t maxDepth = 10;

    void push(std::string title) {
        if (entries_.size() == maxDepth) entries_.pop_front();
        entries_.push_back(std::move(title));
    }
    std::optional<std::string> pop() {
        if (entries_.empty()) return std::nullopt;
        std::string top = std::move(entries_.back());
        entries_.pop_back();
        return top;
    }
    std::size_t size() const { return entries_.size(); }
    const std::deque<std::string>& entries() const { return entries_; }

private:
    std::deque<std::string> entries_;
};

struct ModeState {
    // Plain flags: SM/RM and DECSET/DECRST write them, nothing else follows.
    bool keyboardActionMode = false;                                   // KAM (2)
    bool sendReceiveMode = true;                                       // SRM (12)
    bool lineFeedMode = false;                                         // LNM (20)
    bool applicationCursor = false;                                    // DECCKM (?1)
    bool deccolmMode = false;                                          // DECCOLM (?3): in 132 columns
    bool smoothScroll = false;                                         // DECSCLM (?4)
    bool originMode = false;                                           // DECOM (?6)
    bool cursorBlink = false;                                          // ?12
    bool printFormFeed = false;                                        // DECPFF (?18)
    bool printExtent = true;                                           // DECPEX (?19)
    // Off, as on the terminals programs are written for: terminfo's reset
    // strings carry DECCOLM, which must not change the width of a pane.
    bool allow80To132 = false;                                         // ?40
    bool moreFix = false;                                              // ?41
    bool nationalReplacementCharsets = false;                          // DECNRCM (?42)
    bool reverseWraparound = false;                                    // ?45
    bool applicationKeypad = false;                                    // DECNKM (?66)
    bool backarrowKeyMode = false;                                     // DECBKM (?67)
    bool sendFocus = false;                                            // ?1004
    bool bracketedPasteMode = false;                                   // ?2004
    MouseProtocolEncoding mouseProtocol = MouseProtocolEncoding::x10;  // ?1005, ?1006, ?1015, ?1016
    bool mouseShiftCapture = false;                                    // XTSHIFTESCAPE

    // Changed through the terminal's setters, which pass the change on: the
    // first three to both buffers' line writers, the others to the host.
    bool insertMode = false;               // IRM (4): setInsertMode
    bool wraparound = false;               // DECAWM (?7): setWraparound
    bool marginMode = false;               // DECLRMM (?69): setMarginMode
    bool cursorHidden = false;             // DECTCEM (?25): showCursor, hideCursor
    bool screenReverse = false;            // DECSCNM (?5): setScreenReverse; the view draws it
    MouseMode mouseMode = MouseMode::off;  // ?9, ?1000, ?1002, ?1003: setMouseMode

    TerminalConformance conformance = TerminalConformance::vt500;
    // What a request for the default cursor style (CSI 0 SP q) returns to.
    CursorStyle defaultCursorStyle = CursorStyle::blinkBlock;
    bool xtermTitleSetHex = false;
    bool xtermTitleQueryHex = false;
    bool xtermTitleSetUtf = false;
    bool xtermTitleQueryUtf = false;

    // Synchronized output (DEC mode 2026) and its safety timeout.
    bool synchronizedOutputActive = false;
    // The pending timeout when the host schedules it.
    std::optional<std::uint64_t> synchronizedOutputTimeoutToken;
    // The deadline on the terminal's clock when no host scheduler is
    // installed; checked at the next feed or tick, never from another thread.
    std::optional<double> synchronizedOutputDeadline;
    // Names the latest scheduled timeout, so an earlier one that still fires
    // (the host could not cancel it) does nothing.
    std::uint64_t synchronizedOutputGeneration = 0;

    KeyboardModeState keyboardModeNormal;
    KeyboardModeState keyboardModeAlt;

    // XTWINOPS 22/23 with 0, 1, 2.
    TitleStack titleStack;
    TitleStack iconTitleStack;
    // XTWINOPS 22;0;0 and 23;0;0.
    TitleStack terminalTitleStack;
    TitleStack terminalIconStack;
};

}  // namespace ansiloom
