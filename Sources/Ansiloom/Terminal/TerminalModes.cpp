// The terminal's switchboard: ANSI and DEC private modes, their report
// (DECRQM), soft reset, conformance level, cursor style, scrolling region and
// margins, title modes, and synchronized output with its safety timeout.

#include <algorithm>
#include <string>

#include "Ansiloom/Parser/DiagnosticText.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

namespace {

constexpr Attribute plainDefault{256, 256, 0};

}  // namespace

// Only the fields assigned here are reset. Every other member of modes keeps its value, so a new
// mode that needs a start value must get it here or elsewhere in the setup.
void Terminal::setupModes() {
    modes.keyboardModeNormal = {};
    modes.keyboardModeAlt = {};
    modes.conformance = TerminalConformance::vt500;
    modes.xtermTitleSetHex = modes.xtermTitleQueryHex = false;
    modes.xtermTitleSetUtf = modes.xtermTitleQueryUtf = false;
}

// --- SM / RM

void Terminal::cmdSetMode(const Parameters& pars, std::string_view collect) {
    // Each parameter is a separate mode, applied from left to right under the one shared prefix,
    // so CSI ? 1049 ; 2004 h switches the screen and then turns bracketed paste on. An empty list
    // changes nothing.
    for (std::size_t i = 0; i < pars.size(); ++i) setMode(pars.at(i).value(), collect);
}

void Terminal::cmdResetMode(const Parameters& pars, std::string_view collect) {
    for (std::size_t i = 0; i < pars.size(); ++i) resetMode(pars.at(i).value(), collect);
}

void Terminal::setMode(std::int64_t mode, std::string_view collect) {
    // The prefix picks the table: "?" means the DEC private modes, no prefix the ANSI modes below.
    // Any other prefix is reported and changes nothing.
    if (collect == "?") return setDecMode(mode, true);
    if (!collect.empty()) {
        ANSILOOM_DIAGNOSTIC(*this, "Ansiloom: Unhandled setMode (SM) with " + std::to_string(mode) + " and " + byteList(collect));
        return;
    }
    switch (mode) {
        case 2: modes.keyboardActionMode = true; break;  // KAM
        case 4: setInsertMode(true); break;           // IRM
        case 12: modes.sendReceiveMode = true; break;  // SRM
        case 20: modes.lineFeedMode = true; break;     // LNM
        default:
            ANSILOOM_DIAGNOSTIC(*this, "Ansiloom: Unhandled verbatim setMode with " + std::to_string(mode) + " and []");
            break;
    }
}

void Terminal::resetMode(std::int64_t mode, std::string_view collect) {
    if (collect == "?") return setDecMode(mode, false);
    // A reset that is not known is dropped silently here, while the same set request above leaves
    // a diagnostic.
    if (!collect.empty()) return;
    switch (mode) {
        case 2: modes.keyboardActionMode = false; break;
        case 4: setInsertMode(false); break;
        case 12: modes.sendReceiveMode = false; break;
        case 20: modes.lineFeedMode = false; break;
        default: break;
    }
}

