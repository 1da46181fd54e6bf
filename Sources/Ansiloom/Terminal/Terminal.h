#pragma once
// One terminal: the normal and alternate screens, the parser every byte of
// program output passes through, modes, character sets, the grapheme table of
// multi-scalar cells, and the rows changed since the last render.
//
// Not thread-safe: the host feeds and mutates it on one executor under its
// lock; readers elsewhere go through withReadLock(). Delegate calls happen
// synchronously on the feeding thread.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Ansiloom/Links/LinkDetection.h"
#include "Ansiloom/Parser/EscapeSequenceParser.h"
#include "Ansiloom/Parser/ParserHandler.h"
#include "Ansiloom/Screen/Attribute.h"
#include "Ansiloom/Screen/Buffer.h"
#include "Ansiloom/Screen/CharData.h"
#include "Ansiloom/Screen/Line.h"
#include "Ansiloom/Screen/PayloadStore.h"
#include "Ansiloom/Screen/Position.h"
#include "Ansiloom/Terminal/CharSets.h"
#include "Ansiloom/Terminal/Colors.h"
#include "Ansiloom/Terminal/DeferredWork.h"
#include "Ansiloom/Terminal/EscapeSequences.h"
#include "Ansiloom/Terminal/JoinedPairs.h"
#include "Ansiloom/Terminal/ModeState.h"
#include "Ansiloom/Terminal/MouseMode.h"
#include "Ansiloom/Terminal/ProgressReport.h"
#include "Ansiloom/Terminal/PromptMarker.h"
#include "Ansiloom/Terminal/RenderMailbox.h"
#include "Ansiloom/Terminal/SgrListCache.h"
#include "Ansiloom/Terminal/TerminalDelegate.h"
#include "Ansiloom/Terminal/TerminalGraphics.h"
#include "Ansiloom/Terminal/TerminalOptions.h"
#include "Ansiloom/Terminal/WindowManipulationCommand.h"

namespace ansiloom {

// The checkpoint format lives above the terminal (Checkpoint/).
struct TerminalCheckpoint;

struct CursorLocation {
    int x = 0;
    int y = 0;
    bool operator==(const CursorLocation&) const = default;
};

class Terminal : public ParserHandler {
public:
    using MouseMode = ansiloom::MouseMode;
    using MouseProtocolEncoding = ansiloom::MouseProtocolEncoding;
    using ProgressReport = ansiloom::ProgressReport;
    using PromptMarker = ansiloom::PromptMarker;
    using WindowManipulationCommand = ansiloom::WindowManipulationCommand;
    using OscHandler = std::function<void(std::string_view)>;

    enum class CharProtectionMode { off, iso, dec };

    static constexpr int minimumCols = 2;
    static constexpr int minimumRows = 1;
    // Grapheme-table codes start above every Unicode scalar.
    static constexpr std::int32_t firstClusterCode = 0x400001;
    // Every distinct multi-scalar cell takes a table entry; a program printing
    // random combining sequences would otherwise grow it without bound. Past
    // the cap no new cluster is made (a merging scalar is dropped and the cell
    // keeps what it had) until the next parse gives back the entries no cell
    // holds any more.
    static constexpr std::size_t maxGraphemeEntries = 1 << 16;
    // No real cluster (family emoji with skin tones, tag flags) comes near this;
    // longer ones would each be a new, longer entry.
    static constexpr std::size_t maxClusterScalars = 16;

    // The delegate is not owned; it must outlive the terminal or be cleared
    // with setDelegate(nullptr) first.
    Terminal(TerminalDelegate* delegate, const TerminalOptions& options);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    TerminalDelegate* delegate() const { return tdel_; }
    void setDelegate(TerminalDelegate* delegate) { tdel_ = delegate; }

    // --- Feeding (host's feeding thread, host lock held)
    void feed(std::span<const std::uint8_t> bytes);
    void feed(std::string_view text);
    // Parses without calling feedDidFinish.
    void parse(std::span<const std::uint8_t> bytes);
    // Parses like parse(), except that a sequence whose work is heavy (an
    // image's decode and scaling) leaves that work pending: the parse stops
    // right after the sequence and returns how many bytes it took. The
    // caller then runs prepareDeferredWork() with the host lock released
    // and calls again with the rest (possibly none), which first finishes
    // the work, so its effects come in the order of the bytes. Without
    // pending work every byte is taken.
    std::size_t parseOrDefer(std::span<const std::uint8_t> bytes);
    // Parser thread only (read without the lock).
    bool hasDeferredWork() const { return deferred_.has_value(); }
    void prepareDeferredWork();
    // For handlers: `work` is left for the host when the parse may stop,
    // otherwise both of its parts run now.
    void deferOrRun(DeferredWork work);

    template <typename Body>
    auto withReadLock(Body&& body) -> decltype(body()) {
        if (!readLockHook) return body();
        using T = decltype(body());
        if constexpr (std::is_void_v<T>) {
            readLockHook([&] { body(); });
        } else {
            std::optional<T> result;
            readLockHook([&] { result.emplace(body()); });
            return std::move(*result);
        }
    }

    // --- Host hooks (installed by the host; the terminal acts alone without them)
    std::function<bool()> mutationOwnerCheck;
    std::function<bool()> readOwnerCheck;
    std::function<void(const std::function<void()>&)> readLockHook;
    std::function<void()> feedDidFinish;
    std::function<std::uint64_t(double, std::function<void()>)> scheduleHook;
    std::function<void(std::uint64_t)> cancelScheduleHook;

