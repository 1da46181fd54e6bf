#pragma once
// The row writer of the fast print path, private to TerminalPrint.cpp.

#include <endian.h>
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "Ansiloom/Parser/ByteWords.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalClusterCache.h"
#include "Ansiloom/Unicode/CharacterWidth.h"
#include "Ansiloom/Unicode/Utf8.h"

namespace ansiloom {

namespace {

using printing::emojiPresentation;
using printing::textPresentation;
using printing::zeroWidthJoiner;

// Printable ASCII, the bytes a run of text inside non-ASCII text can go
// through Buffer::insertAsciiRun with.
inline bool isPrintableAscii(std::uint8_t b) { return b >= 0x20 && b < 0x7F; }

// How to read a sequence by its lead byte: the marker bits its bytes must
// carry, the lead's payload in place, the shift that drops the bytes after a
// shorter sequence, and the least scalar of that length (which rules out
// overlong forms).
struct LeadForm {
    std::uint32_t mask = 0, value = 1;  // bytes that start no sequence fail the marker test
    std::uint32_t leadPayload = 0;      // as the top bits of a 4-byte sequence's 21
    std::uint32_t least = 0;
    std::uint8_t shift = 0, length = 0;
};

constexpr std::array<LeadForm, 256> leadForms = [] {
    std::array<LeadForm, 256> forms{};
    auto set = [&](int from, int to, LeadForm form) {
        const std::uint32_t leadBits = form.leadPayload;
        for (int b = from; b <= to; ++b) {
            form.leadPayload = (static_cast<std::uint32_t>(b) & leadBits) << 18;
            forms[static_cast<std::size_t>(b)] = form;
        }
    };
    set(0xC2, 0xDF, {0xC0E0, 0x80C0, 0x1F, 0x80, 12, 2});
    set(0xE0, 0xEF, {0xC0C0F0, 0x8080E0, 0x0F, 0x800, 6, 3});
    set(0xF0, 0xF4, {0xC0C0C0F8, 0x808080F0, 0x07, 0x10000, 0, 4});
    return forms;
}();

// The sequence at p, whose four bytes are readable: its length, with its
// scalar in s, or 0 for an incomplete or malformed one (or ASCII), which the
// caller decodes the careful way. Surrogates and scalars past U+10FFFF come
// out with a length: they are no printable class. The same scalars as
// decodeUtf8, read from one word and a table by lead byte in place of a
// branch per length: mixed text would mispredict them.
[[gnu::always_inline]] inline std::size_t decodeWellFormed(const std::uint8_t* p, char32_t& s) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    w = le32toh(w);
    const LeadForm& f = leadForms[p[0]];
    // The four bytes' payloads as if all were a 4-byte sequence; shorter
    // ones shift out the bytes after them.
    const std::uint32_t all = f.leadPayload | ((w & 0x3F00u) << 4) | ((w >> 10) & 0xFC0u) | ((w >> 24) & 0x3Fu);
    s = all >> f.shift;
    // One test of both, so mixed text does not mispredict between them.
    const bool ok = ((w & f.mask) == f.value) & (s >= f.least);
    return ok ? f.length : 0;
}

// How many bytes from p[i] (printable ASCII) on are printable ASCII, at
// least one.
[[gnu::always_inline]] inline std::size_t printableStretch(const std::uint8_t* p, std::size_t i, std::size_t n) {
    std::size_t j = i + 1;
    while (n - j >= 8) {
        if (const std::uint64_t stops = bytewords::nonPrintableAsciiBytes(bytewords::loadWord(p + j)))
            return j - i + static_cast<std::size_t>(std::countr_zero(stops)) / 8;
        j += 8;
    }
    while (j < n && isPrintableAscii(p[j])) ++j;
    return j - i;
}

}  // namespace