// Set and reset share this one table, with `on` telling them apart. Plain flags are written
// directly; modes with side effects go through their own method, which may return early when
// nothing changes.
void Terminal::setDecMode(std::int64_t mode, bool on) {
    auto unhandled = [&] {
        ANSILOOM_DIAGNOSTIC(*this, on ? "Ansiloom: Unhandled DEC Private Mode Set (DECSET) with " + std::to_string(mode)
                         : "Ansiloom: Unhandled DEC Private Mode Reset (DECRST) with " + std::to_string(mode));
    };
    switch (mode) {
        case 1: modes.applicationCursor = on; break;  // DECCKM
        case 2:                                 // DECANM: US ASCII everywhere
            // Only the set direction exists. It puts nullptr, the US ASCII choice, in all four
            // slots; a reset is reported as unhandled and leaves the slots alone.
            if (!on) return unhandled();
            for (std::uint8_t slot = 0; slot < 4; ++slot) setgCharset(slot, nullptr);
            break;
        case 3:  // DECCOLM
            // Obeyed only while mode 40 is on, so CSI ? 3 h without an earlier CSI ? 40 h neither
            // resizes nor clears the screen.
            if (modes.allow80To132) columnSwitch(on ? 132 : 80);
            break;
        case 4: modes.smoothScroll = on; break;  // DECSCLM
        case 5: setScreenReverse(on); break;     // DECSCNM
        case 6: modes.originMode = on; break;
        case 7: setWraparound(on); break;
        // Modes 9, 1000, 1002 and 1003 all feed one mouse mode. The last one set replaces the
        // others, and a reset of any of them asks for off, even if a different one was set.
        case 9: setMouseMode(on ? MouseMode::x10 : MouseMode::off); break;
        case 12: modes.cursorBlink = on; break;
        case 18: modes.printFormFeed = on; break;
        case 19: modes.printExtent = on; break;
        case 25:
            if (on)
                showCursor();
            else
                hideCursor();
            break;
        case 40: modes.allow80To132 = on; break;
        case 41: modes.moreFix = on; break;
        case 42: modes.nationalReplacementCharsets = on; break;
        case 45:
            // Turning it off always works, but turning it on needs wraparound to be on at that
            // moment; otherwise the request is dropped and not remembered for later.
            if (!on)
                modes.reverseWraparound = false;
            else if (modes.wraparound)
                modes.reverseWraparound = true;
            break;
        case 47:
            // The alternate-screen modes differ in what surrounds the switch: on leaving, 47
            // passes false to activateNormalBuffer while 1047 and 1049 pass true, and 1049 also
            // saves the cursor on entry and restores it on return.
            if (on) return switchToAltScreen();
            activateNormalBuffer(false);
            return screenSwitchTail();
        case 63:
            if (!on) unhandled();
            break;
        case 66: modes.applicationKeypad = on; break;  // DECNKM
        case 67: modes.backarrowKeyMode = on; break;   // DECBKM
        case 69: setMarginMode(on); break;       // DECLRMM
        // Accepted without effect, so that programs sending these do not fill the diagnostics as
        // unhandled modes.
        case 95:
        case 1034: break;
        case 1000: setMouseMode(on ? MouseMode::vt200 : MouseMode::off); break;
        case 1002: setMouseMode(on ? MouseMode::buttonEventTracking : MouseMode::off); break;
        case 1003: setMouseMode(on ? MouseMode::anyEvent : MouseMode::off); break;
        case 1004:
            // The flag is set before the report is sent, and a program that turns reporting on
            // gets a report at once instead of waiting for the next focus change.
            modes.sendFocus = on;
            if (on) sendFocusReport();
            break;
        // The four encodings share one field, so resetting any of them goes back to x10: after
        // 1006 h, a 1005 l also ends the sgr encoding.
        case 1005: modes.mouseProtocol = on ? MouseProtocolEncoding::utf8 : MouseProtocolEncoding::x10; break;
        case 1006: modes.mouseProtocol = on ? MouseProtocolEncoding::sgr : MouseProtocolEncoding::x10; break;
        case 1015: modes.mouseProtocol = on ? MouseProtocolEncoding::urxvt : MouseProtocolEncoding::x10; break;
        case 1016: modes.mouseProtocol = on ? MouseProtocolEncoding::sgrPixel : MouseProtocolEncoding::x10; break;
        case 1047:
            if (on) return switchToAltScreen();
            activateNormalBuffer(true);
            return screenSwitchTail();
        case 1048:
            if (on)
                cmdSaveCursor();
            else
                cmdRestoreCursor();
            break;
        case 1049:
            if (on) {
                // The character set saved with the cursor is kept per screen, as cmdSoftReset
                // shows. The save must therefore come before the switch and the restore after the
                // return, so that both use the normal screen's copy.
                cmdSaveCursor();
                return switchToAltScreen();
            }
            activateNormalBuffer(true);
            cmdRestoreCursor();
            return screenSwitchTail();
        case 2004: modes.bracketedPasteMode = on; break;
        case 2026:
            if (on)
                beginSynchronizedOutput();
            else
                endSynchronizedOutput();
            break;
        default: unhandled(); break;
    }
}

void Terminal::switchToAltScreen() {
    activateAltBuffer(std::nullopt);
    screenSwitchTail();
}

// Entering or leaving the alternate screen always leaves the cursor visible.
void Terminal::screenSwitchTail() {
    // Runs after the buffer has been switched: all rows now show other content and need a repaint,
    // and the event reads which screen is active from the new state.
    updateRange(0, rows_ - 1, false);
    showCursor();
    notifyHost(events::BufferActivated{isCurrentBufferAlternate()});
}

