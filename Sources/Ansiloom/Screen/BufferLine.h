#pragma once
// One row of a screen: a block of cells from the slab allocator plus the
// row's wrapped flag, DEC line size, images, a change counter and a
// process-wide render identity. Renderers key their row caches on
// (renderID, generation): every change below bumps generation, and a line
// recycled by the scrollback ring keeps its renderID.
//
// No lock: a line is used under the lock of its terminal's host.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Ansiloom/Screen/CharData.h"
#include "Ansiloom/Screen/KeyedForm.h"
#include "Ansiloom/Screen/ManagedAtomicU64.h"
#include "Ansiloom/BaseTypes.h"
#include "Ansiloom/Screen/TerminalImage.h"

namespace ansiloom {

// Hands out render identities 1, 2, 3, ... across all threads.
class RenderIDAllocator {
public:
    static std::uint64_t next();

private:
    static ManagedAtomicU64& counter();
};

class BufferLine {
public:
    enum class RenderLineMode : std::uint8_t { single = 0, doubleWidth = 1, doubledTop = 2, doubledDown = 3 };
    static KeyedForm encodeRenderMode(RenderLineMode mode);
    static Result<RenderLineMode> decodeRenderMode(const KeyedForm& form);

    using Images = std::vector<std::shared_ptr<TerminalImage>>;
    // Gives the text of a cell (for grapheme indices); UTF-8.
    using CharacterProvider = std::function<std::string(const CharData&)>;

    static constexpr int cellBytes = sizeof(CharData);

    explicit BufferLine(int cols, std::optional<CharData> fillData = std::nullopt, bool isWrapped = false);
    // The same line in the cell block of `donor`, a line leaving the ring,
    // when that block holds `cols` cells (the donor keeps no cells); reflow
    // moves a full scrollback through another width without new blocks.
    BufferLine(int cols, const CharData& fillData, bool isWrapped, BufferLine& donor);
    // A copy of the other line's cells and state under a new render identity.
    BufferLine(const BufferLine& other);
    BufferLine& operator=(const BufferLine&) = delete;
    ~BufferLine();

    int count() const { return dataSize_; }
    int capacity() const { return capacity_; }
    std::span<const CharData> cells() const {
        settle();
        return {data_, static_cast<std::size_t>(dataSize_)};
    }

    // A column past the end reads the last cell; a line without cells (or a
    // negative column) reads CharData::Null.
    CharData operator[](int col) const {
        if (col >= 0 && col < dataSize_) return col < usedCols_ || col >= staleEnd_ ? data_[col] : fillCharacter_;
        return cellOutside(col);
    }
    // Past the end writes the last cell (logged); a line without cells or a
    // negative column ignores the write (logged).
    void set(int col, const CharData& cell) {
        if (col >= 0 && col < dataSize_) {
            settle();
            data_[col] = cell;
            if (usedCols_ <= col) usedCols_ = col + 1;
            bump();
            return;
        }
        setOutside(col, cell);
    }
    // Printing's own-cell path writes cells [from, end) in place, end within
    // count(), then reports them once; it reads only cells before `from` and
    // those it wrote.
    // Past the written extent only the cells up to `from` are blanked: those
    // written from there on cover the stale ones, and the rest stay stale.
    CharData* cellsForWriting(int from) {
        if (from > usedCols_ && staleEnd_ > usedCols_) [[unlikely]]
            blankStaleBefore(from);
        return data_;
    }
    void noteWritten(int end) { noteWritten(end, 1); }
    // The same for `writes` writes at once, ending at `end` at the farthest:
    // the generation moves as far as it would have one write at a time.
    void noteWritten(int end, std::uint64_t writes) {
        if (usedCols_ < end) usedCols_ = end;
        bump(writes);
    }
    // A write whose cells noteWritten(end, 0) reports later: counted on the
    // line as it comes, so that a caller writing many holds no count.
    void countWrite() { bump(); }
    // Reads the cell, lets `change` edit it and writes it back through set().
    template <typename F>
    void update(int col, F&& change) {
        CharData c = (*this)[col];
        change(c);
        set(col, c);
    }

    std::vector<CharData> getData() const;
    int getWidth(int index) const { return (*this)[index].width(); }

    std::uint64_t generation() const { return generation_; }
    std::uint64_t renderID() const { return renderID_; }
    const CharData& fillCharacter() const { return fillCharacter_; }
    int usedCols() const { return usedCols_; }

    bool isWrapped() const { return isWrapped_; }
    void setIsWrapped(bool wrapped);
    RenderLineMode renderMode() const { return renderMode_; }
    void setRenderMode(RenderLineMode mode);
    const std::optional<Images>& images() const { return images_; }
    bool hasImages() const { return images_.has_value(); }
    void setImages(std::optional<Images> images);
    void attach(std::shared_ptr<TerminalImage> image);