    // --- Size and buffers
    int cols() const { return cols_; }
    int rows() const { return rows_; }
    const TerminalOptions& options() const { return options_; }
    TerminalOptions& options() { return options_; }
    Buffer& buffer() { return *buffer_; }
    const Buffer& buffer() const { return *buffer_; }
    Buffer& normalBuffer() { return *normalBuffer_; }
    Buffer& altBuffer() { return *altBuffer_; }
    bool isCurrentBufferAlternate() const { return buffer_ == altBuffer_.get(); }
    void resetNormalBuffer();
    void activateNormalBuffer(bool clearAlt);
    void activateAltBuffer(std::optional<Attribute> fillAttr);

    // Screen rows count from the top of the viewport.
    BufferLine* getLine(int row);
    int historyLineCount() const;
    BufferLine* historyLine(int index);
    int absoluteLineCount() const;
    BufferLine* absoluteLine(int index);
    // Rows numbered from the first line the buffer ever held.
    BufferLine* getScrollInvariantLine(std::int64_t row);
    std::optional<CharData> getCharData(int col, int row);
    std::optional<std::u32string> getCharacter(int col, int row);
    CursorLocation getCursorLocation() const;
    int getTopVisibleRow() const;

    // --- Resize and repaint-overflow de-duplication (TerminalResize.cpp)
    // The one entry for a size change: both screens, tab stops, a full
    // redraw and, on request, arming the de-duplication of the repaint a
    // full-screen program sends next.
    void resize(int cols, int rows, bool armRepaintOverflow = false);
    void resizeBuffers(int newColumns, int newRows);
    // The normal screen's scrollback limit; nullopt removes the scrollback
    // and with it reflow.
    void changeScrollback(std::optional<int> lines);
    void changeHistorySize(std::optional<int> lines) { changeScrollback(lines); }
    // Seconds from a monotonic clock; only differences count. A host, tool or
    // test may replace it. Repaint windows and synchronized-output deadlines
    // are read against it.
    std::function<double()> repaintOverflowClock;
    // Hooks for the handlers that own these sequences. The erase-in-line
    // handler calls the first after every EL it performed (mode the EL
    // parameter, isPrivate for CSI ? K). The synchronized-output handlers
    // call the second when mode 2026 turns on while off (true) and each time
    // an open frame ends (false): mode reset, timeout, DECCOLM, full reset,
    // checkpoint restore.
    void repaintOverflowNoteEraseInLine(int mode, bool isPrivate);
    void repaintOverflowNoteSynchronizedOutput(bool begins);
    struct RepaintOverflowDiagnostics {
        std::string state;
        std::vector<std::string> trace;
    };
    // The normal screen's state and trace, also while the alternate is shown.
    RepaintOverflowDiagnostics repaintOverflowDiagnostics() const;

    // --- Dirty rows
    RenderMailbox renderMailbox;
    void updateRange(int line, bool scrolling = false);
    // Inline: printing calls it for every run of text.
    void updateRange(const Buffer& buffer, int line, bool scrolling) {
        if (!scrolling) {
            const int invariant = line + buffer.yDisp();
            if (invariant >= 0) renderMailbox.widenScrollInvariant(invariant);
        }
        if (line >= 0) renderMailbox.widenRefresh(line);
    }
    void updateRange(int startLine, int endLine, bool scrolling);
    void updateFullScreen();
    std::optional<RowRange> getUpdateRange() const;
    std::optional<RowRange> getScrollInvariantUpdateRange() const;
    std::optional<RowRange> takeUpdateRange();
    void clearUpdateRange();

    // --- Reset and maintenance
    void resetToInitialState(bool resetColumnMode = true);
    // No sequence and no partial UTF-8 character in progress.
    bool checkpointSafe() const;
    void garbageCollectPayload();

    // --- Colours
    const Color& foregroundColor() const { return foregroundColor_; }
    void setForegroundColor(const Color& color);
    const Color& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const Color& color);
    const std::optional<Color>& cursorColor() const { return cursorColor_; }
    void setCursorColor(const std::optional<Color>& color);
    void installPalette(std::span<const Color> colors);
    Ansi256PaletteStrategy ansi256PaletteStrategy() const { return options_.ansi256PaletteStrategy; }
    void setAnsi256PaletteStrategy(Ansi256PaletteStrategy strategy);
    const std::vector<Color>& ansiColors() const { return ansiColors_; }

    // --- Focus and mouse
    void setTerminalFocus(bool focused);
    void sendFocusReport();
    void setMouseMode(MouseMode mode);