// Nearly everything non-ASCII text prints either takes cells of its own or
// joins the cell before it. While it does, the cursor row stays open here:
// cells are written in place from templates with the column in a local, and
// joins are answered from the cluster cache. The caller opens it only when
// no protection, link, insert mode or margins are in force. With wrap-around
// on it writes the last column too and asks the caller to wrap (wrapNeeded)
// when the next character does not fit; an incomplete or malformed
// character, controls and ambiguous widths under the wide option go back to
// the caller.
class Terminal::RowWriter {
    static constexpr std::size_t lookOffset = offsetof(CharData, w1);
    static constexpr std::ptrdiff_t cellSize = sizeof(CharData);
    using Look = std::array<std::byte, sizeof(CharData) - lookOffset>;

public:
    // The looks of new cells are made here and kept by restyle: while a
    // writer lives only the SGR steps between its runs change the attribute,
    // so the rows it opens (after every line feed and wrap) need not.
    explicit RowWriter(Terminal& t)
        : t_(t),
          narrow_(CharData::make(0, t.curAttr, 1)),
          wide_(CharData::make(0, t.curAttr, 2)),
          filler_(CharData::make(0, t.buffer_->curAttr, 0)) {
        if (t.options_.ambiguousCharsAreWide) notOwnCell_ |= UnicodeUtil::eastAsianAmbiguousBit;
        if (t.options_.regionalIndicatorWidth == RegionalIndicatorWidth::narrow)
            notOwnCell_ |= UnicodeUtil::regionalIndicatorBit;
    }
    ~RowWriter() { close(); }
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    // Prints p[i...n) for as long as it can (printable ASCII too when
    // `ascii`); returns where it stopped, n or the start of something the
    // caller must print the general way.
    // At a line of its own: where it starts otherwise moves with the size of
    // the code linked before it (the ASCII row writer's), and the same
    // instructions ran 2-4% slower or faster with that.
    [[gnu::aligned(64)]] std::size_t run(const std::uint8_t* p, std::size_t i, std::size_t n, bool ascii) {
        wrapNeeded_ = false;
        if (cells_ == nullptr && !open()) return i;
        // Locals: stores into the cells could otherwise alias the members.
        // A cell is written as its code and the 16 bytes of look after it.
        // The loop keeps pointers, into the input and into the row, rather
        // than indexes: fewer registers, and no address to work out per cell.
        auto* const cells = reinterpret_cast<std::byte*>(cells_);
        // As a difference of cell pointers, which is exact: a shift and a
        // multiply, not a division's steps.
        auto column = [cells](const std::byte* cell) {
            return static_cast<int>(reinterpret_cast<const CharData*>(cell) - reinterpret_cast<const CharData*>(cells));
        };
        // One past the last cell a character may end in.
        const std::byte* const roomEnd = cells + static_cast<std::ptrdiff_t>(room_) * cellSize;
        std::byte* const start = cells + static_cast<std::ptrdiff_t>(x_) * cellSize;
        std::byte* at = start;
        // The cell joins attach to, null for none.
        std::byte* target = target_ >= 0 ? cells + static_cast<std::ptrdiff_t>(target_) * cellSize : nullptr;
        const std::uint8_t* q = p + i;
        const std::uint8_t* const end = p + n;
        bool afterJoiner = afterJoiner_;
        Look narrow;
        Look wide;
        std::memcpy(narrow.data(), reinterpret_cast<const std::byte*>(&narrow_) + lookOffset, narrow.size());
        std::memcpy(wide.data(), reinterpret_cast<const std::byte*>(&wide_) + lookOffset, wide.size());
        const CharData filler = filler_;
        BufferLine::CellTail narrowTail;
        std::memcpy(&narrowTail, narrow.data(), sizeof narrowTail);
        const std::uint8_t rare = notOwnCell_ | UnicodeUtil::regionalIndicatorBit;
        const std::uint8_t own = rare | 2;
        // Wide regional indicators take cells of their own here too (a lone
        // one before them aside); narrow ones go the careful way.
        const std::uint8_t ownOrIndicator = notOwnCell_ | 2;
        constexpr int longRun = 8;
        int streak = 0;
        const std::uint8_t* const classes = UnicodeUtil::printClassTable();
        // Joins change only the target cell's code. The cluster cache is
        // read from a local too (the writer runs only with the shortcuts on).
        std::byte* joinedEnd = cells;
        const ClusterCacheSlot* cache = t_.clusterCache_ ? t_.clusterCache_->data() : nullptr;
        auto join = [&](char32_t scalar) {
            std::int32_t targetCode;
            std::memcpy(&targetCode, target, sizeof targetCode);
            ClusterJoin joined;
            if (cache == nullptr || !cachedJoin(cache, targetCode, scalar, joined)) {
                joined = t_.joinClusterUncached(targetCode, scalar);
                cache = t_.clusterCache_->data();
            }
            if (joined.kind == ClusterJoin::Kind::joined) {
                std::memcpy(target, &joined.code, sizeof joined.code);
                joinedEnd = std::max(joinedEnd, target + cellSize);
            }
            return joined.kind;
        };
        while (q != end) {
            const std::uint8_t lead = *q;
            if (lead < 0x80) {
                // Printable ASCII never joins anything.
                if (!ascii || !isPrintableAscii(lead)) break;
                // The cells left before the row's end.
                const std::ptrdiff_t fit = (roomEnd - at) / cellSize - 1;
                if (fit <= 0) {
                    wrapNeeded_ = wraps_;
                    break;
                }
                // Letters and words alike are measured a word at a time,
                // then stored in fixed steps of four cells: a loop per
                // letter, or a test for a letter alone, mispredicts at
                // nearly every word between pieces of other scripts.
                const auto count = std::min(
                    static_cast<std::ptrdiff_t>(printableStretch(q, 0, static_cast<std::size_t>(end - q))), fit);
                BufferLine::putAsciiCellsAt(at, narrowTail, q, count);
                at += count * cellSize;
                q += count;
                target = at - cellSize;
                afterJoiner = false;
                streak = 0;
                continue;
            }
            char32_t s = 0;
            std::size_t length = 0;
            if (end - q >= 4) {
                length = decodeWellFormed(q, s);
            } else {
                // The end of the run: the same from a padded copy.
                std::uint8_t tail[4] = {};
                std::memcpy(tail, q, static_cast<std::size_t>(end - q));
                length = decodeWellFormed(tail, s);
            }
            if (length == 0) break;
            // Past U+10FFFF: no class, for the caller's careful way.
            const std::uint8_t pc = s < UnicodeUtil::printClassTableSize ? classes[s]
                                    : s <= 0x10FFFF                      ? UnicodeUtil::computePrintClass(s)
                                                                         : std::uint8_t{0};
            const int w = UnicodeUtil::widthOfClass(pc);
            // Width 1 or 2 sets the class's second bit.
            if ((pc & ownOrIndicator) == 2) {
                // After a joiner a scalar joins the cell if the two make one
                // cluster, and takes its own cells otherwise (wrapping first
                // when they do not fit). So does an indicator after a lone
                // one: the pair is a flag.
                if (afterJoiner || ((pc & UnicodeUtil::regionalIndicatorBit) != 0 && holdsIndicator(target))) {
                    const ClusterJoin::Kind kind = join(s);
                    if (kind != ClusterJoin::Kind::separate) {
                        q += length;
                        if (kind == ClusterJoin::Kind::joined) afterJoiner = false;
                        continue;
                    }
                    afterJoiner = false;
                }
                if (roomEnd - at <= w * cellSize) {
                    wrapNeeded_ = wraps_;
                    break;
                }
                q += length;
                writeOwnCell(at, s, w, narrow, wide, filler);
                target = at;
                at += w * cellSize;
                afterJoiner = false;
                // Text of one script (CJK, kana, Hangul, emoji) comes in long
                // runs of scalars of three or four bytes with cells of their
                // own: after a few in a row, the rest is read with one word
                // and one class test each, until anything else goes round
                // the general way. Mixed text seldom gets that far, and pays
                // only the count (reset by whatever else is written).
                if (++streak < longRun) continue;
                streak = 0;
                const auto from = static_cast<std::size_t>(q - p);
                const ScriptRun run =
                    writeScriptRun(p, from, n, ascii, own, cells, room_, column(at), narrow, wide, filler);
                if (run.i != from) {
                    q = p + run.i;
                    at = cells + static_cast<std::ptrdiff_t>(run.x) * cellSize;
                    target = at - static_cast<std::ptrdiff_t>(run.lastWidth) * cellSize;
                }
                continue;
            }
            streak = 0;
            if (w == 0 && s != textPresentation && s != emojiPresentation) {
                // Joined, or nothing: a scalar without width never takes a cell.
                q += length;
                if (target != nullptr && join(s) == ClusterJoin::Kind::joined) afterJoiner = s == zeroWidthJoiner;
                continue;
            }
            // Presentation selectors and narrow regional indicators: the
            // members carry the state.
            x_ = column(at);
            target_ = target != nullptr ? column(target) : -1;
            afterJoiner_ = afterJoiner;
            if (!place(s, pc)) break;
            at = cells + static_cast<std::ptrdiff_t>(x_) * cellSize;
            target = target_ >= 0 ? cells + static_cast<std::ptrdiff_t>(target_) * cellSize : nullptr;
            afterJoiner = afterJoiner_;
            q += length;
        }
        x_ = column(at);
        // The farthest cell written or joined, in one column.
        end_ = std::max(end_, column(std::max(at > start ? at : cells, joinedEnd)));
        target_ = target != nullptr ? column(target) : -1;
        afterJoiner_ = afterJoiner;
        return static_cast<std::size_t>(q - p);
    }