// DECCOLM: a switch of width is a full reset at the new width. The reset
// replaces the normal screen; the alternate screen is resized with it and
// keeps what it holds.
void Terminal::columnSwitch(int newCols) {
    resize(newCols, rows_, false);
    modes.deccolmMode = newCols == 132;
    // A synchronized update does not survive the switch. Ending it here also raises the
    // generation, so a timeout already scheduled for it will do nothing.
    endSynchronizedOutput();
    // The options take the new size before the reset runs, since the reset has to come out at that
    // width.
    options_.cols = newCols;
    options_.rows = rows_;
    // Cursor visibility is carried across the reset by hand, so a program that hid its cursor
    // before switching width still has it hidden afterwards.
    const bool hidden = modes.cursorHidden;
    setup(true);
    // The reset turns column switching off; the switch that got here was
    // allowed, and the one back must be too.
    modes.allow80To132 = true;
    syncBufferModes();
    modes.cursorHidden = hidden;
    updateRange(0, rows_ - 1, false);
    // The graphics object is optional, hence the test. Images belong to the contents that the
    // reset has just replaced.
    if (graphics_) graphics_->clearAllImages();
    notifyHost(events::SizeChanged{.cols = cols_, .rows = rows_, .byProgram = true});
}

// DECSCNM reverses the whole screen, drawn by the view with its default
// colours swapped; the text attributes stay, so what the program prints
// after a flash keeps its colours.
void Terminal::setScreenReverse(bool on) {
    // Repeating the current state costs no repaint and sends no event; a flash, set and then
    // reset, gives one of each per change.
    if (modes.screenReverse == on) return;
    modes.screenReverse = on;
    updateRange(0, rows_ - 1, false);
    notifyHost(events::ScreenReverseChanged{on});
}

void Terminal::showCursor() {
    if (!modes.cursorHidden) return;
    modes.cursorHidden = false;
    // The event carries the hidden state, not the visible one: false means the cursor can now be
    // seen.
    notifyHost(events::CursorVisibilityChanged{false});
}

void Terminal::hideCursor() {
    if (modes.cursorHidden) return;
    modes.cursorHidden = true;
    notifyHost(events::CursorVisibilityChanged{true});
}

// --- CSI ... p

void Terminal::cmdDecRqm(const Parameters& pars, bool decMode) {
    // With no mode to name, the reply leaves the number empty and gives state 0, so the program
    // still gets an answer to its query.
    if (pars.size() == 0) return sendResponse(cc.csi(), ";0$y");
    const std::int64_t mode = pars.at(0).value();
    // Reply states are 1 for set, 2 for reset, 4 for permanently reset and 0 for not recognised.
    // With bracketed paste on, a query for 2004 is answered by CSI ? 2004 ; 1 $ y.
    auto flag = [](bool on) { return on ? 1 : 2; };
    int state = 0;
    if (decMode) {
        switch (mode) {
            case 1: state = flag(modes.applicationCursor); break;
            case 4: state = flag(modes.smoothScroll); break;
            case 6: state = flag(modes.originMode); break;
            case 7: state = flag(modes.wraparound); break;
            case 12: state = flag(modes.cursorBlink); break;
            case 18: state = flag(modes.printFormFeed); break;
            case 19: state = flag(modes.printExtent); break;
            case 40: state = flag(modes.allow80To132); break;
            case 41: state = flag(modes.moreFix); break;
            case 42: state = flag(modes.nationalReplacementCharsets); break;
            case 45: state = flag(modes.reverseWraparound); break;
            case 66: state = flag(modes.applicationKeypad); break;
            case 67: state = flag(modes.backarrowKeyMode); break;
            case 69: state = flag(modes.marginMode); break;
            case 1004: state = flag(modes.sendFocus); break;
            case 2004: state = flag(modes.bracketedPasteMode); break;
            case 2026: state = flag(modes.synchronizedOutputActive); break;
            // The field stores the opposite of the mode, so it is inverted for the report.
            case 25: state = flag(!modes.cursorHidden); break;
            case 2:
            case 8:
            // This and the other constant answers below do not depend on what the program has set
            // before.
            case 95: state = 1; break;
            // Judged by the real width of the active buffer, not by deccolmMode, so a screen that
            // is 132 columns wide for another reason also answers set.
            case 3: state = flag(buffer_->cols() == 132); break;
            case 5: state = flag(modes.screenReverse); break;
            case 9: state = flag(modes.mouseMode == MouseMode::x10); break;
            case 1000: state = flag(modes.mouseMode == MouseMode::vt200); break;
            case 1002: state = flag(modes.mouseMode == MouseMode::buttonEventTracking); break;
            case 1003: state = flag(modes.mouseMode == MouseMode::anyEvent); break;
            case 1005: state = flag(modes.mouseProtocol == MouseProtocolEncoding::utf8); break;
            case 1006: state = flag(modes.mouseProtocol == MouseProtocolEncoding::sgr); break;
            case 1015: state = flag(modes.mouseProtocol == MouseProtocolEncoding::urxvt); break;
            case 1016: state = flag(modes.mouseProtocol == MouseProtocolEncoding::sgrPixel); break;
            // Reports the screen that is showing, whichever mode switched to it: after 1049 h, a
            // query for 47 answers set too.
            case 47: state = flag(isCurrentBufferAlternate()); break;
            case 13:
            case 14:
            case 30:
            case 1001: state = 2; break;
            case 10:
            case 44:
            case 46:
            case 80:
            case 1034: state = 4; break;
            default: state = 0; break;
        }
        return sendResponse(cc.csi(), "?" + std::to_string(mode) + ";" + std::to_string(state) + "$y");
    }
    switch (mode) {
        case 2: state = flag(modes.keyboardActionMode); break;
        case 4: state = flag(modes.insertMode); break;
        case 12: state = flag(modes.sendReceiveMode); break;
        case 20: state = flag(modes.lineFeedMode); break;
        case 3: state = 2; break;
        case 1:
        case 5:
        case 7:
        case 10:
        case 11: state = 4; break;
        // ANSI modes 13 to 19 are answered as permanently reset, so 15 gives "15;4$y"; a number
        // with no case and outside that range, such as 21, gives 0.
        default: state = (mode >= 13 && mode <= 19) ? 4 : 0; break;
    }
    sendResponse(cc.csi(), std::to_string(mode) + ";" + std::to_string(state) + "$y");
}