    // --- OSC commands, mouse reports, text extraction and link lookup
    // (TerminalOsc.cpp, TerminalMouse.cpp, TerminalText.cpp, LinkDetection.cpp)
    enum class BufferKind { active, normal, alt };
    enum class TextEncoding { utf8, ascii };
    // The open OSC 8 link: where it began (column, ring index) and its payload.
    struct HyperlinkTracking {
        Position start;
        std::string payload;
        bool operator==(const HyperlinkTracking&) const = default;
    };
    std::optional<std::string> hostCurrentDirectory;  // OSC 7, as sent
    std::optional<std::string> hostCurrentDocument;   // OSC 6, as sent
    // Keyed 256 + the OSC 5 index.
    std::map<int, Color> specialColors;
    void setTitle(std::string_view text);
    void setIconTitle(std::string_view text);
    // The record of a prompt mark with the cursor where it is now.
    PromptEvent promptEvent(const PromptMarker& marker) const;
    const std::optional<HyperlinkTracking>& hyperLinkTracking() const { return hyperLinkTracking_; }
    // Cells printed until the link closes carry its payload. A checkpoint
    // restore reopens a saved link with this.
    void openHyperlink(Position start, std::string payload);
    // Ends the open link, if any (OSC 8 ;; and the resets).
    void closeHyperlink();
    void oscChangeOrQueryColorIndex(std::string_view data, int indexOffset);
    void oscSetCurrentDocument(std::string_view data);
    void oscSetCurrentDirectory(std::string_view data);
    void oscHyperlink(std::string_view data);
    void oscNotification9(std::string_view data);
    void oscSetColors(std::string_view data, int startAt);
    void oscClipboard(std::string_view data);
    void oscResetColor(std::string_view data);
    void oscResetSpecialColor(std::string_view data);
    void oscPromptMarker(std::string_view data);
    void oscNotification(std::string_view data);
    void osciTerm2(std::string_view data);
    // CSI > Ps s: 1 sets shift capture, 0 clears it, other values leave it.
    void cmdSetMouseShiftCapture(const Parameters& pars);
    int encodeButton(int button, bool release, bool shift, bool meta, bool control) const;
    // x, y: 0-based cell column and screen row.
    void sendEvent(int buttonFlags, int x, int y, int pixelX, int pixelY);
    void sendEvent(int buttonFlags, int x, int y) { sendEvent(buttonFlags, x, y, x, y); }
    // The release of the button whose press code (with modifiers) is
    // `buttonFlags`: SGR reports that button, the older encodings code 3.
    void sendRelease(int buttonFlags, int x, int y, int pixelX, int pixelY);
    void sendMotion(int buttonFlags, int x, int y, int pixelX, int pixelY) {
        sendEvent(buttonFlags + 32, x, y, pixelX, pixelY);
    }
    void sendEvents(int buttonFlags, int x, int y, int pixelX, int pixelY, int count);
    // Buffer rows; start included, end excluded, either order.
    std::string getText(Position start, Position end) { return getText(start, end, *buffer_); }
    std::string getText(Position start, Position end, Buffer& buffer);
    std::vector<Line> getSelectedLines(Position start, Position end, Buffer& buffer);
    // endCol -1: the end of the row.
    std::string translateBufferLineToString(Buffer& buffer, int row, int startCol, int endCol);
    // Every row, oldest first, each followed by one 0x0A; a row the encoding
    // cannot hold is left out with its line feed.
    std::vector<std::uint8_t> getBufferAsData(BufferKind kind, TextEncoding encoding = TextEncoding::utf8);
    std::optional<LinkMatch> linkMatch(LinkLookupLocation at, LinkLookupMode mode);
    std::optional<std::string> link(LinkLookupLocation at, LinkLookupMode mode);

private:
    std::optional<HyperlinkTracking> hyperLinkTracking_;
    // The atom printed cells take while a link is open; 0 for none.
    std::uint16_t hyperlinkAtom_ = 0;
    // Opens to skip before collecting again after a collection freed nothing.
    int payloadCollectionBackoff_ = 0;

public:
    // --- Modes the buffers keep copies of; setting one writes both buffers.
    void setInsertMode(bool on);
    void setMarginMode(bool on);
    void setWraparound(bool on);
    // Bracketed paste without the program asking: a host that restored the
    // screen from bytes that no longer hold the program's request.
    void seedBracketedPasteMode(bool on) { modes.bracketedPasteMode = on; }

    // --- Printing and the grapheme table
    void handlePrint(std::string_view run);
    // The cell code of a character: the scalar for a BMP scalar, else a table index.
    std::int32_t code(std::u32string_view character);
    // The character of a cell code; a space for a code that names nothing.
    std::u32string character(std::int32_t code) const;
    std::u32string getCharacter(const CharData& cell) const { return character(cell.code()); }
    CharData makeCharData(const Attribute& attribute, std::int32_t code, int size);
    std::size_t graphemeTableSize() const { return indexToChar_.size(); }
    Attribute currentAttribute() const { return curAttr; }

    // --- Control functions
    // A line feed with notices batched that needs no general step: down a
    // row (held on the last below a region), or the foot of a full screen
    // scrolled by recycling its oldest line. False, with nothing changed,
    // for any other.
    bool fastLineFeed() { return fastLineFeedTaken() != FastLineFeed::none; }
    // The same, telling which it took.
    enum class FastLineFeed : std::uint8_t { none, down, scrolled };
    FastLineFeed fastLineFeedTaken();
    bool fastWrap();
    void cmdLineFeedBasic();
    void carriageReturn();
    void cmdBackspace();
    void cmdTab();
    void cmdIndex();
    void reverseIndex();
    void scroll(bool isWrapped);
    void emitLineFeed();
    void cmdTabSet();
    void cmdSaveCursor();
    void cmdRestoreCursor();
    void restrictCursor(bool clampToLastColumn);