    // Hands the column back to the buffer before anything else prints.
    void close() {
        if (cells_ == nullptr) return;
        if (end_ > 0) line_->noteWritten(end_);
        t_.buffer_->setX(x_);
        if (x_ >= t_.cols_) t_.buffer_->clearWrapBelowCursor();
        cells_ = nullptr;
    }

    // The looks of new cells from the current attribute, after an SGR list
    // between two runs, the row open or not.
    void restyle() {
        narrow_ = CharData::make(0, t_.curAttr, 1);
        wide_ = CharData::make(0, t_.curAttr, 2);
    }

    // Whether run stopped at a character that fits only on the next row.
    bool wrapNeeded() const { return wrapNeeded_; }

private:
    // A scalar of width w (1 or 2) in its own cells at x: its code and look,
    // and the filler after a wide one.
    [[gnu::always_inline]] static void writeOwnCell(std::byte* cells, int x, std::uint32_t code, int w,
                                                    const Look& narrow, const Look& wide, const CharData& filler) {
        writeOwnCell(cells + static_cast<std::size_t>(x) * sizeof(CharData), code, w, narrow, wide, filler);
    }
    [[gnu::always_inline]] static void writeOwnCell(std::byte* to, std::uint32_t code, int w, const Look& narrow,
                                                    const Look& wide, const CharData& filler) {
        std::memcpy(to, &code, sizeof code);
        if (w == 1) {
            std::memcpy(to + lookOffset, narrow.data(), narrow.size());
        } else {
            std::memcpy(to + lookOffset, wide.data(), wide.size());
            std::memcpy(to + sizeof(CharData), &filler, sizeof filler);
        }
    }

