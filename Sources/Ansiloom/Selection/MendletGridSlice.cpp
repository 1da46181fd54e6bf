#include "Ansiloom/Selection/MendletGridSlice.h"

#include <algorithm>

#include "Ansiloom/Screen/CharData.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

namespace {

// A slice spans at most this many rows: beyond that the text before the
// cursor is not what the user just typed.
constexpr int maxRowCrossings = 15;

int utf16Length(std::u32string_view s) {
    int n = 0;
    for (char32_t c : s) n += c > 0xFFFF ? 2 : 1;
    return n;
}

bool isBlank(const CharData& cell) { return cell.code() == 0 && cell.width() == 1; }

class Walk {
public:
    Walk(Terminal& t, int count, int skip, bool synthetic)
        : t_(t), lines_(t.buffer().lines()), toCollect_(count), toSkip_(skip), synthetic_(synthetic),
          skipComplete_(skip == 0) {}

    std::optional<MendletGridSlice> run() {
        if (toCollect_ < 1 || toSkip_ < 0 || t_.modes.marginMode) return std::nullopt;
        const Buffer& b = t_.buffer();
        if (b.yDisp() != b.yBase()) return std::nullopt;
        row_ = b.yDisp() + b.y();
        if (row_ < 0 || row_ >= lines_.count() || b.x() < 0 || b.x() > t_.cols()) return std::nullopt;
        const BufferLine& cursorLine = lines_[row_];
        if (cursorLine.renderMode() != BufferLine::RenderLineMode::single) return std::nullopt;
        col_ = std::min(b.x(), cursorLine.count());
        // On the right half of a wide character the text to its left is cut in two.
        if (col_ < cursorLine.count() && cursorLine[col_].width() == 0) return std::nullopt;
        segmentEnd_ = col_;
        while (toSkip_ > 0 || toCollect_ > 0) {
            if (col_ == 0) {
                if (!crossUp()) return std::nullopt;
                continue;
            }
            if (!stepLeft()) return std::nullopt;
        }
        if (segmentEnd_ > col_) slice_.segments.push_back({row_, {col_, segmentEnd_}});
        if (slice_.segments.empty()) return std::nullopt;
        std::reverse(slice_.segments.begin(), slice_.segments.end());
        std::reverse(found_.begin(), found_.end());
        for (const auto& ch : found_) slice_.text += toUtf8(ch);
        return slice_;
    }

private:
    bool stepLeft() {
        const BufferLine& line = lines_[row_];
        --col_;
        int passed = 0;
        while (line[col_].width() == 0) {
            if (col_ == 0) return false;  // a right half with no left half
            ++passed;
            --col_;
        }
        if (passed > 0 && (passed != 1 || line[col_].width() != 2)) return false;
        const CharData cell = line[col_];
        const std::u32string ch = cell.code() == 0 ? std::u32string(U" ") : t_.character(cell.code());
        const int length = utf16Length(ch);
        if (cell.width() != 1) slice_.sawWide = true;
        if (toSkip_ > 0) {
            // Only blanks may lie between the typed run and the cursor.
            if ((ch != U" " && ch != U"\u00A0") || length > toSkip_) return false;
            toSkip_ -= length;
            if (toSkip_ == 0) {
                skipComplete_ = true;
                segmentEnd_ = col_;
            }
            return true;
        }
        // A count ending inside a character (half a surrogate pair) has no cells.
        if (length > toCollect_) return false;
        found_.push_back(ch);
        toCollect_ -= length;
        return true;
    }

    bool crossUp() {
        const BufferLine& leaving = lines_[row_];
        const bool soft = leaving.isWrapped();
        if (row_ - 1 < 0 || crossings_ >= maxRowCrossings) return false;
        if (!soft && !(skipComplete_ && synthetic_)) return false;
        if (skipComplete_ && segmentEnd_ > 0) slice_.segments.push_back({row_, {0, segmentEnd_}});
        const bool leavingStartsWide = leaving[0].width() == 2;
        ++crossings_;
        --row_;
        const BufferLine& above = lines_[row_];
        if (above.renderMode() != BufferLine::RenderLineMode::single) return false;
        if (soft) {
            col_ = above.count();
            // A wide character that did not fit at the end of the row above
            // left a plain blank there: it is not part of the text.
            const CharData last = above[col_ - 1];
            if (col_ > 0 && leavingStartsWide && last.code() == 0 && last.width() == 1 &&
                last.attribute() == defaultAttribute()) {
                --col_;
                slice_.exact = false;
            }
            segmentEnd_ = col_;
            return true;
        }
        int end = above.count();
        while (end > 0 && isBlank(above[end - 1])) --end;
        if (end == 0) return false;
        // The hard line end stands for one space the user may have typed.
        found_.push_back(U" ");
        toCollect_ -= 1;
        slice_.exact = false;
        col_ = end;
        segmentEnd_ = end;
        return true;
    }

    Terminal& t_;
    CircularBufferLineList& lines_;
    int toCollect_;
    int toSkip_;
    bool synthetic_;
    bool skipComplete_;
    int row_ = 0;
    int col_ = 0;
    int segmentEnd_ = 0;
    int crossings_ = 0;
    std::vector<std::u32string> found_;  // backwards
    MendletGridSlice slice_;
};

}  // namespace

std::optional<MendletGridSlice> mendletGridSlice(Terminal& terminal, int utf16Count, int skippingTrailing,
                                                 bool allowSyntheticBreaks) {
    return Walk(terminal, utf16Count, skippingTrailing, allowSyntheticBreaks).run();
}

}  // namespace ansiloom