    // --- Cursor movement and editing (TerminalEditing.cpp)
    // Absolute position; with origin mode counted from the region's top (and
    // the left margin when margin mode is on), then clamped to the grid.
    void setCursor(int col, int row);
    void cursorForward(int count);
    void cursorBackward(int count);
    // Blanks a screen row, sparing cells whose protection shares a bit with the mask.
    void resetBufferLine(int row, bool clearImages, std::uint8_t preserveMask);
    void breakWrapLink(int afterRow);
    void breakWrapLinkIfLastCellErased(int row, std::uint8_t preserveMask);
    void cmdInsertChars(const Parameters& pars);                                  // ICH
    void cmdCursorUp(const Parameters& pars);                                     // CUU
    void cmdCursorDown(const Parameters& pars);                                   // CUD
    void cmdCursorCharAbsolute(const Parameters& pars);                           // CHA
    void cmdCursorPosition(const Parameters& pars);                               // CUP
    void cmdCursorForwardTab(const Parameters& pars);                             // CHT
    void cmdEraseInDisplay(const Parameters& pars, std::string_view collect);     // ED, DECSED
    void cmdEraseInLine(const Parameters& pars, std::string_view collect);        // EL, DECSEL
    void cmdInsertLines(const Parameters& pars);                                  // IL
    void cmdDeleteLines(const Parameters& pars);                                  // DL
    void cmdDeleteChars(const Parameters& pars);                                  // DCH
    void cmdScrollUp(const Parameters& pars);                                     // SU
    void cmdScrollDown(const Parameters& pars);                                   // SD
    void cmdEraseChars(const Parameters& pars);                                   // ECH
    void cmdCursorBackwardTab(const Parameters& pars);                            // CBT
    void cmdCharPosAbsolute(const Parameters& pars);                              // HPA
    void cmdHPositionRelative(const Parameters& pars);                            // HPR
    void cmdRepeatPrecedingCharacter(const Parameters& pars);                     // REP
    void cmdLinePosAbsolute(const Parameters& pars);                              // VPA
    void cmdVPositionRelative(const Parameters& pars);                            // VPR
    void cmdHVPosition(const Parameters& pars);                                   // HVP
    void cmdTabClear(const Parameters& pars);                                     // TBC

    // --- Rectangles and columns (TerminalRectangles.cpp)
    // Inclusive 0-based screen coordinates.
    struct Rectangle {
        int top = 0;
        int left = 0;
        int bottom = 0;
        int right = 0;
        bool operator==(const Rectangle&) const = default;
    };
    // Top, left, bottom, right as a program sends them (1-based, origin
    // mode applied); nothing for an empty or inverted request.
    std::optional<Rectangle> getRectangleFromRequest(std::span<const std::int64_t> values) const;
    void cmdCopyRectangularArea(const Parameters& pars);                            // DECCRA
    void cmdFillRectangularArea(const Parameters& pars);                            // DECFRA
    void cmdDECERA(const Parameters& pars);
    void cmdSelectiveEraseRectangularArea(const Parameters& pars);                  // DECSERA
    void cmdInsertColumns(const Parameters& pars);                                  // DECIC
    void cmdDeleteColumns(const Parameters& pars);                                  // DECDC
    void columnIndex(bool back);                                                    // DECBI, DECFI
    void columnScroll(bool back, int at);
    void cmdScreenAlignmentPattern();                                               // DECALN
    void setLineRenderMode(BufferLine::RenderLineMode mode);                        // DECDHL, DECDWL, DECSWL

    // --- Character sets
    // The intermediate and final byte of the designating ESC sequence.
    void selectCharset(std::string_view collectAndFinal);
    void setgCharset(std::uint8_t slot, const CharsetTable* table);
    void setgLevel(std::uint8_t level);
    const CharsetTable* charset() const { return charset_; }

    // --- Dispatch: the parser calls these for every complete unit.
    // An all-ASCII run goes straight into the cells; any other, and one the
    // buffer cannot take whole, through handlePrint.
    void print(std::string_view run) override;
    void printStateReset() override;
    void execute(std::uint8_t code) override;
    void escDispatch(std::string_view collect, std::uint8_t finalByte) override;
    void csiDispatch(const Parameters& pars, std::string_view collect, std::uint8_t finalByte) override;
    void oscDispatch(std::int64_t code, std::string_view data) override;
    void apcDispatch(std::uint8_t command, std::string_view content) override;
    std::unique_ptr<DcsHandler> dcsDispatch(const Parameters& pars, std::string_view collect,
                                            std::uint8_t finalByte) override;
    void parseError(ParserState state, std::uint8_t byte) override;
    // A registered handler takes precedence over every built-in OSC number.
    void registerOscHandler(int code, OscHandler handler);
    EscapeSequenceParser& parser() { return *parser_; }

    // The environment offered to a child process.
    static std::vector<std::string> getEnvironmentVariables(std::optional<std::string> termName, bool trueColor);
    // The same against a given environment; `localeAvailable` says whether a
    // locale name is installed.
    static std::vector<std::string> getEnvironmentVariables(
        std::optional<std::string> termName, bool trueColor,
        const std::function<std::optional<std::string>(const char*)>& getenv,
        const std::function<bool(const char*)>& localeAvailable);