    // Every cell as text, a space for codes that are not scalars.
    std::string debugDescription() const;

    // Editing. Ranges outside the line are clamped to it.
    void fill(const CharData& cell);
    void fill(const CharData& cell, int atCol, int len);
    void replaceCells(int start, int end, const CharData& fillData);
    // replaceCells for an erase: the same cells, but those the line knows
    // to hold `blank` already (to its end in its own fill cell, from
    // usedCols on) are not written again, and usedCols falls to `start`
    // there. The written cells it erases are left as a reset leaves them:
    // they read as blank, and the text that progress lines and frames write
    // after erasing the whole row covers most of them. Inline: tools erase
    // after nearly every colour change, mostly cells already blank.
    void blankCells(int start, int end, const CharData& blank) {
        if (end < dataSize_ || blank != fillCharacter_) {
            replaceCells(start, end, blank);
            return;
        }
        const int from = std::max(start, 0);
        const int written = std::min(usedCols_, dataSize_);
        if (from < written) {
            staleEnd_ = std::max(staleEnd_, written);
            usedCols_ = from;
        }
        bump();
    }
    void insertCells(int pos, int n, int rightMargin, const CharData& fillData);
    void deleteCells(int pos, int n, int rightMargin, const CharData& fillData);
    void copyFrom(const BufferLine& source, int srcCol, int dstCol, int len);
    void copyFrom(const BufferLine& line);
    void resize(int cols, const CharData& fillData);
    // resize() that keeps the block when it holds `cols` cells, so a line
    // narrowed by reflow is widened again without a new block.
    void resizeKeepingBlock(int cols, const CharData& fillData);
    // Printable ASCII only: bytes become codes without inspection.
    void fillAsciiRun(int at, const Attribute& attribute, std::span<const std::uint8_t> bytes);

    // What every cell printed in `attribute` holds after its code (width 1,
    // no protection, no payload), in one register: coloured output builds it
    // once per look rather than once per word.
    using CellTail = std::uint32_t __attribute__((vector_size(16)));
    static CellTail cellTail(const Attribute& attribute) {
        const CharData look = CharData::make(0, attribute, 1);
        return CellTail{look.w1, look.w2, look.w3, look.w4};
    }
    // fillAsciiRun's cells without its checks, nor the report: the printable
    // ASCII bytes from[0, n) as cells [at, at + n), 0 <= at, 1 <= n and
    // at + n <= count(). The caller reports them with noteWritten.
    void putAsciiCells(int at, CellTail tail, const std::uint8_t* from, long long n) {
        putAsciiCellsAt<false>(reinterpret_cast<std::byte*>(data_ + at), tail, from, n);
    }
    // The same for a word of 1 to 15 letters, as full-screen redraws colour
    // one at a time: those of up to eight take two steps of four cells
    // rather than four (such words are mostly that short, so the test is
    // seldom mispredicted there).
    void putWordCells(int at, CellTail tail, const std::uint8_t* from, long long n) {
        putShortAsciiCells<true>(reinterpret_cast<std::byte*>(data_ + at), tail, from, n);
    }
#if defined(__SSE2__)
    // putWordCells for a caller that made sure of SSE4.1: each cell's code
    // blended into its lane of the tail turned, from one widening load, in
    // place of masks and ors.
    void putWordCellsBlending(int at, CellTail tail, const std::uint8_t* from, long long n) {
        putShortAsciiCellsBlending(reinterpret_cast<std::byte*>(data_ + at), tail, from, n);
    }
#endif
    // putAsciiCells at a cell of a block the caller holds open for writing
    // (cellsForWriting), for 1 <= n; short runs as putShortAsciiCells.
    template <bool fewerSteps = true>
    [[gnu::always_inline]] static void putAsciiCellsAt(std::byte* to, CellTail tail, const std::uint8_t* from,
                                                       long long n) {
        if (n >= 16) {
            putLongAsciiCells(to, from, n, tail);
            return;
        }
        putShortAsciiCells<fewerSteps>(to, tail, from, n);
    }
    void resetForReuse(const Attribute& attribute, bool isWrapped);
    // resetForReuse that leaves the old cells where they are, up to the
    // written extent, when the blank stays the same: they read as blank and
    // are cleared only when something other than a run written at the
    // extent meets them (settle). Clearing a line long out of the cache
    // costs a line feed more than the text written over it after.
    // Inline: the fast line feed makes one for every line.
    void resetLeavingStale(const Attribute& attribute, bool isWrapped) {
        if (blankDiffers(CharData::make(0, attribute, 1))) [[unlikely]] {
            resetForReuse(attribute, isWrapped);
            return;
        }
        staleEnd_ = std::min(std::max(usedCols_, staleEnd_), dataSize_);
        markReset(isWrapped);
    }
    // Clears the cells a reset left, before anything reads or writes the
    // block other than at the written extent.
    void settle() const {
        if (staleEnd_ > usedCols_) [[unlikely]]
            clearStale();
    }
    // settle for a write at col: one at the written extent or before it
    // leaves the cells after it as they are.
    void settleBefore(long long col) const {
        if (col > usedCols_) settle();
    }
    // Whether fills and long runs store 32 bytes at a time (where the
    // processor can). Tests turn it off to check the 16-byte forms as well;
    // turning it on where the processor cannot leaves it off.
    static bool wideStores();
    static void setWideStores(bool on);