// DECSTR. Mouse modes, focus reporting, bracketed paste, synchronized output,
// keyboard flags, title stacks, the cursor style and the screen stay.
void Terminal::cmdSoftReset() {
    setInsertMode(false);
    modes.wraparound = true;
    modes.cursorHidden = false;
    modes.originMode = false;
    modes.keyboardActionMode = false;
    // Send/receive mode, print extent and wraparound are the flags that a soft reset turns on, not
    // off.
    modes.sendReceiveMode = true;
    modes.printFormFeed = false;
    modes.printExtent = true;
    modes.nationalReplacementCharsets = false;
    modes.backarrowKeyMode = false;
    modes.moreFix = false;
    savedCharProtection = 0;
    charProtectionMode = CharProtectionMode::off;
    currentCharProtection = 0;
    modes.reverseWraparound = false;
    // Left/right margin mode goes too: a program that soft-resets expects
    // CSI s to save the cursor again and text to span the whole width.
    modes.marginMode = false;
    // Must follow the changes to wraparound, origin, insert and margin mode above; called earlier,
    // it would see their old values.
    syncBufferModes();
    modes.applicationKeypad = false;
    modes.applicationCursor = false;
    // The region becomes the full height of the active buffer, rows 0 to rows_ - 1. The other
    // screen's buffer is not touched here.
    buffer_->setScrollTop(0);
    buffer_->setScrollBottom(rows_ - 1);
    curAttr = plainDefault;
    buffer_->softReset();
    // The character set DECSC saved lives here, not in the buffer.
    (isCurrentBufferAlternate() ? savedCharsetAlt_ : savedCharsetNormal_) = nullptr;
    charset_ = nullptr;
    setgLevel(0);
    modes.conformance = TerminalConformance::vt500;
    closeHyperlink();
    // Goes back to what the host configured, which may be on, and not simply to off.
    modes.lineFeedMode = options_.convertEol;
    ansiColors_ = defaultAnsiColors_;
    notifyHost(events::PaletteChanged{});
    // cursorHidden was written directly above, so showCursor would find the cursor visible already
    // and send nothing. The event is sent here whether or not the state changed.
    notifyHost(events::CursorVisibilityChanged{false});
}