    // --- Attributes, modes and reports (TerminalAttributes.cpp, TerminalModes.cpp,
    // TerminalReports.cpp)
    class DECRQSS;
    std::unique_ptr<DcsHandler> makeDECRQSS();
    static constexpr double synchronizedOutputTimeoutSeconds = 1.0;
    // Every mode, read and written as `modes.x`; the few whose change must
    // reach the buffers or the host are set through the setters above.
    ModeState modes;
    bool synchronizedOutputActive() const { return modes.synchronizedOutputActive; }
    // The kitty keyboard state of the screen in use, and its flags.
    KeyboardModeState& keyboardMode();
    std::uint8_t keyboardEnhancementFlags() const;
    // csiDispatch past its SGR shortcut, out of line so that the shortcut
    // needs none of this one's frame.
    void dispatchCsiByFinal(const Parameters& pars, std::string_view collect, std::uint8_t finalByte);
    void cmdCharAttributes(const Parameters& pars);
    void cmdSetCharProtection(const Parameters& pars);
    void cmdSetMode(const Parameters& pars, std::string_view collect);
    void cmdResetMode(const Parameters& pars, std::string_view collect);
    void setMode(std::int64_t mode, std::string_view collect);
    void resetMode(std::int64_t mode, std::string_view collect);
    void cmdDecRqm(const Parameters& pars, bool decMode);
    void cmdSoftReset();
    void softReset() { cmdSoftReset(); }
    void cmdSetConformanceLevel(const Parameters& pars);
    void cmdSetCursorStyle(const Parameters& pars, std::string_view collect);
    void setCursorStyle(CursorStyle style);
    void setDefaultCursorStyle(CursorStyle style);
    void cmdSetScrollRegion(const Parameters& pars, std::string_view collect);
    void cmdSetMargins(const Parameters& pars, std::string_view collect);
    void cmdXtermTitleModeSet(const Parameters& pars);
    void cmdXtermTitleModeReset(const Parameters& pars);
    void showCursor();
    void hideCursor();
    void refresh(int startRow, int endRow) { updateRange(startRow, endRow, false); }
    void beginSynchronizedOutput();
    void endSynchronizedOutput();
    // Lets time-based state advance without input: ends synchronized output
    // whose deadline has passed when no host scheduler is installed.
    void tick();
    // One reply, one delegate call: the text's bytes as they are.
    void sendResponse(std::string_view text);
    // One reply: introducer, text, terminator (ST for string replies).
    void sendResponse(std::span<const std::uint8_t> introducer, std::string_view text,
                      std::span<const std::uint8_t> terminator = {});
    void cmdSendDeviceAttributes(const Parameters& pars, std::string_view collect);
    void cmdDeviceStatus(const Parameters& pars, std::string_view collect);
    void cmdWindowOptions(const Parameters& pars);
    bool handleKittyKeyboardProtocol(const Parameters& pars, std::string_view collect);
    void cmdDECRQCRA(const Parameters& pars);

    // --- State read and written by the control functions
    CC cc;
    Attribute curAttr;
    bool silentLog = true;
    bool userScrolling = false;
    bool scrollNotificationBatching = false;
    bool scrollNotificationPending = false;
    // Off: every byte and scalar is printed the general way, without the
    // whole-run and own-cell shortcuts or the cluster cache, and all input
    // goes through the parser (on, feed takes ASCII text, CR, LF, plain SGR,
    // erase in line and plain cursor moves and edits itself while the
    // parser rests in ground, and a subclass that watches print or execute
    // sees none of those, nor csiDispatch the SGR and erases). The cells are
    // the same either way; tests compare the two.
    bool printShortcuts = true;
    // Off: an erase writes every cell it covers (on, it leaves the cells a
    // line knows to be blank already). The cells are the same either way;
    // tests compare the two.
    bool eraseShortcuts = true;
    // Whether the shortcut reads full screens' colours with a byte shuffle
    // and puts their words' cells with blends (where the processor has SSSE3
    // and SSE4.1). Tests turn it off to check the other form as well;
    // turning it on where the processor cannot leaves it off.
    static bool colorShuffles();
    static void setColorShuffles(bool on);
    CharProtectionMode charProtectionMode = CharProtectionMode::off;
    std::uint8_t currentCharProtection = 0;
    std::uint8_t savedCharProtection = 0;
    bool anyProtectedWritten = false;
    std::uint8_t gLevel = 0;
    std::array<const CharsetTable*, 4> gCharsets{};
    std::string terminalTitle;
    std::string iconTitle;
    PayloadStore payloadStore;

    // --- Checkpoints (TerminalCheckpointing.cpp)
    // Nothing while checkpoints are off or a sequence that cannot be saved
    // (a device control string, an overlong sequence being dropped) is open.
    std::optional<TerminalCheckpoint> makeCheckpoint();
    // Takes a record from makeCheckpoint() or one that passed
    // TerminalCheckpoint::decode(); the terminal takes its size.
    void restoreCheckpoint(const TerminalCheckpoint& checkpoint, bool preservingTheme);
    bool supportsCheckpoint() const { return supportsCheckpoint_; }
    // For the image code, once an image is stored, placed or drawn:
    // checkpoints carry no images, so from then on none is made.
    void markImagesPresent() { supportsCheckpoint_ = false; }
    // Off: image commands are answered but not carried out.
    bool processGraphics = true;
    // The image code, made on the first image sequence.
    TerminalGraphics& graphics();
    TerminalGraphics* graphicsIfAny() { return graphics_.get(); }
    // The palette before any OSC 4 change (sixel colours fall back to it).
    const std::vector<Color>& defaultAnsiColors() const { return defaultAnsiColors_; }

private:
    struct CheckpointFields;
    bool supportsCheckpoint_ = true;
    // --- Modes and reports internals
    void setupModes();
    void setDecMode(std::int64_t mode, bool on);
    void switchToAltScreen();
    void screenSwitchTail();
    void columnSwitch(int newCols);
    void setScreenReverse(bool on);
    void scheduleSynchronizedOutputTimeout();
    void expireSynchronizedOutput();
    // What every parse call does first: the deferred work, a full grapheme
    // table's collection and an expired synchronized frame.
    void beginParse();
    // Scheduled timeouts hold this weakly, so one that fires after the
    // terminal is gone does nothing.
    std::shared_ptr<Terminal*> selfRef_ = std::make_shared<Terminal*>(this);

