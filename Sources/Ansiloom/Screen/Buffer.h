#pragma once
// One screen of a terminal with everything that belongs to it alone: the ring
// of scrollback and screen lines, cursor, viewport position, scroll region,
// margins, tab stops, saved-cursor state and the count of lines with images.
// Also the two fast paths by which printed text reaches the cells.
//
// Ring index i counts lines from the oldest held; screen row r is ring index
// yBase + r, viewport row r is yDisp + r. A cursor column one past the right
// margin is a pending wrap.
//
// No lock: a buffer is used under the lock of its terminal's host.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Ansiloom/Screen/Attribute.h"
#include "Ansiloom/Screen/BufferLine.h"
#include "Ansiloom/Screen/CharData.h"
#include "Ansiloom/Screen/CircularList.h"
#include "Ansiloom/Screen/Position.h"
#include "Ansiloom/Screen/TerminalImage.h"

namespace ansiloom {

class BufferCheckpointer;
// The checkpoint format lives above the screen; only its names are needed here.

class Buffer {
public:
    // A character-set translation table: 7-bit byte to the text it prints.
    using CharsetTable = std::map<std::uint8_t, std::string>;

    // State of the repaint-overflow de-duplication after a resize.
    struct RepaintOverflow {
        enum class Kind : std::uint8_t { armed, candidate, sweeping, off, repainting, skippingFrame };
        Kind kind = Kind::off;
        bool flag = false;  // armed: waitFrameEnd; candidate: sawCUP
        int next = 0;       // sweeping: the row whose erase comes next

        static RepaintOverflow armed(bool waitFrameEnd) { return {Kind::armed, waitFrameEnd, 0}; }
        static RepaintOverflow candidate(bool sawCUP) { return {Kind::candidate, sawCUP, 0}; }
        static RepaintOverflow sweeping(int next) { return {Kind::sweeping, false, next}; }
        static RepaintOverflow off() { return {}; }
        static RepaintOverflow repainting() { return {Kind::repainting, false, 0}; }
        static RepaintOverflow skippingFrame() { return {Kind::skippingFrame, false, 0}; }

        // "armed(waitFrameEnd: true)", "sweeping(next: 3)", "off", ...
        std::string description() const;
        bool operator==(const RepaintOverflow&) const = default;
    };
    // The trace keeps the newest entries only.
    static constexpr std::size_t repaintTraceLimit = 200;

    // scrollback absent: no scrollback and no reflow.
    Buffer(int cols, int rows, int tabStopWidth, std::optional<int> scrollback);
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // --- ring and geometry
    CircularBufferLineList& lines() { return *lines_; }
    // Installs this buffer's line factory and image callbacks on a ring built
    // elsewhere (reflow, checkpoint restore) and makes it the buffer's ring.
    void replaceLines(std::unique_ptr<CircularBufferLineList> ring);
    int cols() const { return cols_; }
    int rows() const { return rows_; }
    // The caller resizes the lines and tab stops to match.
    void setCols(int cols) { cols_ = cols; }
    void setRows(int rows) { rows_ = rows; }
    std::optional<int> scrollback() const { return scrollback_; }
    bool hasScrollback() const { return hasScrollback_; }
    bool isReflowEnabled() const { return hasScrollback_; }
    // The ring length for a screen of `rows`: rows + scrollback, saturated.
    int getCorrectBufferLength(int rows) const;

    // --- cursor and viewport; negative assignments are ignored
    int x() const { return x_; }
    void setX(int v) {
        if (v >= 0) x_ = v;
    }
    int y() const { return y_; }
    void setY(int v) {
        if (v >= 0) y_ = v;
    }
    int yDisp() const { return yDisp_; }
    void setYDisp(int v) {
        if (v >= 0) yDisp_ = v;
    }
    int scrollTop() const { return scrollTop_; }
    void setScrollTop(int v) {
        if (v >= 0) scrollTop_ = v;
    }
    int scrollBottom() const { return scrollBottom_; }
    void setScrollBottom(int v) {
        if (v >= 0) scrollBottom_ = v;
    }
    int yBase() const { return yBase_; }
    void setYBase(int v) { yBase_ = v; }
    int marginLeft() const { return marginLeft_; }
    void setMarginLeft(int v) { marginLeft_ = v; }
    int marginRight() const { return marginRight_; }
    void setMarginRight(int v) { marginRight_ = v; }