    // Queries.
    int getTrimmedLength() const;
    bool hasContent(int index) const;
    bool hasAnyContent() const;
    std::string translateToString(bool trimRight = false, int startCol = 0, int endCol = -1,
                                  bool skipNullCellsFollowingWide = false,
                                  const CharacterProvider& characterProvider = {}) const;

private:
    CharData cellOutside(int col) const;
    void setOutside(int col, const CharData& cell);
    void replaceBlock(int cells);
    void bump(std::uint64_t n = 1) { generation_ += n; }  // wraps by design
    void raiseUsedCols(long long upTo);
    // Cells [from, to) become `cell`, from < to within the block.
    void fillRun(int from, int to, const CharData& cell);
    void clearStale() const;
    void blankStaleBefore(int to);
    void dropImages();
    // Whether a reset to `blank` needs the whole block: one compare of all
    // five words, not one branch each.
    bool blankDiffers(const CharData& blank) const {
        return ((fillCharacter_.w0 ^ blank.w0) | (fillCharacter_.w1 ^ blank.w1) | (fillCharacter_.w2 ^ blank.w2) |
                (fillCharacter_.w3 ^ blank.w3) | (fillCharacter_.w4 ^ blank.w4)) != 0;
    }
    // What a reset leaves besides the cells and the blank: no text, no images.
    void markReset(bool isWrapped) {
        usedCols_ = 0;
        // Out of line: lines seldom hold images, and the release of a list
        // inline would have every reset save registers for it.
        if (images_.has_value()) [[unlikely]]
            dropImages();
        // As setImages and setIsWrapped would count it.
        bump(2 + std::uint64_t{isWrapped_ != isWrapped});
        isWrapped_ = isWrapped;
        if (renderMode_ != RenderLineMode::single) setRenderMode(RenderLineMode::single);
    }
    // Four cells from their first 16 bytes each and the tail after the last.
    [[gnu::always_inline]] static void putFourCells(std::byte* cell, CellTail v0, CellTail v1, CellTail v2, CellTail v3,
                                                    CellTail tail) {
        std::memcpy(cell, &v0, sizeof v0);
        std::memcpy(cell + 16, &v1, sizeof v1);
        std::memcpy(cell + 32, &v2, sizeof v2);
        std::memcpy(cell + 48, &v3, sizeof v3);
        std::memcpy(cell + 64, &tail, sizeof tail);
    }
    // Runs of 16 and more, out of line: short runs save no registers for it.
    // putAsciiCells for 1 <= n < 16 at `to`; with `fewerSteps`, the four-cell
    // steps past the first two only for runs longer than eight.
    template <bool fewerSteps>
    static void putShortAsciiCells(std::byte* to, CellTail tail, const std::uint8_t* from, long long n) {
        static_assert(sizeof(CharData) == sizeof(std::uint32_t) + sizeof(CellTail));
        static_assert(std::endian::native == std::endian::little, "codes are spread into lanes byte by byte");
        if (n < 4) {
            // Each cell is its code and the tail: two stores.
            for (long long i = 0; i < n; ++i) {
                std::byte* cell = to + i * static_cast<long long>(sizeof(CharData));
                const std::uint32_t code = from[i];
                std::memcpy(cell, &code, sizeof code);
                std::memcpy(cell + sizeof code, &tail, sizeof tail);
            }
            return;
        }
        // Four steps of four cells from 0, 4, 8 and n - 4, each held to
        // n - 4 (writing some cells twice, the same way): no loop whose end
        // coloured words of random lengths would mispredict. Four cells are
        // 80 bytes: five 16-byte stores of the tail turned, each with one
        // cell's code put in its lane, in place of eight stores (stores
        // bound these runs, not instructions).
        using Bytes = std::uint8_t __attribute__((vector_size(16)));
        using Halves = std::uint16_t __attribute__((vector_size(16)));
        const CellTail m0 = {~0u, 0, 0, 0}, m1 = {0, ~0u, 0, 0}, m2 = {0, 0, ~0u, 0}, m3 = {0, 0, 0, ~0u};
        const CellTail p0 = __builtin_shufflevector(tail, tail, 3, 0, 1, 2) & ~m0;
        const CellTail p1 = __builtin_shufflevector(tail, tail, 3, 3, 0, 1) & ~m1;
        const CellTail p2 = __builtin_shufflevector(tail, tail, 2, 3, 3, 0) & ~m2;
        const CellTail p3 = __builtin_shufflevector(tail, tail, 1, 2, 3, 3) & ~m3;
        auto wideFour = [&](long long i) {
            std::uint32_t packed;
            std::memcpy(&packed, from + i, sizeof packed);
            const auto raw = reinterpret_cast<Bytes>(CellTail{packed, 0, 0, 0});
            const auto halves = reinterpret_cast<Halves>(
                __builtin_shufflevector(raw, Bytes{}, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
            const auto codes =
                reinterpret_cast<CellTail>(__builtin_shufflevector(halves, Halves{}, 0, 8, 1, 9, 2, 10, 3, 11));
            const CellTail v0 = p0 | (codes & m0), v1 = p1 | (codes & m1), v2 = p2 | (codes & m2),
                           v3 = p3 | (codes & m3);
            putFourCells(to + i * static_cast<long long>(sizeof(CharData)), v0, v1, v2, v3, tail);
        };
        if constexpr (fewerSteps) {
            wideFour(0);
            wideFour(n - 4);
            if (n > 8) {
                wideFour(4);
                wideFour(std::min<long long>(8, n - 4));
            }
        } else {
            wideFour(0);
            wideFour(std::min<long long>(4, n - 4));
            wideFour(std::min<long long>(8, n - 4));
            wideFour(n - 4);
        }
    }
#if defined(__SSE2__)
    // putShortAsciiCells<true> with SSE4.1's widening load and blends,
    // written out (the build targets baseline x86-64).
    static void putShortAsciiCellsBlending(std::byte* to, CellTail tail, const std::uint8_t* from, long long n) {
        if (n < 4) {
            putShortAsciiCells<true>(to, tail, from, n);
            return;
        }
        // Lane k of the k-th pattern takes the code.
        const CellTail p0 = __builtin_shufflevector(tail, tail, 3, 0, 1, 2);
        const CellTail p1 = __builtin_shufflevector(tail, tail, 3, 3, 0, 1);
        const CellTail p2 = __builtin_shufflevector(tail, tail, 2, 3, 3, 0);
        const CellTail p3 = __builtin_shufflevector(tail, tail, 1, 2, 3, 3);
        auto wideFour = [&](long long i) {
            CellTail codes;
            asm("pmovzxbd %1, %0" : "=x"(codes) : "m"(*reinterpret_cast<const std::uint8_t(*)[4]>(from + i)));
            CellTail v0 = p0, v1 = p1, v2 = p2, v3 = p3;
            asm("pblendw $0x03, %1, %0" : "+x"(v0) : "x"(codes));
            asm("pblendw $0x0C, %1, %0" : "+x"(v1) : "x"(codes));
            asm("pblendw $0x30, %1, %0" : "+x"(v2) : "x"(codes));
            asm("pblendw $0xC0, %1, %0" : "+x"(v3) : "x"(codes));
            putFourCells(to + i * static_cast<long long>(sizeof(CharData)), v0, v1, v2, v3, tail);
        };
        wideFour(0);
        wideFour(n - 4);
        if (n > 8) {
            wideFour(4);
            wideFour(std::min<long long>(8, n - 4));
        }
    }
#endif
    static void putLongAsciiCells(std::byte* to, const std::uint8_t* from, long long n, CellTail tail);

    bool isWrapped_ = false;
    RenderLineMode renderMode_ = RenderLineMode::single;
    CharData* data_ = nullptr;
    int capacity_ = 0;
    int dataSize_ = 0;
    CharData fillCharacter_;
    int usedCols_ = 0;
    // Cells from usedCols_ up to here may still hold what the line held
    // before resetLeavingStale (they read as fillCharacter_); past it every
    // cell is the fill cell. Cleared from const reads too: a line is used
    // under its host's lock.
    mutable int staleEnd_ = 0;
    std::optional<Images> images_;
    std::uint64_t generation_ = 0;
    std::uint64_t renderID_ = 0;
};

using BufferLinePtr = std::shared_ptr<BufferLine>;

}  // namespace ansiloom