    void setup(bool isReset);
    std::unique_ptr<Buffer> makeBuffer(std::optional<int> scrollback);
    void syncBufferModes();
    void rebuildAnsiPalette(bool notifyDelegate);
public:
    // Diagnostics are written when asked for: silentLog off, or the terminal
    // log category on. ANSILOOM_DIAGNOSTIC builds its message only then.
    bool diagnosticsWanted() const { return !silentLog || Log::enabled(LogCategory::terminal); }
    [[gnu::cold]] void writeDiagnostic(std::string_view message) const;

private:

    // Editing internals
    std::uint8_t erasePreserveMask(bool selective) const;
    CharData eraseBlank() const { return CharData::make(0, blankAttribute(), 1); }
    void eraseCells(BufferLine& line, int start, int end, std::uint8_t preserveMask);
    // EL and DECSEL with their mode (the first parameter as received).
    void eraseInLine(std::int64_t mode, bool selective, bool withIntermediate);
    // Whether EL spares no cell: no protection it honours was ever written.
    bool eraseInLineSparesNothing() const {
        return charProtectionMode != CharProtectionMode::iso || !anyProtectedWritten;
    }
    // EL 0 where it spares nothing, on the cursor's `line` (row y, column
    // x): the cells from x on erased and the row's link to the next broken,
    // unless x is the pending-wrap column, where nothing is erased. Inline:
    // tools send one after nearly every colour change.
    void eraseRowEnd(BufferLine& line, int y, int x) {
        if (x >= cols_) return;
        const CharData blank = eraseBlank();
        if (eraseShortcuts)
            line.blankCells(x, cols_, blank);
        else
            line.replaceCells(x, cols_, blank);
        breakWrapLink(y);
    }
    // EL 2 where it spares nothing, on the cursor's `line` (row y): every
    // cell erased and the row parted from the rows above and below it.
    void eraseWholeRow(BufferLine& line, int y) {
        eraseRowEnd(line, y, 0);
        line.setIsWrapped(false);
    }
    // The same for the row writer, whose row is marked already, with the
    // cursor at column x.
    [[gnu::noinline]] void eraseWholeRowAt(BufferLine& line, int y, long long x);
    // ED 0 with the cursor at column 0 of `line` (row y), where it spares
    // nothing: how live regions end.
    [[gnu::noinline]] void eraseBelowFromRowStart(BufferLine& line, int y);
    void shiftRegion(int first, int count, bool down, const CharData& blank);
    void moveLinesAtCursor(const Parameters& pars, bool down);
    void fillRectangle(const Rectangle& r, const CharData& cell);

    // Printing internals
    void printOneByte(std::uint8_t b);
    void placeScalar(char32_t s);
    void writeCell(std::int32_t code, int width);
    struct CombiningTarget {
        int line;  // absolute ring index
        int col;
    };
    std::optional<CombiningTarget> combiningTarget();
    // likelyNew: store the text before the search, one search for a new cluster.
    std::optional<std::int32_t> lookupOrAddCluster(std::u32string_view cluster, bool likelyNew = false);
    // The text of a cell code, read in place; `single` holds a lone scalar.
    std::u32string_view clusterText(std::int32_t code, char32_t& single) const;
    // What joining scalar `s` to a cell holding `targetCode` gives: a cell of
    // its own, the cell kept as it is, or the joined cluster's code;
    // remembered per pair in the cluster cache.
    struct ClusterJoin {
        enum class Kind : std::uint8_t { separate, keep, joined };
        Kind kind = Kind::separate;
        std::int32_t code = 0;  // joined only
    };
    ClusterJoin joinCluster(std::int32_t targetCode, char32_t s);
    ClusterJoin joinClusterUncached(std::int32_t targetCode, char32_t s);
    ClusterJoin joinClusterWorkedOut(std::int32_t targetCode, char32_t s);
    void rememberJoin(std::int32_t targetCode, char32_t s, ClusterJoin join);
    ClusterJoin computeClusterJoin(std::u32string_view target, char32_t s);
    bool endsWithJoiner(std::int32_t code) const;
    class RowWriter;
    int widthOf(char32_t s) const;
    // Default foreground, the current background, nothing else: the words of
    // Attribute(defaultColor, curAttr.bg()) without unpacking. Inline, so an
    // erase's blank is built in registers: returned out of line, its words
    // went through the stack and were read back wider than written.
    Attribute blankAttribute() const { return blankAttributeOf(curAttr); }
    // The blank cells written in `look` take: its background only.
    static Attribute blankAttributeOf(const Attribute& look) {
        return Attribute{Attribute::defaultColorWord, Attribute::normalizeColorWord(look.a1), 0};
    }
    BufferLine& preparedBlankLine(bool isWrapped);
    // Moves the cells between the left and right margins of ring rows
    // first..last one row up (each takes the next one's) or down, blanks the
    // row left open, and drops the rows' wrap, size and image marks.
    void shiftRows(int first, int last, bool up, const Attribute& attr);