    // Whether `cell` (null for none) holds a lone regional indicator.
    static bool holdsIndicator(const std::byte* cell) {
        if (cell == nullptr) return false;
        std::uint32_t code;
        std::memcpy(&code, cell, sizeof code);
        return UnicodeUtil::isRegionalIndicator(static_cast<char32_t>(code));
    }

    // Where writeScriptRun stopped: the input, the column after the last
    // cell written and that cell's width.
    struct ScriptRun {
        std::size_t i;
        int x, lastWidth;
    };

    // The rest of a run of one script from p[i] on (with x the column), while
    // the scalars are well-formed sequences of three or four bytes whose
    // class matches `own` (cells of their own), or printable ASCII when
    // `ascii`, and fit before `room`.
    // Out of line: mixed text seldom comes here, and inside run() this loop
    // costs the general steps registers. At a line of its own, as run().
    [[gnu::noinline, gnu::aligned(64)]] static ScriptRun writeScriptRun(const std::uint8_t* p, std::size_t i,
                                                                        std::size_t n, bool ascii, std::uint8_t own,
                                                                        std::byte* cells, int room, int x,
                                                                        const Look& narrow, const Look& wide,
                                                                        const CharData& filler) {
        const std::uint8_t* const classes = UnicodeUtil::printClassTable();
        int lastWidth = 0;
        while (n - i >= 4) {
            std::uint32_t word;
            std::memcpy(&word, p + i, sizeof word);
            word = le32toh(word);
            char32_t t;
            std::size_t len;
            if ((word & 0xC0C0F0u) == 0x8080E0u) {
                t = ((word & 0x0Fu) << 12) | ((word & 0x3F00u) >> 2) | ((word >> 16) & 0x3Fu);
                len = 3;
                // Overlong forms; surrogates are controls in the table.
                if (t < 0x800) break;
            } else if ((word & 0xC0C0C0F8u) == 0x808080F0u) {
                t = ((word & 0x07u) << 18) | ((word & 0x3F00u) << 4) | ((word >> 10) & 0xFC0u) | ((word >> 24) & 0x3Fu);
                len = 4;
                // Overlong forms, and the planes past the table.
                if (t - 0x10000 >= UnicodeUtil::printClassTableSize - 0x10000) break;
            } else if (ascii && isPrintableAscii(static_cast<std::uint8_t>(word))) {
                // Spaces and punctuation between the script's own.
                if (x + 1 >= room) break;
                writeOwnCell(cells, x, word & 0xFFu, 1, narrow, wide, filler);
                x += 1;
                lastWidth = 1;
                i += 1;
                continue;
            } else {
                break;
            }
            const std::uint8_t c = classes[t];
            if ((c & own) != 2) break;
            const int w = UnicodeUtil::widthOfClass(c);
            if (x + w >= room) break;
            writeOwnCell(cells, x, t, w, narrow, wide, filler);
            x += w;
            lastWidth = w;
            i += len;
        }
        return {i, x, lastWidth};
    }