    // Lines dropped from the top of a full ring since the buffer was made or
    // cleared; with a ring index it numbers a line absolutely.
    std::int64_t totalLinesTrimmed() const { return linesTop; }
    void noteLinesTrimmed(std::int64_t n);

    // --- lines and cells
    BufferLinePtr getBlankLine(const Attribute& attribute, bool isWrapped = false) const;
    CharData getNullCell(std::optional<Attribute> attribute = std::nullopt) const;
    // Viewport row; a column outside the line gives CharData::Null.
    CharData getChar(Position at);
    // Row as a ring index.
    CharData getCharBufferRelative(Position at);
    void fillViewportRows(std::optional<Attribute> attribute = std::nullopt);

    // --- whole-buffer operations
    void clear();
    void softReset();
    void changeHistorySize(std::optional<int> newScrollback);
    // index -1: fresh stops every tabStopWidth columns; otherwise the
    // previous column count, continuing the grid from the last stop before it.
    void setupTabStops(int index, int tabStopWidth);
    int previousTabStop(int index = -1) const;

    // --- images
    // Strips carry their pixels, and a few bytes of output can place
    // pictures that draw as hundreds of megabytes: past this many bytes of
    // strips in the buffer, the oldest lines' strips go.
    static constexpr std::int64_t maxImageBytes = std::int64_t{512} << 20;
    // True when strips of older lines were dropped to stay within
    // maxImageBytes (rows on the screen may have lost theirs).
    bool attachImage(std::shared_ptr<TerminalImage> image, int ringIndex);
    void clearImagesFromLine(int ringIndex);
    void recalculateLinesWithImagesCount();
    bool hasAnyImages() const { return linesWithImagesCount_ > 0; }
    int linesWithImagesCount() const { return linesWithImagesCount_; }

    // --- printing fast paths; neither marks rows dirty
    // Returns how many bytes were written; fewer than given means the caller
    // prints the run through its general path.
    int insertAsciiRun(std::span<const std::uint8_t> bytes, const Attribute& attribute) {
        // A run that fits on the cursor's line, most runs, inline; the rest
        // (wrapping, insert mode) out of line.
        const int rightMargin = rightMarginInEffect();
        const auto n = static_cast<long long>(bytes.size());
        if (!insertMode && n >= 1 && x_ <= rightMargin && static_cast<long long>(rightMargin) - x_ + 1 >= n) {
            (*lines_)[yBase_ + y_].fillAsciiRun(x_, attribute, bytes);
            x_ += static_cast<int>(n);
            if (x_ > rightMargin) passedRightMargin(rightMargin);
            return static_cast<int>(n);
        }
        return insertAsciiRunWrapping(bytes, attribute);
    }
    // The last column text reaches before it wraps.
    int rightMarginInEffect() const { return marginMode ? marginRight_ : cols_ - 1; }
    void insertCharacter(const CharData& ch);
    // What insertCharacter does past the right margin with wrap-around on,
    // and on reaching it, for the terminal's own row writer.
    void wrapToNextLine();
    void clearWrapBelowCursor();
    // After text reached the right margin: the row below no longer continues
    // this one, and without wrap-around a margin short of the edge holds the
    // cursor (one column past it would be an ordinary column).
    void passedRightMargin(int rightMargin) {
        clearWrapBelowCursor();
        if (!wraparound && rightMargin < cols_ - 1) x_ = rightMargin;
    }

    // --- repaint-overflow state; assignments are traced
    const RepaintOverflow& repaintOverflow() const { return repaintOverflow_; }
    void setRepaintOverflow(RepaintOverflow value);

    // --- resize and reflow (BufferReflow.cpp)
    // Resizes the grid; a buffer with scrollback re-wraps soft-wrapped lines.
    void resize(int newCols, int newRows);