void Terminal::cmdSetConformanceLevel(const Parameters& pars) {
    if (pars.size() == 0) return;
    switch (pars.at(0).value()) {
        case 61:
            modes.conformance = TerminalConformance::vt100;
            // Level 61 always means 7-bit controls and returns before a second parameter could say
            // otherwise.
            cc.send8bit = false;
            return;
        case 62: modes.conformance = TerminalConformance::vt200; break;
        case 63: modes.conformance = TerminalConformance::vt300; break;
        case 64: modes.conformance = TerminalConformance::vt400; break;
        default: modes.conformance = TerminalConformance::vt500; break;
    }
    // Without a second parameter the control width stays as it was. With one, 0 and 2 choose 8-bit
    // and anything else 7-bit: 62;1 gives vt200 with 7-bit replies.
    if (pars.size() > 1) {
        const std::int64_t c = pars.at(1).value();
        cc.send8bit = c == 0 || c == 2;
    }
}

// --- Cursor style (SP q) and character protection (" q)

void Terminal::cmdSetCursorStyle(const Parameters& pars, std::string_view collect) {
    // Two commands share the final byte q and differ only in the intermediate: a quote sets
    // character protection, a space sets the cursor style.
    if (collect == "\"") return cmdSetCharProtection(pars);
    if (collect != " ") return;
    const std::int64_t ps = pars.at(0).value();
    // Zero returns to the default style kept in modes, not to a fixed shape; the host hears of it
    // only if the style really differs.
    if (ps == 0) {
        if (modes.defaultCursorStyle != options_.cursorStyle) {
            notifyHost(events::CursorStyleChanged{modes.defaultCursorStyle});
            options_.cursorStyle = modes.defaultCursorStyle;
        }
        return;
    }
    // Parameters 1 to 6 map to the enumerators 0 to 5, so 4 becomes the style with value 3. The
    // order of CursorStyle must keep matching this; larger numbers are ignored.
    if (ps <= 6) setCursorStyle(static_cast<CursorStyle>(ps - 1));
}

void Terminal::setCursorStyle(CursorStyle style) {
    if (options_.cursorStyle == style) return;
    notifyHost(events::CursorStyleChanged{style});
    options_.cursorStyle = style;
}

void Terminal::setDefaultCursorStyle(CursorStyle style) {
    // Changes the default as well as the current style, so a later request with parameter 0 comes
    // back to this one.
    modes.defaultCursorStyle = style;
    setCursorStyle(style);
}

// --- Scrolling region and margins

void Terminal::cmdSetScrollRegion(const Parameters& pars, std::string_view collect) {
    if (!collect.empty()) return;
    // Parameters count from 1 and the buffer from 0. A missing top means the first row, and the
    // lower bound keeps a 0 from becoming -1.
    const int top = std::max(pars.at(0).valueOr(1) - 1, 0);
    int bottom = rows_;
    if (pars.size() > 1) {
        const std::int64_t b = pars.at(1).value();
        // A bottom of 0 or one below the screen falls back to the last row.
        if (b != 0 && b <= rows_) bottom = static_cast<int>(b);
    }
    // A region needs at least two rows. On a 24-row screen 5;10 sets rows 4 to 9, while 10;10
    // gives top 9 and bottom 10, fails the test and keeps the old region. The cursor goes home in
    // both cases.
    if (top < bottom - 1) {
        buffer_->setScrollTop(top);
        buffer_->setScrollBottom(bottom - 1);
    }
    // Home, which origin mode places at the region's corner.
    Buffer& b = *buffer_;
    // The column follows the left margin only when origin and margin mode are both on; the row
    // needs origin mode alone. This comes after the region is stored, so home uses the new top.
    b.setX(modes.originMode && modes.marginMode ? b.marginLeft() : 0);
    b.setY(modes.originMode ? b.scrollTop() : 0);
}

void Terminal::cmdSetMargins(const Parameters& pars, std::string_view collect) {
    if (!collect.empty()) return;
    const int left = std::max(pars.at(0).valueOr(1) - 1, 0);
    // A missing or zero right margin means the last column, and a larger one is clamped to it.
    // With 80 columns, 10;200 gives left 9 and right 79.
    int right = pars.size() > 1 && pars.at(1).value() != 0 ? pars.at(1).valueOr(cols_) - 1 : cols_ - 1;
    right = std::clamp(right, 0, cols_ - 1);
    buffer_->setMarginRight(right);
    // The left margin is never stored past the right one: 70;20 on 80 columns ends with both at
    // 19.
    buffer_->setMarginLeft(std::min(left, right));
}