    bool open() {
        Buffer& b = *t_.buffer_;
        const int x = b.x();
        BufferLine& line = b.lines()[b.yBase() + b.y()];
        const int limit = std::min(b.cols(), line.count());
        // The last column too when the row is whole and wraps.
        const bool wraps = b.wraparound && limit == t_.cols_;
        const int room = wraps ? limit + 1 : limit;
        if (x < 0 || x + 1 >= room) return false;
        line_ = &line;
        cells_ = line.cellsForWriting(x);
        x_ = x;
        limit_ = limit;
        room_ = room;
        wraps_ = wraps;
        end_ = 0;
        target_ = findTarget();
        afterJoiner_ = target_ >= 0 && t_.endsWithJoiner(cells_[target_].code());
        return true;
    }

    // Places what the loop leaves to the members: a presentation selector or
    // a regional indicator (of print class `cls`); false, with nothing
    // changed, when the caller must.
    bool place(char32_t s, std::uint8_t cls) {
        const int w = UnicodeUtil::widthOfClass(cls);
        if (w == 0) return (s == textPresentation || s == emojiPresentation) && joinSelector(s);
        if (w < 0 || (cls & notOwnCell_) != 0 || x_ + w >= limit_) return false;
        // After a joiner a scalar joins the cell if the two make one cluster;
        // a regional indicator also joins a lone one before it.
        bool joins = afterJoiner_;
        if ((cls & UnicodeUtil::regionalIndicatorBit) != 0 && !joins) {
            const int col = target_;
            joins = col >= 0 && UnicodeUtil::isRegionalIndicator(static_cast<char32_t>(cells_[col].code()));
        }
        if (!joins || !joinTarget(s)) placeOwn(s, w);
        return true;
    }