    // print's first step for a run of printable ASCII without payload: the
    // buffer writes it in one go and its rows are marked. False when the
    // buffer took only part (insert mode, wrap-around off at the right
    // limit): handlePrint then prints the whole run again, and rewriting the
    // bytes already placed leaves the same cells as printing only the rest.
    // Inline: coloured output calls it for every few words.
    bool writeAsciiRun(std::span<const std::uint8_t> bytes) {
        Buffer& b = *buffer_;
        updateRange(b, b.y(), false);
        const int x = b.x();
        const int taken = b.insertAsciiRun(bytes, curAttr);
        if (taken != static_cast<int>(bytes.size())) return false;
        // The cursor moved by the whole run only if the run fitted on its
        // line: no wrap, no scroll, the row just marked is the only one.
        if (static_cast<long long>(b.x()) != static_cast<long long>(x) + taken) updateRange(b, b.y(), false);
        return true;
    }
    // Feeds the parser, taking what the ground shortcut can in between.
    std::size_t parseInput(std::span<const std::uint8_t> bytes);
    // Whether the ground shortcut may run: the parser rests in ground and
    // nothing it would otherwise check is in force.
    bool groundShortcutOpen() const;
    // Takes text, CR, LF, complete SGR sequences without sub-parameters,
    // erase in line and plain cursor moves and edits from the front of
    // p[0, n), as the parser would hand them over; returns how many bytes it
    // took.
    std::size_t feedGround(const std::uint8_t* p, std::size_t n);
    // Coloured output alternates short runs and SGR on one row: writes the
    // run at p[0, runLength) and the plain SGR, erases in line and runs
    // after it while they fit on the cursor's row, looking the row up and
    // marking it once, and on through wraps and CR LF that scrolls a full
    // screen at the bottom.
    // Returns how many bytes it took, 0 when the first run does not fit.
    std::size_t writeRunsOnRow(const std::uint8_t* p, std::size_t runLength, std::size_t n);
    // Rows written a coloured word at a time from the lone colour at p on,
    // as full-screen redraws draw each row they place the cursor on, and
    // their ends and the next rows' placements: how many bytes it took.
    std::size_t writeWordRows(const std::uint8_t* p, std::size_t n);
    // The lines of a live region redrawn after moves up at p, from row
    // `cursorY` on (the row they reach goes back in it): "CR ESC [ 2 K", a
    // mark in a colour of its own, a reset, the text and CR LF each, and the
    // moves up between such runs of lines. With the cursor and the look
    // stored and text written in whole runs; the look stays as it was. Their
    // length, or 0. Out of line, so that its callers' code stays as it was.
    [[gnu::noinline]] std::size_t liveRegionLinesAt(const std::uint8_t* p, std::size_t n, int& cursorY);
    // The same, then the erase below that ends a region.
    std::size_t liveRegionLinesAndEraseAt(const std::uint8_t* p, std::size_t n, int& y);
    // The row writer's moves up after a line end at p from row `y`, and such
    // lines after them: their length, or 0 for no moves. Out of line: with
    // the moves' loop inline, the row writer's list steps took more
    // instructions.
    [[gnu::noinline]] std::size_t movesUpAndLiveRegionAt(const std::uint8_t* p, std::size_t n, int& y);
    // Non-ASCII text from p[0] on, and the stretches of text after it while
    // only plain SGR, CR and LF come between them: each stretch printed as
    // print would print it, on one row writer, which stays open across the
    // lists. Returns how many bytes it took; a character cut short at the
    // end of a stretch is held back as print holds it. Only with insert
    // mode and margins off and wrap-around on.
    std::size_t printStretches(const std::uint8_t* p, std::size_t n);
    // The plain SGR list feedGround would apply at p (not an erase): its
    // length, or 0.
    std::size_t plainSgrBetweenStretches(const std::uint8_t* p, std::size_t n);
    std::size_t loneSgrCodeAt(const std::uint8_t* p, std::size_t n);
    // handlePrint's steps on p[i, n) with `row`; with `toControl` only up to
    // the first control from i on, where they stop. Where they stopped, and
    // whether the rest up to there was held back (a character cut short).
    // `atFoot` (printStretches' chain of line feeds at the foot of a full
    // screen) has wraps recycle the oldest line at once; a step the general
    // way ends it.
    struct PrintedTo {
        std::size_t i;
        bool heldBack;
    };
    PrintedTo printText(RowWriter& row, const std::uint8_t* p, std::size_t i, std::size_t n, bool plainCells,
                        bool asciiRuns, bool toControl, bool& atFoot);
    // A whole "ESC [ digits and ; m" at p: its length, or 0 to leave it.
    std::size_t plainSgrAt(const std::uint8_t* p, std::size_t n);
    // The erase in line the shortcut found, as the parser would dispatch it;
    // `cursorLine`, where given, is the cursor's row, which the row writer
    // has marked for repaint.
    void eraseInLineShortcut(std::int64_t mode, BufferLine* cursorLine = nullptr);
    // The same for an erase in line at p, if that is what p holds: its
    // length, or 0.
    std::size_t eraseInLineAtShortcut(const std::uint8_t* p, std::size_t n, BufferLine& cursorLine);
    // A cursor move or an edit the shortcut found, dispatched as the parser
    // would; `rowMarked` where the cursor's row is marked for repaint
    // already (the row writer's).
    void plainCsiShortcut(const std::int64_t* values, std::size_t count, std::uint8_t finalByte,
                          bool rowMarked = false);
    // The look plainSgrAt last set, normalized.
    Attribute plainSgrLook_;
    // The two-code lists the row writer met, for the next like them.
    SgrListCache sgrListCache_;

