/*
 * Keeps one screen's line ring, cursor and image bookkeeping in step while text is printed,
 * history is resized and pictures are attached. Printed text lands in the line at yBase_ + y_;
 * passing the right margin either moves the cursor down a row or calls the scroll callback, which
 * the owner must install before text can wrap at the bottom of the region. Callbacks on the ring
 * report recycled and pushed lines, which keeps the count of lines with images current. Changes of
 * the repaint state go through one setter that also writes a bounded trace.
 */
#include "Ansiloom/Screen/Buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "Ansiloom/BaseTypes.h"

namespace ansiloom {

namespace {

constexpr std::int64_t maxRingLength = std::numeric_limits<int>::max();

// The sum is taken in 64 bits so that a huge scrollback saturates instead of overflowing. 24 rows
// with 1000 lines of scrollback give 1024; no scrollback gives 24; negative inputs count as zero.
int ringLength(int rows, std::optional<int> scrollback) {
    std::int64_t n = std::max(rows, 0);
    if (scrollback) n += std::max(*scrollback, 0);
    return static_cast<int>(std::min(n, maxRingLength));
}

}  // namespace

std::string Buffer::RepaintOverflow::description() const {
    const char* flagText = flag ? "true" : "false";
    switch (kind) {
        case Kind::armed:
            return std::string("armed(waitFrameEnd: ") + flagText + ")";
        case Kind::candidate:
            return std::string("candidate(sawCUP: ") + flagText + ")";
        case Kind::sweeping:
            return "sweeping(next: " + std::to_string(next) + ")";
        case Kind::off:
            return "off";
        case Kind::repainting:
            return "repainting";
        case Kind::skippingFrame:
            return "skippingFrame";
    }
    return "off";
}

Buffer::Buffer(int cols, int rows, int tabStopWidth, std::optional<int> scrollback)
    : scrollBottom_(rows - 1),
      marginRight_(cols - 1),
      hasScrollback_(scrollback.has_value()),
      cols_(cols),
      rows_(rows),
      scrollback_(scrollback) {
    // A placeholder that aborts loudly, so a wrap at the bottom of the region cannot silently do
    // nothing when no owner has installed its callback.
    scroll = [](bool) {
        std::fprintf(stderr, "This should be set after creating a buffer\n");
        std::abort();
    };
    lines_ = makeRing();
    setupTabStops(-1, tabStopWidth);
}

int Buffer::getCorrectBufferLength(int rows) const { return ringLength(rows, scrollback_); }

std::unique_ptr<CircularBufferLineList> Buffer::makeRing() {
    auto ring = std::make_unique<CircularBufferLineList>(ringLength(rows_, scrollback_));
    installCallbacks(*ring);
    return ring;
}

// The factory reads cols_ when it is called, so lines made after setCols have the new width
// without reinstalling anything.
void Buffer::installCallbacks(CircularBufferLineList& ring) {
    // The ring belongs to this buffer, so plain back pointers cannot dangle.
    ring.makeEmpty = [this](int) { return std::make_shared<BufferLine>(cols_, CharData::Null, false); };
    ring.onLineRecycled = [this](bool hadImages) {
        if (hadImages && linesWithImagesCount_ > 0) linesWithImagesCount_ -= 1;
    };
    ring.onLinePushed = [this](bool hasImages) {
        if (hasImages && linesWithImagesCount_ < std::numeric_limits<int>::max()) linesWithImagesCount_ += 1;
    };
}

// The ring's callbacks must point at this buffer before it is used. The image count is not touched
// here; recalculateLinesWithImagesCount brings it in line with the new ring's contents.
void Buffer::replaceLines(std::unique_ptr<CircularBufferLineList> ring) {
    installCallbacks(*ring);
    lines_ = std::move(ring);
}

void Buffer::noteLinesTrimmed(std::int64_t n) {
    if (n <= 0) return;
    // Compares against the remaining headroom before adding, so the counter sticks at its maximum
    // rather than overflowing.
    linesTop = n > std::numeric_limits<std::int64_t>::max() - linesTop
                   ? std::numeric_limits<std::int64_t>::max()
                   : linesTop + n;
}

BufferLinePtr Buffer::getBlankLine(const Attribute& attribute, bool isWrapped) const {
    return std::make_shared<BufferLine>(cols_, CharData::make(0, attribute, 1), isWrapped);
}

// Holds a space, where getBlankLine uses code 0. A given attribute lends only its colours, so no
// style carries into the cell.
CharData Buffer::getNullCell(std::optional<Attribute> attribute) const {
    return CharData::make(' ', attribute ? attribute->justColor() : defaultAttribute(), 1);
}

CharData Buffer::getChar(Position at) { return getCharBufferRelative(Position{at.col, yDisp_ + at.row}); }

CharData Buffer::getCharBufferRelative(Position at) {
    BufferLine& line = (*lines_)[at.row];
    if (at.col < 0 || at.col >= line.count()) return CharData::Null;
    return line[at.col];
}

// Does nothing unless the ring is empty, so existing content is never overwritten.
void Buffer::fillViewportRows(std::optional<Attribute> attribute) {
    if (lines_->count() != 0) return;
    CharData fill = attribute ? CharData::make(0, *attribute, 1) : CharData::Null;
    for (int i = 0; i < rows_; ++i) lines_->push(std::make_shared<BufferLine>(cols_, fill, false));
}

void Buffer::clear() {
    // Runs before the positions are zeroed, so the trace entry records the yBase the old state
    // belonged to.
    setRepaintOverflow(RepaintOverflow::off());
    yDisp_ = 0;
    linesTop = 0;
    xBase = x_ = y_ = yBase_ = 0;
    lines_ = makeRing();
    linesWithImagesCount_ = 0;
    scrollTop_ = 0;
    scrollBottom_ = rows_ - 1;
    marginLeft_ = 0;
    marginRight_ = cols_ - 1;
}

void Buffer::softReset() {
    savedAttr = Attribute{256, 256, 0};
    savedX = savedY = 0;
    savedOriginMode = savedMarginMode = savedWraparound = savedReverseWraparound = false;
    marginLeft_ = 0;
    marginRight_ = cols_ - 1;
}

void Buffer::changeHistorySize(std::optional<int> newScrollback) {
    scrollback_ = newScrollback;
    hasScrollback_ = newScrollback.has_value();
    int length = ringLength(rows_, newScrollback);
    if (length == lines_->maxLength()) return;
    // Going from 1000 to 500 lines of scrollback on 24 rows makes the length 524. A full ring of
    // 1024 then loses its 500 oldest lines, and a yBase_ of 1000 becomes 500, still naming the
    // same line.
    if (length < lines_->maxLength() && lines_->count() > length) {
        int excess = lines_->count() - length;
        lines_->trimStart(excess);
        // Absolute rows (prompt marks, scroll-invariant lines) count from here.
        noteLinesTrimmed(excess);
        yBase_ = std::max(0, yBase_ - excess);
        yDisp_ = std::max(0, yDisp_ - excess);
        savedY = std::max(0, savedY - excess);
    }
    lines_->setMaxLength(length);
}

void Buffer::setupTabStops(int index, int tabStopWidth) {
    if (tabStopWidth <= 0 || cols_ <= 0) {
        TARNWICK_LOG(LogCategory::buffer, "Buffer: tab stops need a positive width and column count");
        return;
    }
    int start = 0;
    if (index == -1) {
        tabStops.assign(static_cast<std::size_t>(cols_), false);
    } else {
        // A resize extends the list before calling; a short list is padded
        // rather than read past its end.
        tabStops.resize(static_cast<std::size_t>(cols_), false);
        // Widening from 80 to 100 columns with width 8 starts at 80, which is not yet a stop, so
        // the search goes back to 72 and the grid continues with 80, 88 and 96.
        start = std::clamp(index, 0, cols_ - 1);
        if (!tabStops[static_cast<std::size_t>(start)]) start = previousTabStop(start);
    }
    // The wide counter keeps a very large tabStopWidth from overflowing the addition.
    for (long long j = start; j < cols_; j += tabStopWidth) tabStops[static_cast<std::size_t>(j)] = true;
}

// Looks strictly left of index, so a stop at index itself is not returned. Without any stop to the
// left the result is column 0.
int Buffer::previousTabStop(int index) const {
    if (index == -1) index = x_;
    int i = std::min(index - 1, static_cast<int>(tabStops.size()) - 1);
    for (; i >= 0; --i)
        if (tabStops[static_cast<std::size_t>(i)]) break;
    int result = std::max(i, 0);
    return result >= cols_ ? cols_ - 1 : result;
}

bool Buffer::attachImage(std::shared_ptr<TerminalImage> image, int ringIndex) {
    BufferLine& line = (*lines_)[ringIndex];
    // Read before attaching, because the count is of lines, not pictures: a second picture on the
    // same line must not raise it.
    bool had = line.hasImages();
    imageBytesSinceCount_ += image->byteCount();
    line.attach(std::move(image));
    if (!had && linesWithImagesCount_ < std::numeric_limits<int>::max()) linesWithImagesCount_ += 1;
    // Counting every line's strips walks the ring: only once a quarter of
    // the budget has come since the last count.
    return imageBytesSinceCount_ > maxImageBytes / 4 && dropOldestImagesPastBudget();
}

// Recounts the true total first, since the running figure may be too high, then clears whole lines
// from the oldest until the total fits.
bool Buffer::dropOldestImagesPastBudget() {
    imageBytesSinceCount_ = 0;
    CircularBufferLineList& lines = *lines_;
    auto bytesOf = [](const BufferLine& line) {
        std::int64_t bytes = 0;
        if (const auto& images = line.images())
            for (const auto& image : *images) bytes += image->byteCount();
        return bytes;
    };
    std::int64_t total = 0;
    for (int i = 0; i < lines.count(); ++i) total += bytesOf(lines[i]);
    if (total <= maxImageBytes) return false;
    int dropped = 0;
    for (int i = 0; i < lines.count() && total > maxImageBytes; ++i) {
        if (!lines[i].hasImages()) continue;
        // Must come before the clearing, after which the line has no strips left to measure.
        total -= bytesOf(lines[i]);
        clearImagesFromLine(i);
        ++dropped;
    }
    TARNWICK_LOG(LogCategory::buffer, "Buffer: pictures past ", std::to_string(maxImageBytes >> 20),
                 " MiB; the strips of the oldest ", std::to_string(dropped), " lines dropped");
    return true;
}

void Buffer::clearImagesFromLine(int ringIndex) {
    BufferLine& line = (*lines_)[ringIndex];
    if (!line.hasImages()) return;
    if (linesWithImagesCount_ > 0) linesWithImagesCount_ -= 1;
    line.setImages(std::nullopt);
}

void Buffer::recalculateLinesWithImagesCount() {
    int n = 0;
    for (int i = 0; i < lines_->count(); ++i)
        if ((*lines_)[i].hasImages()) ++n;
    linesWithImagesCount_ = n;
}

void Buffer::wrapToNextLine() {
    x_ = marginMode ? marginLeft_ : 0;
    if (y_ < scrollBottom_) {
        y_ += 1;
        (*lines_)[yBase_ + y_].setIsWrapped(true);
    } else {
        // The cursor row stays put here; the text moves up beneath it and the new bottom line
        // takes the wrapped flag.
        scroll(true);
    }
}

// Text that reached the margin may end there, so an old continuation flag below would join
// unrelated lines. If more text follows, wrapToNextLine sets the flag again.
void Buffer::clearWrapBelowCursor() {
    int below = yBase_ + y_ + 1;
    if (below < lines_->count()) {
        BufferLine& line = (*lines_)[below];
        if (line.isWrapped()) line.setIsWrapped(false);
    }
}

// Writes the run in pieces that each fit up to the margin. In 80 columns with the cursor at 78,
// five bytes go as two, then a wrap, then three, leaving the cursor at column 3.
int Buffer::insertAsciiRunWrapping(std::span<const std::uint8_t> bytes, const Attribute& attribute) {
    const int rightMargin = rightMarginInEffect();
    const auto n = static_cast<long long>(bytes.size());
    if (insertMode || n < 1) return 0;
    long long written = 0;
    while (written < n) {
        // The wrap waits until another byte needs a place, so a run ending exactly at the margin
        // leaves the cursor one past it.
        if (x_ > rightMargin) {
            if (!wraparound) return static_cast<int>(written);
            wrapToNextLine();
        }
        long long room = static_cast<long long>(rightMargin) - x_ + 1;
        // Margins crossed over (left past right) leave no room; stop rather
        // than loop.
        if (room <= 0) return static_cast<int>(written);
        long long chunk = std::min(n - written, room);
        (*lines_)[yBase_ + y_].fillAsciiRun(
            x_, attribute, bytes.subspan(static_cast<std::size_t>(written), static_cast<std::size_t>(chunk)));
        x_ += static_cast<int>(chunk);
        written += chunk;
        if (x_ > rightMargin) passedRightMargin(rightMargin);
    }
    return static_cast<int>(written);
}

void Buffer::insertCharacter(const CharData& ch) {
    const int rightMargin = rightMarginInEffect();
    const int w = ch.width();
    // True for a pending wrap and also for a wide character with one column left: at column 79 of
    // 80, width 2 would need column 80.
    if (x_ + w - 1 > rightMargin) {
        if (wraparound) {
            wrapToNextLine();
        } else {
            // Half a wide character cannot be shown, so it is dropped; others overwrite the margin
            // column.
            if (w == 2) return;
            x_ = rightMargin;
        }
    }
    BufferLine& line = (*lines_)[yBase_ + y_];
    if (insertMode) {
        CharData blank = CharData::make(0, curAttr, 1);
        line.insertCells(x_, w, rightMargin, blank);
        // Shifting right can leave a wide character's first half in the last column with no room
        // for its second, so that cell is blanked.
        if (line[std::min(cols_ - 1, line.count() - 1)].width() == 2) line.set(cols_ - 1, blank);
    }
    if (x_ >= cols_) x_ = cols_ - 1;
    line.set(x_, ch);
    x_ += 1;
    if (w >= 2) {
        // Zero-width fillers occupy the columns a wide character covers, so the cursor ends just
        // after it.
        CharData filler = CharData::make(0, curAttr, 0);
        for (int written = 0; written < w - 1 && x_ < cols_; ++written) {
            line.set(x_, filler);
            x_ += 1;
        }
    }
    if (x_ > rightMargin) passedRightMargin(rightMargin);
}

void Buffer::setRepaintOverflow(RepaintOverflow value) {
    RepaintOverflow old = repaintOverflow_;
    repaintOverflow_ = value;
    // Leaving the repaint states also forgets the remembered top row, so a later sweep cannot
    // match against a stale one.
    if (value.kind == RepaintOverflow::Kind::off) repaintRenderStart.reset();
    if (value != old)
        repaintTraceAppend(old.description() + " \u2192 " + value.description() + " yBase=" + std::to_string(yBase_));
}

void Buffer::repaintTraceAppend(std::string line) {
    // Removes enough to leave room for the new entry: at 200 entries one goes, and the push brings
    // it back to 200.
    if (repaintTrace.size() >= repaintTraceLimit)
        repaintTrace.erase(repaintTrace.begin(),
                           repaintTrace.begin() + static_cast<long>(repaintTrace.size() - repaintTraceLimit + 1));
    repaintTrace.push_back(std::move(line));
}

}  // namespace ansiloom