// --- Title modes (CSI > Ps t / CSI > Ps T)

namespace {
// Each parameter switches one flag on its own, and unknown numbers are skipped. An empty list
// changes nothing.
void setTitleModes(ModeState& m, const Parameters& pars, bool on) {
    for (std::size_t i = 0; i < pars.size(); ++i) {
        switch (pars.at(i).value()) {
            case 0: m.xtermTitleSetHex = on; break;
            case 1: m.xtermTitleQueryHex = on; break;
            case 2: m.xtermTitleSetUtf = on; break;
            case 3: m.xtermTitleQueryUtf = on; break;
            default: break;
        }
    }
}
}  // namespace

void Terminal::cmdXtermTitleModeSet(const Parameters& pars) { setTitleModes(modes, pars, true); }
void Terminal::cmdXtermTitleModeReset(const Parameters& pars) { setTitleModes(modes, pars, false); }

// --- Synchronized output

void Terminal::beginSynchronizedOutput() {
    const bool wasActive = modes.synchronizedOutputActive;
    modes.synchronizedOutputActive = true;
    // Every set request restarts the timeout, even during an active update, so the limit runs from
    // the latest one.
    scheduleSynchronizedOutputTimeout();
    // Requests do not nest: a repeated set is not announced again, and a single reset ends the
    // update however many sets came before it.
    if (wasActive) return;
    repaintOverflowNoteSynchronizedOutput(true);
    notifyHost(events::SyncOutputChanged{true});
}

void Terminal::endSynchronizedOutput() {
    // Both the program and the timeout can end an update. Whichever comes second stops here, so
    // the host gets one closing event per update.
    if (!modes.synchronizedOutputActive) return;
    modes.synchronizedOutputActive = false;
    // A host-scheduled timeout is left to fire; the generation makes it a no-op.
    modes.synchronizedOutputDeadline.reset();
    ++modes.synchronizedOutputGeneration;
    updateRange(0, rows_ - 1, false);
    repaintOverflowNoteSynchronizedOutput(false);
    notifyHost(events::SyncOutputChanged{false});
}

void Terminal::scheduleSynchronizedOutputTimeout() {
    // Each schedule takes a new number. If an update begins with 1, ends at 2 and another begins
    // with 3, the first timer still carries 1 and cannot end the second update.
    const std::uint64_t generation = ++modes.synchronizedOutputGeneration;
    if (scheduleHook) {
        if (modes.synchronizedOutputTimeoutToken && cancelScheduleHook)
            cancelScheduleHook(*modes.synchronizedOutputTimeoutToken);
        // The callback holds only a weak reference, because the host may run it after the terminal
        // is gone; the lock then fails and nothing is touched.
        std::weak_ptr<Terminal*> weak = selfRef_;
        modes.synchronizedOutputTimeoutToken =
            scheduleHook(synchronizedOutputTimeoutSeconds, [weak, generation] {
                auto self = weak.lock();
                if (!self) return;
                Terminal& t = **self;
                t.modes.synchronizedOutputTimeoutToken.reset();
                if (t.modes.synchronizedOutputActive && t.modes.synchronizedOutputGeneration == generation)
                    t.endSynchronizedOutput();
            });
        return;
    }
    // Without a host scheduler nothing may run on another thread: the deadline
    // is checked when the terminal is next fed or ticked.
    const double now = repaintOverflowClock ? repaintOverflowClock() : 0;
    // Must use the same clock as expireSynchronizedOutput, which compares against this value.
    modes.synchronizedOutputDeadline = now + synchronizedOutputTimeoutSeconds;
}

void Terminal::expireSynchronizedOutput() {
    // The deadline is set only on the path without a host scheduler; when scheduleHook did the
    // scheduling it is empty and the callback ends the update instead.
    if (!modes.synchronizedOutputActive || !modes.synchronizedOutputDeadline) return;
    const double now = repaintOverflowClock ? repaintOverflowClock() : 0;
    if (now >= *modes.synchronizedOutputDeadline) endSynchronizedOutput();
}

// Lets a host without a scheduler end an overdue update even while no input arrives.
void Terminal::tick() { expireSynchronizedOutput(); }

}  // namespace ansiloom