    // Hands one event to the delegate, if any.
    void notifyHost(TerminalEvent&& event) {
        if (tdel_) tdel_->handle(*this, std::move(event));
    }

    TerminalDelegate* tdel_ = nullptr;
    TerminalOptions options_;
    int cols_ = 80;
    int rows_ = 25;
    int tabStopWidth_ = 8;
    std::unique_ptr<EscapeSequenceParser> parser_;
    std::unique_ptr<Buffer> normalBuffer_;
    std::unique_ptr<Buffer> altBuffer_;
    Buffer* buffer_ = nullptr;
    const CharsetTable* charset_ = nullptr;
    // The translation table in force at DECSC, one per screen.
    const CharsetTable* savedCharsetNormal_ = nullptr;
    const CharsetTable* savedCharsetAlt_ = nullptr;

    // parseInput is running: a feed from a handler it called is dropped, as
    // the parser drops one made inside parse().
    bool parsingInput_ = false;
    // Inside parseOrDefer, and nothing deferred yet: a handler may leave its work.
    bool deferAllowed_ = false;
    std::optional<DeferredWork> deferred_;
    bool deferredPrepared_ = false;
    // Finishes work a parse left (preparing it here if nobody did).
    void finishDeferredWork();

    // Bytes of an incomplete UTF-8 sequence held back from the last print run.
    std::string putback_;
    std::string joined_;

    // The grapheme table. An entry goes only when no cell of either screen
    // holds its code, so a code stays valid for as long as it is on a cell;
    // an emptied slot's code waits in freeClusterCodes_ to be given again.
    std::deque<std::u32string> indexToChar_;
    std::unordered_map<std::u32string_view, std::int32_t> charToIndex_;
    std::vector<std::int32_t> freeClusterCodes_;
    // Clusters refused since the last collection, and how many it takes to
    // walk the cells again: a walk that freed little doubles the wait.
    std::size_t clusterRefusals_ = 0;
    std::size_t refusalsBeforeCollection_ = 1;
    // A full table gets back the entries no cell holds. At the start of a
    // parse only: a print run holds codes in cells it has not reported yet.
    void collectUnusedClusters();
    std::int32_t storeCluster(std::u32string_view cluster);
    // Joins already worked out, keyed by (target code, scalar); made on the
    // first join and dropped with the table. A pair has one slot, the newer
    // pair of a clash taking it: a clash only costs asking the joined-pairs
    // table again, where a second slot's test was mispredicted at nearly
    // every join it answered. A slot is one word, the pair's tag and its
    // join (TerminalClusterCache.h), 0 for none: 32,768 slots in 256 KiB, as
    // text that changes script every few characters meets more pairs than
    // a few thousand hold; one base's pairs share lines, so the lines read
    // stay fewer than the pairs.
    static constexpr int clusterCacheSlotBits = 15;
    static constexpr std::size_t clusterCacheSlots = std::size_t{1} << clusterCacheSlotBits;
    using ClusterCacheSlot = std::uint64_t;
    std::unique_ptr<std::array<ClusterCacheSlot, clusterCacheSlots>> clusterCache_;
    // Every join that made a cluster, behind the cache: text of several
    // scripts joins more pairs than it holds. A pair makes one entry of the
    // table, so this stays about the table's size; dropped with it.
    JoinedPairs joinedPairs_;
    // The pair's remembered join in `cache` (the cache's slots) into `join`;
    // false when it has none.
    static bool cachedJoin(const ClusterCacheSlot* cache, std::int32_t targetCode, char32_t s, ClusterJoin& join);

    std::unordered_map<int, OscHandler> oscHandlers_;
    std::unique_ptr<BufferLine> blankLine_;

    bool reportedFocusState_ = true;

    std::vector<Color> installedColors_;
    std::vector<Color> defaultAnsiColors_;
    std::vector<Color> ansiColors_;
    Color foregroundColor_ = Color::defaultForeground;
    Color backgroundColor_ = Color::defaultBackground;
    std::optional<Color> cursorColor_;
    // Whether a synchronized-output frame is open, as the hook reports it.
    bool repaintFrameOpen_ = false;
    // Last: it refers to the terminal, so it goes first.
    std::unique_ptr<TerminalGraphics> graphics_;
};

}  // namespace ansiloom

// Writes an engine diagnostic about `terminal`; the message expression is not
// evaluated while diagnostics are off (unknown bytes are common in real output).
#define ANSILOOM_DIAGNOSTIC(terminal, ...)                                   \
    do {                                                                     \
        if ((terminal).diagnosticsWanted()) (terminal).writeDiagnostic(__VA_ARGS__); \
    } while (0)