    // --- repaint-overflow de-duplication (RepaintOverflow.cpp); the hooks
    // are called on the active buffer while the terminal is fed.
    void armRepaintOverflow(bool frameOpen, double deadline);
    // These two run for every text run and CSI sequence: the common case
    // (nothing armed, no frame pending) is checked inline.
    void repaintOverflowDisarmIfPending() {
        if (repaintOverflow_.kind != RepaintOverflow::Kind::off) repaintOverflowDisarm();
    }
    void repaintOverflowNoteNonCSISequence();
    void repaintOverflowObserveCSI(std::uint8_t code, std::span<const std::int64_t> pars, std::string_view collect) {
        if (repaintOverflowFramePending()) repaintOverflowObserveFrameCSI(code, pars, collect);
    }
    // A repainted frame is being followed: sequences are observed.
    bool repaintOverflowFramePending() const {
        return repaintOverflow_.kind == RepaintOverflow::Kind::candidate ||
               repaintOverflow_.kind == RepaintOverflow::Kind::sweeping;
    }
    void noteRepaintSweepEL2(int y, int rows, bool sync, bool fullRegion);
    void repaintOverflowFrameBegan(double now);
    // True when scrollback lines were deleted.
    bool repaintOverflowFrameEnded();
    // The text every comparison uses: no whitespace, NULs or box borders,
    // cut at an ellipsis, one leading "+" or "-" dropped.
    static std::u32string repaintNormalizedText(const BufferLine& line);
    static int repaintCommonPrefix(std::u32string_view s, std::u32string_view t);
    static bool repaintBlocksMatch(std::u32string_view s, std::u32string_view t);
    static bool repaintCharsContained(std::u32string_view s, std::u32string_view t);

    // Plain state read and written by the terminal.
    int xDisp = 0;
    int xBase = 0;
    std::int64_t linesTop = 0;
    std::vector<bool> tabStops;
    int savedX = 0;
    int savedY = 0;
    bool savedOriginMode = false;
    bool savedMarginMode = false;
    bool savedWraparound = false;
    bool savedReverseWraparound = false;
    Attribute savedAttr = defaultAttribute();
    // Insert-mode blanks and wide-character fillers: the default look, so
    // they never draw as inverted cells.
    Attribute curAttr = defaultAttribute();
    // Copies of the terminal's modes, kept equal by the terminal.
    bool insertMode = false;
    bool marginMode = false;
    bool wraparound = false;
    std::vector<std::string> repaintTrace;
    double repaintDeadline = 0;
    // The screen's top row when the sweep began, found again by identity
    // after the repaint scrolled it up. The absolute row tells a line that
    // left the ring (and was recycled under the same identity) from it.
    struct RenderStart {
        std::uint64_t renderID = 0;
        std::int64_t absoluteRow = 0;
    };
    std::optional<RenderStart> repaintRenderStart;
    // Installed by the owning terminal: scrolls the region up one line, the
    // new bottom line taking the wrapped flag.
    std::function<void(bool isWrapped)> scroll;

private:
    // Checkpoints read and rebuild the whole state.
    friend class BufferCheckpointer;
    std::unique_ptr<CircularBufferLineList> makeRing();
    void installCallbacks(CircularBufferLineList& ring);
    int insertAsciiRunWrapping(std::span<const std::uint8_t> bytes, const Attribute& attribute);

    // Reflow internals (BufferReflow.cpp). The cursor's cell travels through
    // a reflow as its line object and column.
    struct CursorMark {
        BufferLinePtr line;
        int col = 0;
    };
    void reflowWider(int oldCols, int newCols, int newRows, CursorMark& mark);
    void reflowNarrower(int oldCols, int newCols, int newRows, CursorMark& mark);
    // Re-wraps the groups of `lines` (the ring in order) and returns the
    // emptied rows as pairs of first index and count.
    std::vector<int> getLinesToRemove(std::span<const BufferLinePtr> lines, int oldCols, int newCols,
                                      CursorMark& mark);
    void placeCursor(const CursorMark& mark, int newCols, int newRows);

    // Repaint internals (RepaintOverflow.cpp).
    void repaintOverflowDisarm();
    void repaintOverflowObserveFrameCSI(std::uint8_t code, std::span<const std::int64_t> pars,
                                        std::string_view collect);
    bool dedupeRepaint();
    void repaintTraceAppend(std::string line);

    std::unique_ptr<CircularBufferLineList> lines_;
    int x_ = 0;
    int y_ = 0;
    int yDisp_ = 0;
    int yBase_ = 0;
    int linesWithImagesCount_ = 0;
    // Bytes of strips attached since every line's were last counted; an
    // overcount (a strip moved, a line dropped) only brings the count sooner.
    std::int64_t imageBytesSinceCount_ = 0;
    bool dropOldestImagesPastBudget();
    RepaintOverflow repaintOverflow_;
    int scrollTop_ = 0;
    int scrollBottom_ = 0;
    int marginLeft_ = 0;
    int marginRight_ = 0;
    bool hasScrollback_ = false;
    int cols_ = 0;
    int rows_ = 0;
    std::optional<int> scrollback_;
};

}  // namespace ansiloom
