// The switchboard between the parser and the terminal's commands: the
// all-ASCII text path, one switch per category over packed sequence ids, and
// the logged fallbacks for sequences the terminal does not know.

#include <cstring>
#include <string>

#include "Ansiloom/Parser/DiagnosticText.h"
#include "Ansiloom/Parser/SequenceId.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Unicode/Utf8.h"

namespace ansiloom {

namespace {

template <typename Word>
Word loadWord(const char* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// A byte shown as the character of the same scalar value (0x80-0xFF as U+0080-U+00FF).
std::string byteAsCharacter(std::uint8_t b) {
    std::string s;
    appendUtf8(s, b);
    return s;
}

const char* stateName(ParserState state) {
    switch (state) {
        case ParserState::ground: return "ground";
        case ParserState::escape: return "escape";
        case ParserState::escapeIntermediate: return "escapeIntermediate";
        case ParserState::csiEntry: return "csiEntry";
        case ParserState::csiParam: return "csiParam";
        case ParserState::csiIntermediate: return "csiIntermediate";
        case ParserState::csiIgnore: return "csiIgnore";
        case ParserState::sosPmApcString: return "sosPmApcString";
        case ParserState::oscString: return "oscString";
        case ParserState::apcString: return "apcString";
        case ParserState::dcsEntry: return "dcsEntry";
        case ParserState::dcsParam: return "dcsParam";
        case ParserState::dcsIgnore: return "dcsIgnore";
        case ParserState::dcsIntermediate: return "dcsIntermediate";
        case ParserState::dcsPassthrough: return "dcsPassthrough";
    }
    return "unknown";
}

// Titles arrive as raw bytes; anything that is not UTF-8 becomes an empty title.
std::string utf8OrEmpty(std::string_view data) { return isValidUtf8(data) ? std::string(data) : std::string(); }

// No byte of 0x7F or more: runs hold no byte below 0x20, so this is
// printable ASCII. DEL goes the general way, which drops it as a control.
// Whole words, the last one overlapping the one before, so a short run takes
// no byte loop; adding one to each byte sets its top bit exactly for 0x7F.
// Mixed text mostly fails in the first word, so that one is tested alone.
bool isAllPrintableAscii(std::string_view run) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t tops = 0x8080808080808080ull;
    const char* p = run.data();
    const std::size_t n = run.size();
    std::uint64_t high = 0;
    auto add = [&](std::uint64_t word, std::uint64_t wordOnes) { high |= word | (word + wordOnes); };
    if (n >= 8) {
        add(loadWord<std::uint64_t>(p), ones);
        if ((high & tops) != 0) return false;
        for (std::size_t i = 8; i + 8 < n; i += 8) add(loadWord<std::uint64_t>(p + i), ones);
        add(loadWord<std::uint64_t>(p + n - 8), ones);
    } else if (n >= 4) {
        add(loadWord<std::uint32_t>(p), ones & 0xFFFFFFFFu);
        add(loadWord<std::uint32_t>(p + n - 4), ones & 0xFFFFFFFFu);
    } else {
        for (std::size_t i = 0; i < n; ++i) add(static_cast<std::uint8_t>(p[i]), 1);
    }
    return (high & tops) == 0;
}

}  // namespace

// --- Text

void Terminal::print(std::string_view run) {
    buffer_->repaintOverflowDisarmIfPending();
    // The fast path writes cells without payload: an open link takes the general one.
    if (printShortcuts && charset_ == nullptr && putback_.empty() && currentCharProtection == 0 &&
        hyperlinkAtom_ == 0 && isAllPrintableAscii(run) &&
        writeAsciiRun(std::span(reinterpret_cast<const std::uint8_t*>(run.data()), run.size())))
        return;
    handlePrint(run);
}

void Terminal::printStateReset() {
    putback_.clear();
    joined_.clear();
}

void Terminal::registerOscHandler(int code, OscHandler handler) { oscHandlers_[code] = std::move(handler); }

void Terminal::parseError(ParserState state, std::uint8_t byte) {
    ANSILOOM_DIAGNOSTIC(*this, std::string("Ansiloom: Parsing error, state: ") + stateName(state) +
                  " code=" + std::to_string(byte));
}

// --- C0 and C1 controls

void Terminal::execute(std::uint8_t code) {
    buffer_->repaintOverflowDisarmIfPending();
    switch (code) {
        case 0x07:  // BEL
            notifyHost(events::Bell{});
            break;
        case 0x08:  // BS
            cmdBackspace();
            break;
        case 0x09:  // HT
            cmdTab();
            break;
        case 0x0A:  // LF
        case 0x0B:  // VT
        case 0x0C:  // FF
            if (!fastLineFeed()) cmdLineFeedBasic();
            break;
        case 0x0D:  // CR
            carriageReturn();
            break;
        case 0x0E:  // SO
            setgLevel(1);
            break;
        case 0x0F:  // SI
            setgLevel(0);
            break;
        case 0x84:  // IND
            cmdIndex();
            break;
        case 0x85:  // NEL
            cmdIndex();
            carriageReturn();
            break;
        case 0x88:  // HTS
            cmdTabSet();
            break;
        default:
            break;  // other controls are ignored without a diagnostic
    }
}

// --- ESC sequences

void Terminal::escDispatch(std::string_view collect, std::uint8_t finalByte) {
    buffer_->repaintOverflowNoteNonCSISequence();
    const auto* c = reinterpret_cast<const std::uint8_t*>(collect.data());
    switch (seqId(std::span(c, collect.size()), finalByte)) {
        case seqId("7"):  // DECSC
            return cmdSaveCursor();
        case seqId("8"):  // DECRC
            return cmdRestoreCursor();
        case seqId("="):  // DECKPAM
            modes.applicationKeypad = true;
            return;
        case seqId(">"):  // DECKPNM
            modes.applicationKeypad = false;
            return;
        case seqId("D"):  // IND
            return cmdIndex();
        case seqId("E"):  // NEL
            cmdIndex();
            return carriageReturn();
        case seqId("H"):  // HTS
            return cmdTabSet();
        case seqId("M"):  // RI
            return reverseIndex();
        case seqId("V"):  // SPA
            charProtectionMode = CharProtectionMode::iso;
            currentCharProtection |= 2;
            return;
        case seqId("W"):  // EPA
            currentCharProtection &= static_cast<std::uint8_t>(~2u);
            return;
        case seqId("\\"):  // ST: nothing
            return;
        case seqId("c"):  // RIS
            parser_->reset();
            return resetToInitialState(true);
        case seqId("n"):  // LS2
        case seqId("}"):  // LS2R
            return setgLevel(2);
        case seqId("o"):  // LS3
        case seqId("|"):  // LS3R
            return setgLevel(3);
        case seqId("~"):  // LS1R
            return setgLevel(1);
        case seqId("%G"):
        case seqId("%@"):
            setgLevel(0);
            return setgCharset(0, nullptr);
        case seqId(" F"):  // S7C1T
            cc.send8bit = false;
            return;
        case seqId(" G"):  // S8C1T
            cc.send8bit = true;
            return;
        case seqId("6"):  // DECBI
            return columnIndex(true);
        case seqId("9"):  // DECFI
            return columnIndex(false);
        case seqId("#3"):  // DECDHL top
            return setLineRenderMode(BufferLine::RenderLineMode::doubledTop);
        case seqId("#4"):  // DECDHL bottom
            return setLineRenderMode(BufferLine::RenderLineMode::doubledDown);
        case seqId("#5"):  // DECSWL
            return setLineRenderMode(BufferLine::RenderLineMode::single);
        case seqId("#6"):  // DECDWL
            return setLineRenderMode(BufferLine::RenderLineMode::doubleWidth);
        case seqId("#8"):  // DECALN
            return cmdScreenAlignmentPattern();
        case seqId("Z"):  // DECID: primary device attributes
            return cmdSendDeviceAttributes(Parameters(), {});
        default:
            break;
    }
    // SCS: ( ) * + - . / followed by a final the character-set catalogue knows.
    if (collect.size() == 1 && std::string_view("()*+-./").find(collect[0]) != std::string_view::npos &&
        CharSets::lookup(finalByte) != nullptr) {
        const char designation[2] = {collect[0], static_cast<char>(finalByte)};
        return selectCharset(std::string_view(designation, 2));
    }
    ANSILOOM_DIAGNOSTIC(*this, "Ansiloom: Unknown ESC Code: ESC + " + byteAsCharacter(finalByte) + " txt=" + byteList(collect));
}

// --- CSI sequences

void Terminal::csiDispatch(const Parameters& pars, std::string_view collect, std::uint8_t finalByte) {
    // SGR, most sequences by far, first: with no frame to observe it needs
    // nothing else here.
    if (finalByte == 'm' && collect.empty() && !buffer_->repaintOverflowFramePending())
        return cmdCharAttributes(pars);
    dispatchCsiByFinal(pars, collect, finalByte);
}

void Terminal::dispatchCsiByFinal(const Parameters& pars, std::string_view collect, std::uint8_t finalByte) {
    buffer_->repaintOverflowObserveCSI(finalByte, pars.values(), collect);
    // Sequences told apart by their private marker or intermediates.
    const auto* c = reinterpret_cast<const std::uint8_t*>(collect.data());
    switch (seqId(std::span(c, collect.size()), finalByte)) {
        case seqId("T"): return cmdScrollDown(pars);                           // SD
        case seqId(">T"): return cmdXtermTitleModeReset(pars);                 // XTRMTITLE
        case seqId("m"): return cmdCharAttributes(pars);                       // SGR
        case seqId("!p"): return cmdSoftReset();                               // DECSTR
        case seqId("\"p"): return cmdSetConformanceLevel(pars);               // DECSCL
        case seqId("?$p"): return cmdDecRqm(pars, true);                       // DECRQM
        case seqId("$p"): return cmdDecRqm(pars, false);                       // DECRQM (ANSI modes)
        case seqId(">s"): return cmdSetMouseShiftCapture(pars);                // XTSHIFTESCAPE
        case seqId("s"):
            if (modes.marginMode) return cmdSetMargins(pars, collect);         // DECSLRM
            return cmdSaveCursor();                                            // SCOSC
        case seqId("t"): return cmdWindowOptions(pars);                        // XTWINOPS
        case seqId(">t"): return cmdXtermTitleModeSet(pars);                   // XTSMTITLE
        case seqId("$v"): return cmdCopyRectangularArea(pars);                 // DECCRA
        case seqId("$x"): return cmdFillRectangularArea(pars);                 // DECFRA
        case seqId("$z"): return cmdDECERA(pars);                              // DECERA
        case seqId("'z"):                                                      // DECELR
            // Locator reporting is not offered.
            ANSILOOM_DIAGNOSTIC(*this, "TODO: Enable Locator Reporting (DECELR)");
            return;
        case seqId("${"): return cmdSelectiveEraseRectangularArea(pars);       // DECSERA
        case seqId("'}"): return cmdInsertColumns(pars);                       // DECIC
        default:
            break;
    }
    // The rest by final byte: these take any marker, or read it themselves.
    switch (finalByte) {
        case '@': return cmdInsertChars(pars);                       // ICH
        case 'A': return cmdCursorUp(pars);                          // CUU
        case 'B': return cmdCursorDown(pars);                        // CUD
        case 'C': return cursorForward(pars.at(0).valueOr(1));       // CUF
        case 'D': return cursorBackward(pars.at(0).valueOr(1));      // CUB
        case 'E':                                                    // CNL
            cmdCursorDown(pars);
            return buffer_->setX(buffer_->marginLeft());
        case 'F':                                                    // CPL
            cmdCursorUp(pars);
            return buffer_->setX(buffer_->marginLeft());
        case 'G': return cmdCursorCharAbsolute(pars);                // CHA
        case 'H': return cmdCursorPosition(pars);                    // CUP
        case 'I': return cmdCursorForwardTab(pars);                  // CHT
        case 'J': return cmdEraseInDisplay(pars, collect);           // ED, DECSED
        case 'K': return cmdEraseInLine(pars, collect);              // EL, DECSEL
        case 'L': return cmdInsertLines(pars);                       // IL
        case 'M': return cmdDeleteLines(pars);                       // DL
        case 'P': return cmdDeleteChars(pars);                       // DCH
        case 'S': return cmdScrollUp(pars);                          // SU
        case 'X': return cmdEraseChars(pars);                        // ECH
        case 'Z': return cmdCursorBackwardTab(pars);                 // CBT
        case '`': return cmdCharPosAbsolute(pars);                   // HPA
        case 'a': return cmdHPositionRelative(pars);                 // HPR
        case 'b': return cmdRepeatPrecedingCharacter(pars);          // REP
        case 'd': return cmdLinePosAbsolute(pars);                   // VPA
        case 'e': return cmdVPositionRelative(pars);                 // VPR
        case 'f': return cmdHVPosition(pars);                        // HVP
        case 'g': return cmdTabClear(pars);                          // TBC
        case '~': return cmdDeleteColumns(pars);                     // DECDC
        case 'c': return cmdSendDeviceAttributes(pars, collect);     // DA1, DA2
        case 'h': return cmdSetMode(pars, collect);                  // SM, DECSET
        case 'l': return cmdResetMode(pars, collect);                // RM, DECRST
        case 'n': return cmdDeviceStatus(pars, collect);             // DSR, DECXCPR
        case 'q': return cmdSetCursorStyle(pars, collect);           // DECSCUSR, DECSCA
        case 'r': return cmdSetScrollRegion(pars, collect);          // DECSTBM
        case 'u':
            if (handleKittyKeyboardProtocol(pars, collect)) return;
            if (collect.empty()) cmdRestoreCursor();                 // SCORC
            return;
        case 'y': return cmdDECRQCRA(pars);                          // DECRQCRA
        // Other markers on these finals are functions not offered; some say so.
        case 'x':
            ANSILOOM_DIAGNOSTIC(*this, "Not implemented CSI x with collect: collect=" + byteList(collect) +
                                           " and pars=" + parameterList(pars));
            return;
        case '{':
            ANSILOOM_DIAGNOSTIC(*this, "CSI # { not implemented - XTPUSHSGR with " + parameterList(pars));
            return;
        case '}':
            ANSILOOM_DIAGNOSTIC(*this, "CSI # } not implemented- XTPOPSGR with " + parameterList(pars));
            return;
        case 't':
            ANSILOOM_DIAGNOSTIC(*this, "Ansiloom: Unhandled csiT " + byteList(collect));
            return;
        case 'p': {
            ANSILOOM_DIAGNOSTIC(*this, "Ansiloom: Unhandled CSI " + [&] {
                std::string intermediates;
                for (char ch : collect) intermediates += std::to_string(static_cast<std::uint8_t>(ch));
                return intermediates;
            }() + " with pars=" + parameterList(pars));
            return;
        }
        case 'T':
        case 'm':  // CSI > 4 ; 2 m and friends are other functions
        case 's':
        case 'v':
        case 'z':
            return;
        default:
            break;
    }
    ANSILOOM_DIAGNOSTIC(*this, "Ansiloom: Unknown CSI Code (collect=" + byteList(collect) +
                                   " code=" + byteAsCharacter(finalByte) + " pars=" + parameterList(pars) + ")");
}

// --- OSC

void Terminal::oscDispatch(std::int64_t number, std::string_view data) {
    buffer_->repaintOverflowNoteNonCSISequence();
    if (number >= INT32_MIN && number <= INT32_MAX) {
        if (auto it = oscHandlers_.find(static_cast<int>(number)); it != oscHandlers_.end()) {
            it->second(data);
            return;
        }
    }
    switch (number) {
        case 0:
        case 2:
            terminalTitle = utf8OrEmpty(data);
            notifyHost(events::TitleChanged{terminalTitle});
            return;
        case 1:
            iconTitle = utf8OrEmpty(data);
            notifyHost(events::IconTitleChanged{iconTitle});
            return;
        case 112:
            setCursorColor(std::nullopt);
            return;
        case 4:
            return oscChangeOrQueryColorIndex(data, 0);
        case 5:
            return oscChangeOrQueryColorIndex(data, 256);
        case 6:
            return oscSetCurrentDocument(data);
        case 7:
            return oscSetCurrentDirectory(data);
        case 8:
            return oscHyperlink(data);
        case 9:  // progress report or notification
            return oscNotification9(data);
        case 10:
        case 11:
        case 12:
            return oscSetColors(data, static_cast<int>(number - 10));
        case 52:
            return oscClipboard(data);
        case 104:
            return oscResetColor(data);
        case 105:
            return oscResetSpecialColor(data);
        case 133:
            return oscPromptMarker(data);
        case 777:
            return oscNotification(data);
        case 1337:
            return osciTerm2(data);
        default:
            break;
    }
    ANSILOOM_DIAGNOSTIC(*this, "Ansiloom: Unknown OSC code: " + std::to_string(number));
}

// --- APC and DCS

void Terminal::apcDispatch(std::uint8_t command, std::string_view content) {
    buffer_->repaintOverflowNoteNonCSISequence();
    if (command == 'G') return graphics().handleGraphicsCommand(content);
    ANSILOOM_DIAGNOSTIC(*this, "Ansiloom: Unknown APC code: " + byteAsCharacter(command));
}

std::unique_ptr<DcsHandler> Terminal::dcsDispatch(const Parameters& pars, std::string_view collect,
                                                  std::uint8_t finalByte) {
    buffer_->repaintOverflowNoteNonCSISequence();
    if (collect == "$" && finalByte == 'q') return makeDECRQSS();
    if (collect.empty() && finalByte == 'q') return graphics().makeSixelHandler();
    return nullptr;  // every other DCS is swallowed
}

}  // namespace ansiloom
