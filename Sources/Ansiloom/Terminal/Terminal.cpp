/*
 * Holds the terminal's state and moves program output through it. Bytes enter through feed(),
 * parse() or parseOrDefer(); each runs beginParse() to settle earlier work before parseInput()
 * reads on. The normal and alternate buffers both stay allocated and buffer_ points at the active
 * one, so code that replaces a buffer must point buffer_ anew. Changed rows gather in
 * renderMailbox until the view takes them, and other changes reach the host as events through
 * notifyHost(). setup() gives the starting state both to the constructor and to a reset.
 */
#include "Ansiloom/Terminal/Terminal.h"

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <locale.h>

#include "Ansiloom/BaseTypes.h"

namespace ansiloom {

// The order matters: makeBuffer() reads cols_, rows_ and tabStopWidth_, and setup() writes margins
// through buffer_, so it runs last. Only the normal buffer gets its rows here; the alternate one
// is filled when it is first activated.
Terminal::Terminal(TerminalDelegate* delegate, const TerminalOptions& options)
    : tdel_(delegate), options_(options.clamped()) {
    installedColors_.assign(Color::terminalAppColors.begin(), Color::terminalAppColors.end());
    rebuildAnsiPalette(false);
    tabStopWidth_ = options_.tabStopWidth;
    parser_ = std::make_unique<EscapeSequenceParser>(*this);
    cols_ = std::max(options_.cols, minimumCols);
    rows_ = std::max(options_.rows, minimumRows);
    normalBuffer_ = makeBuffer(options_.scrollback);
    normalBuffer_->fillViewportRows(std::nullopt);
    altBuffer_ = makeBuffer(std::nullopt);
    buffer_ = normalBuffer_.get();
    cc.send8bit = false;
    modes.defaultCursorStyle = options_.cursorStyle;
    // Seconds on the steady clock, which does not jump when the system time is set.
    repaintOverflowClock = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    setup(false);
}

// A timeout the host still holds could fire after the terminal is gone, so it is cancelled here.
// Without a cancel hook nothing is done.
Terminal::~Terminal() {
    if (modes.synchronizedOutputTimeoutToken && cancelScheduleHook)
        cancelScheduleHook(*modes.synchronizedOutputTimeoutToken);
}

// Insert, margin and wrap modes are not copied to the new buffer here. The caller copies them or
// relies on the syncBufferModes() call in setup().
std::unique_ptr<Buffer> Terminal::makeBuffer(std::optional<int> scrollback) {
    auto b = std::make_unique<Buffer>(cols_, rows_, tabStopWidth_, scrollback);
    // The buffer lives inside the terminal, so the callback never outlives it.
    b->scroll = [this](bool isWrapped) { scroll(isWrapped); };
    b->setupTabStops(-1, tabStopWidth_);
    return b;
}

// Each buffer keeps its own copy of these three modes. Both are written, so switching screens
// needs no copying; assigning to `modes` without this call leaves the copies stale.
void Terminal::syncBufferModes() {
    for (Buffer* b : {normalBuffer_.get(), altBuffer_.get()}) {
        b->insertMode = modes.insertMode;
        b->marginMode = modes.marginMode;
        b->wraparound = modes.wraparound;
    }
}

void Terminal::setInsertMode(bool on) {
    modes.insertMode = on;
    syncBufferModes();
}

void Terminal::setMarginMode(bool on) {
    modes.marginMode = on;
    syncBufferModes();
}

void Terminal::setWraparound(bool on) {
    modes.wraparound = on;
    syncBufferModes();
}

// The size comes from options_, not from the live cols_ and rows_, so a reset must store the
// current size there first.
void Terminal::setup(bool isReset) {
    cols_ = std::max(options_.cols, minimumCols);
    rows_ = std::max(options_.rows, minimumRows);
    if (isReset) {
        resetNormalBuffer();
        activateNormalBuffer(false);
    }
    modes.applicationKeypad = modes.applicationCursor = modes.cursorHidden = modes.originMode = false;
    modes.keyboardActionMode = modes.printFormFeed = modes.nationalReplacementCharsets = false;
    modes.backarrowKeyMode = modes.moreFix = false;
    modes.sendReceiveMode = modes.printExtent = true;
    savedCharProtection = 0;
    charProtectionMode = CharProtectionMode::off;
    currentCharProtection = 0;
    modes.marginMode = modes.insertMode = false;
    modes.wraparound = true;
    // Has to follow both the replacement of the normal buffer and the three assignments above, or
    // the buffers keep other values than `modes`.
    syncBufferModes();
    modes.bracketedPasteMode = false;

    gCharsets = {};
    // Taken after the slots are cleared; the other way round it would keep the old charset.
    charset_ = gCharsets[0];
    gLevel = 0;
    curAttr = defaultAttribute();

    setMouseMode(MouseMode::off);
    modes.mouseShiftCapture = false;

    // Margins are zero-based and inclusive: 80 by 24 gives bottom 23 and right 79. Only the active
    // buffer is set.
    buffer_->setScrollTop(0);
    buffer_->setScrollBottom(rows_ - 1);
    buffer_->setMarginLeft(0);
    buffer_->setMarginRight(cols_ - 1);

    cc.send8bit = false;
    modes.allow80To132 = false;
    setScreenReverse(false);
    modes.cursorBlink = false;
    modes.lineFeedMode = options_.convertEol;
    setupModes();
    closeHyperlink();
    hostCurrentDirectory.reset();
}

void Terminal::resetNormalBuffer() {
    normalBuffer_ = makeBuffer(options_.scrollback);
    normalBuffer_->fillViewportRows(std::nullopt);
    normalBuffer_->insertMode = modes.insertMode;
    normalBuffer_->marginMode = modes.marginMode;
    normalBuffer_->wraparound = modes.wraparound;
    savedCharsetNormal_ = nullptr;
    // The assignment above destroyed the old normal buffer, so buffer_ may dangle here. Comparing
    // with the alternate buffer tells which screen was active without needing the old address.
    if (buffer_ != altBuffer_.get()) buffer_ = normalBuffer_.get();
}

// The cursor position is carried over from the alternate screen. The early return keeps a repeated
// switch from overwriting the normal cursor with an old alternate one.
void Terminal::activateNormalBuffer(bool clearAlt) {
    if (buffer_ == normalBuffer_.get()) return;
    if (altBuffer_->x() >= 0) normalBuffer_->setX(altBuffer_->x());
    if (altBuffer_->y() >= 0) normalBuffer_->setY(altBuffer_->y());
    if (clearAlt) altBuffer_->clear();
    normalBuffer_->setRepaintOverflow(Buffer::RepaintOverflow::off());
    buffer_ = normalBuffer_.get();
    if (clearAlt && graphics_) graphics_->clearAlternateImages();
}

// Takes the normal screen's cursor along. Without a fill attribute the default one is used, and
// images left from an earlier alternate session are dropped.
void Terminal::activateAltBuffer(std::optional<Attribute> fillAttr) {
    if (buffer_ == altBuffer_.get()) return;
    if (normalBuffer_->x() >= 0) altBuffer_->setX(normalBuffer_->x());
    if (normalBuffer_->y() >= 0) altBuffer_->setY(normalBuffer_->y());
    altBuffer_->fillViewportRows(fillAttr ? fillAttr : std::optional<Attribute>(defaultAttribute()));
    buffer_ = altBuffer_.get();
    if (graphics_) graphics_->clearAlternateImages();
}

// --- Feeding

void Terminal::feed(std::span<const std::uint8_t> bytes) {
    parse(bytes);
    if (feedDidFinish) feedDidFinish();
}

void Terminal::feed(std::string_view text) {
    feed(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void Terminal::beginParse() {
    // Deferred work belongs to a sequence before these bytes, so it must finish before they are
    // parsed.
    if (deferred_) finishDeferredWork();
    if (clusterRefusals_ >= refusalsBeforeCollection_) collectUnusedClusters();
    expireSynchronizedOutput();
}

void Terminal::parse(std::span<const std::uint8_t> bytes) {
    beginParse();
    parseInput(bytes);
}

// Returns how many bytes were used. If 100 bytes come in and the sequence ending at byte 40 leaves
// work, the result is 40: the caller passes the other 60 again, and that call finishes the work
// first. Deferral is allowed only during this call, so parse() runs the same work in place.
std::size_t Terminal::parseOrDefer(std::span<const std::uint8_t> bytes) {
    beginParse();
    deferAllowed_ = true;
    const std::size_t taken = parseInput(bytes);
    deferAllowed_ = false;
    // The parser stops after the sequence that left work; nothing else stops it.
    return deferred_ ? taken : bytes.size();
}

// There is one slot for deferred work. When deferral is not allowed or the slot is taken, both
// steps run at once, prepare before finish.
void Terminal::deferOrRun(DeferredWork work) {
    if (deferAllowed_ && !deferred_) {
        deferred_ = std::move(work);
        deferredPrepared_ = false;
        parser_->stopAfterSequence();
        return;
    }
    if (work.prepare) work.prepare();
    if (work.finish) work.finish();
}

// May be called ahead of finishDeferredWork() to get the first step done early. The flag keeps
// prepare from running twice.
void Terminal::prepareDeferredWork() {
    if (!deferred_ || deferredPrepared_) return;
    if (deferred_->prepare) deferred_->prepare();
    deferredPrepared_ = true;
}

// Needs pending work, since deferred_ is read without a check; beginParse() tests it first.
void Terminal::finishDeferredWork() {
    prepareDeferredWork();
    DeferredWork work = std::move(*deferred_);
    // The slot is emptied before finish runs, so finish sees no pending work and may itself defer.
    deferred_.reset();
    if (work.finish) work.finish();
}

// True only between sequences: no half-read escape, no bytes put back and no pending work that a
// snapshot would lose.
bool Terminal::checkpointSafe() const {
    return parser_->state() == ParserState::ground && putback_.empty() && !deferred_;
}

// --- Line access

BufferLine* Terminal::getLine(int row) {
    if (row < 0 || row >= rows_) return nullptr;
    return &buffer_->lines()[row + buffer_->yDisp()];
}

int Terminal::historyLineCount() const { return buffer_->yBase(); }

BufferLine* Terminal::historyLine(int index) {
    if (index < 0 || index >= buffer_->yBase()) return nullptr;
    return &buffer_->lines()[index];
}

int Terminal::absoluteLineCount() const { return buffer_->lines().count(); }

BufferLine* Terminal::absoluteLine(int index) {
    if (index < 0 || index >= buffer_->lines().count()) return nullptr;
    return &buffer_->lines()[index];
}

BufferLine* Terminal::getScrollInvariantLine(std::int64_t row) {
    // Absolute rows are 64-bit: compare before narrowing to a ring index.
    const std::int64_t index = row - buffer_->totalLinesTrimmed();
    // With 1000 lines trimmed, row 1005 is index 5, while row 990 gives -10: that line has left
    // the scrollback, so the result is null.
    if (index < 0 || index >= buffer_->lines().count()) return nullptr;
    return absoluteLine(static_cast<int>(index));
}

std::optional<CharData> Terminal::getCharData(int col, int row) {
    if (col < 0 || col >= cols_) return std::nullopt;
    BufferLine* line = getLine(row);
    if (!line || line->count() == 0) return std::nullopt;
    // A line may hold fewer cells than the terminal has columns. Column 90 of an 80-cell line
    // gives its last cell, 79.
    return (*line)[std::min(col, line->count() - 1)];
}

std::optional<std::u32string> Terminal::getCharacter(int col, int row) {
    auto cell = getCharData(col, row);
    if (!cell) return std::nullopt;
    return character(cell->code());
}

CursorLocation Terminal::getCursorLocation() const { return {buffer_->x(), buffer_->y()}; }

int Terminal::getTopVisibleRow() const { return buffer_->yDisp(); }

// --- Dirty rows

void Terminal::updateRange(int line, bool scrolling) { updateRange(*buffer_, line, scrolling); }

void Terminal::updateRange(int startLine, int endLine, bool scrolling) {
    updateRange(startLine, scrolling);
    updateRange(endLine, scrolling);
}

// The end is rows_, one past the last row, just as RenderMailbox::take() answers for a full
// redraw.
void Terminal::updateFullScreen() {
    renderMailbox.refreshStart = 0;
    renderMailbox.refreshEnd = rows_;
    renderMailbox.scrollInvariantStart = buffer_->yDisp();
    renderMailbox.scrollInvariantEnd = buffer_->yDisp() + rows_;
}

// Looks without clearing, and does not consult fullInvalidate; only takeUpdateRange() does both.
std::optional<RowRange> Terminal::getUpdateRange() const {
    if (renderMailbox.refreshEnd < 0 || renderMailbox.refreshStart == RenderMailbox::nothingStart)
        return std::nullopt;
    return RowRange{renderMailbox.refreshStart, renderMailbox.refreshEnd};
}

std::optional<RowRange> Terminal::getScrollInvariantUpdateRange() const {
    if (renderMailbox.scrollInvariantEnd < 0 || renderMailbox.scrollInvariantStart == RenderMailbox::nothingStart)
        return std::nullopt;
    return RowRange{renderMailbox.scrollInvariantStart, renderMailbox.scrollInvariantEnd};
}

std::optional<RowRange> Terminal::takeUpdateRange() { return renderMailbox.take(rows_); }

void Terminal::clearUpdateRange() { renderMailbox.clear(); }

// --- Reset and maintenance

void Terminal::resetToInitialState(bool resetColumnMode) {
    // Otherwise DECRQM 2026 still answers set and the view waits for the timeout.
    endSynchronizedOutput();
    // setup() reads the size back from options_; without this the reset would return to whatever
    // size was stored there last.
    options_.cols = cols_;
    options_.rows = rows_;
    // setup() clears cursorHidden, so it is saved here and put back afterwards: a reset does not
    // change whether the cursor shows.
    const bool hidden = modes.cursorHidden;
    // A clean normal screen whichever was active: the alternate screen is
    // made anew (a full-screen program that crashed left its text there, and
    // the next switch fills only an empty one) and its cursor is not carried
    // over, so the cursor is home.
    const bool wasAlternate = isCurrentBufferAlternate();
    altBuffer_ = makeBuffer(std::nullopt);
    savedCharsetAlt_ = nullptr;
    // The line above destroyed the buffer buffer_ may point to, so it is moved before setup() uses
    // it.
    buffer_ = normalBuffer_.get();
    setup(true);
    // Sent after setup(), so a host that looks at the terminal in response finds the normal screen
    // already active and reset.
    if (wasAlternate) notifyHost(events::BufferActivated{false});
    if (resetColumnMode && modes.deccolmMode) {
        resize(80, rows_);
        notifyHost(events::SizeChanged{.cols = cols_, .rows = rows_, .byProgram = true});
    }
    modes.cursorHidden = hidden;
    updateRange(0, rows_ - 1, false);
    if (graphics_) graphics_->clearAllImages();
}

TerminalGraphics& Terminal::graphics() {
    // Made on first use. Other methods test graphics_ for null, so clearing images does not create
    // it.
    if (!graphics_) graphics_ = makeTerminalGraphics(*this);
    return *graphics_;
}

// Marks each payload code found in a cell of either buffer, scrollback included, then releases the
// codes left unmarked. The cost grows with the whole history.
void Terminal::garbageCollectPayload() {
    if (payloadStore.map.empty()) return;
    std::vector<bool> live(static_cast<std::size_t>(PayloadStore::maxCode) + 1, false);
    for (Buffer* b : {normalBuffer_.get(), altBuffer_.get()}) {
        auto& lines = b->lines();
        for (int i = 0; i < lines.count(); ++i) {
            for (const CharData& cell : lines[i].cells()) live[cell.payloadCode()] = true;
        }
    }
    // The open link's code is live before any cell carries it.
    live[hyperlinkAtom_] = true;
    // Collected first and released afterwards, because releasing may erase entries from the map
    // being walked.
    std::vector<std::uint16_t> dead;
    for (const auto& [code, payload] : payloadStore.map)
        if (!live[code]) dead.push_back(code);
    for (std::uint16_t code : dead) payloadStore.release(code);
    // Moves the mark over the free codes directly after it. With lastCollected 4, lastUsed 9 and 7
    // the lowest code in use, it passes 5 and 6 and stops at 6.
    while (payloadStore.lastCollected < payloadStore.lastUsed &&
           !payloadStore.map.contains(static_cast<std::uint16_t>(payloadStore.lastCollected + 1)))
        payloadStore.lastCollected += 1;
}

// --- Colours

void Terminal::rebuildAnsiPalette(bool notifyDelegate) {
    auto palette = buildAnsiPalette(installedColors_, options_.ansi256PaletteStrategy, backgroundColor_,
                                    foregroundColor_);
    // Defaults and live colours are both replaced, so single colours changed in the live table are
    // lost.
    defaultAnsiColors_ = palette;
    ansiColors_ = std::move(palette);
    if (notifyDelegate) notifyHost(events::PaletteChanged{});
}

void Terminal::installPalette(std::span<const Color> colors) {
    // Any count but 16 is ignored and the old palette stays.
    if (colors.size() != 16) return;
    installedColors_.assign(colors.begin(), colors.end());
    rebuildAnsiPalette(false);
}

void Terminal::setAnsi256PaletteStrategy(Ansi256PaletteStrategy strategy) {
    if (strategy == options_.ansi256PaletteStrategy) return;
    options_.ansi256PaletteStrategy = strategy;
    rebuildAnsiPalette(true);
}

void Terminal::setForegroundColor(const Color& color) {
    foregroundColor_ = color;
    notifyHost(events::ReportColorsChanged{.fg = color});
    // Under the xterm strategy the palette is left alone, which also keeps colours changed one by
    // one.
    if (options_.ansi256PaletteStrategy != Ansi256PaletteStrategy::xterm) rebuildAnsiPalette(true);
}

void Terminal::setBackgroundColor(const Color& color) {
    backgroundColor_ = color;
    notifyHost(events::ReportColorsChanged{.bg = color});
    if (options_.ansi256PaletteStrategy != Ansi256PaletteStrategy::xterm) rebuildAnsiPalette(true);
}

void Terminal::setCursorColor(const std::optional<Color>& color) {
    cursorColor_ = color;
    notifyHost(events::ReportColorsChanged{.cursor = color});
}

// --- Focus and mouse

void Terminal::setTerminalFocus(bool focused) {
    // Stored even while reports are off, so a report sent later gives the current state.
    reportedFocusState_ = focused;
    if (modes.sendFocus) sendFocusReport();
}

void Terminal::sendFocusReport() {
    if (!tdel_) return;
    std::vector<std::uint8_t> report;
    const auto csi = cc.csi();
    report.assign(csi.begin(), csi.end());
    // With a 7-bit introducer, gaining focus sends the bytes 1b 5b 49 (ESC [ I).
    report.push_back(reportedFocusState_ ? 'I' : 'O');
    notifyHost(events::Send{std::move(report)});
}

// The event goes out even when the mode stays the same. setup() calls this from the constructor,
// so the host can be notified before construction has ended.
void Terminal::setMouseMode(MouseMode mode) {
    modes.mouseMode = mode;
    notifyHost(events::MouseModeChanged{mode});
}

// --- Diagnostics

void Terminal::writeDiagnostic(std::string_view message) const { Log::write(LogCategory::terminal, message); }

// --- Environment

std::vector<std::string> Terminal::getEnvironmentVariables(std::optional<std::string> termName, bool trueColor) {
    // Passes the process's real lookups to the overload below, which touches no global state
    // itself and can be run with substitutes.
    return getEnvironmentVariables(
        std::move(termName), trueColor,
        [](const char* name) -> std::optional<std::string> {
            // Copied at once, since a later change to the environment may overwrite the returned
            // pointer's text.
            const char* v = std::getenv(name);
            return v ? std::optional<std::string>(v) : std::nullopt;
        },
        [](const char* locale) {
            // Only tests that the locale can be loaded; unlike setlocale, newlocale leaves the
            // process's own locale as it is.
            locale_t l = newlocale(LC_CTYPE_MASK, locale, static_cast<locale_t>(nullptr));
            if (!l) return false;
            freelocale(l);
            return true;
        });
}

std::vector<std::string> Terminal::getEnvironmentVariables(
    std::optional<std::string> termName, bool trueColor,
    const std::function<std::optional<std::string>(const char*)>& getenv,
    const std::function<bool(const char*)>& localeAvailable) {
    std::vector<std::string> env;
    env.push_back("TERM=" + termName.value_or("xterm-256color"));
    if (trueColor) env.emplace_back("COLORTERM=truecolor");
    // A user's own LANG wins; without one the child still gets a UTF-8 locale,
    // one that exists on this machine.
    if (auto lang = getenv("LANG"))
        env.push_back("LANG=" + *lang);
    else
        env.emplace_back(localeAvailable("en_US.UTF-8") ? "LANG=en_US.UTF-8" : "LANG=C.UTF-8");
    // Variables that are not set are left out rather than passed on empty, and nothing beyond
    // these names is copied from the environment.
    for (const char* name : {"LOGNAME", "USER", "DISPLAY", "LC_CTYPE", "HOME"}) {
        if (auto value = getenv(name)) env.push_back(std::string(name) + "=" + *value);
    }
    return env;
}

}  // namespace ansiloom