    // The cell a joining scalar attaches to, as combiningTarget finds it; -1
    // for none. Kept up to date from here on as cells are written.
    int findTarget() const {
        if (x_ == 0) return -1;
        int col = x_ - 1;
        while (col > 0 && cells_[col].width() == 0) --col;
        const CharData& cell = cells_[col];
        return cell.width() == 0 || cell.code() == 0 ? -1 : col;
    }

    void placeOwn(char32_t s, int w) {
        CharData* at = cells_ + x_;
        at[0] = w == 1 ? narrow_ : wide_;
        at[0].w0 = static_cast<std::uint32_t>(s);
        if (w == 2) at[1] = filler_;
        target_ = x_;
        x_ += w;
        end_ = std::max(end_, x_);
        afterJoiner_ = false;
    }

    // Joins `s` to the target cell when they make one cluster; false when
    // they do not (a scalar with width then takes its own cells).
    bool joinTarget(char32_t s) {
        const int col = target_;
        if (col < 0) return false;
        CharData& cell = cells_[col];
        const ClusterJoin join = t_.joinCluster(cell.code(), s);
        if (join.kind == ClusterJoin::Kind::separate) return false;
        if (join.kind == ClusterJoin::Kind::joined) {
            cell.w0 = static_cast<std::uint32_t>(join.code);
            end_ = std::max(end_, col + 1);
            afterJoiner_ = s == zeroWidthJoiner;
        }
        return true;
    }

    // A presentation selector joined to its base changes the cell's width:
    // the emoji one widens a narrow cell (its filler taking the next column),
    // the text one narrows a wide cell and steps back onto the old filler.
    bool joinSelector(char32_t s) {
        const int col = target_;
        if (col < 0) return true;
        CharData cell = cells_[col];
        const int an = cell.width();
        if (s == emojiPresentation && an != 2 && col + 1 >= limit_) return false;
        const ClusterJoin join = t_.joinCluster(cell.code(), s);
        if (join.kind != ClusterJoin::Kind::joined) return true;
        if (s == textPresentation) {
            cell.setValue(join.code, 1);
            // The cells up to here were written, the old filler included.
            end_ = std::max(end_, x_);
            if (an == 2 && x_ >= 1) x_ -= 1;
        } else if (an != 2) {
            cell.setValue(join.code, 2);
            cells_[col + 1] = CharData::make(0, cell.attribute(), 0);
            end_ = std::max(end_, col + 2);
            x_ += 1;
        } else {
            cell.setValue(join.code, an);
        }
        cells_[col] = cell;
        end_ = std::max(end_, col + 1);
        afterJoiner_ = false;
        return true;
    }

    Terminal& t_;
    BufferLine* line_ = nullptr;
    CharData* cells_ = nullptr;  // null while closed
    int x_ = 0;
    int limit_ = 0;
    int room_ = 0;  // limit_, or one more when the last column may be written
    bool wraps_ = false;
    bool wrapNeeded_ = false;
    int end_ = 0;      // one past the last cell written, 0 for none
    int target_ = -1;  // the column findTarget gives
    // Whether the target cell's text ends in U+200D.
    bool afterJoiner_ = false;
    // Classes of scalars with width that may join the cell before them
    // another way or change width under the options.
    std::uint8_t notOwnCell_ = UnicodeUtil::combineCandidateBit;
    CharData narrow_;
    CharData wide_;
    CharData filler_;
};

}  // namespace ansiloom
