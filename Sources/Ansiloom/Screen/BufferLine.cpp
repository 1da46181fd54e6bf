#include "Ansiloom/Screen/BufferLine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Ansiloom/Screen/CellSlab.h"
#include "Ansiloom/BaseTypes.h"

namespace ansiloom {

namespace {

constexpr std::array<const char*, 4> renderModeNames = {"single", "doubleWidth", "doubledTop", "doubledDown"};

CharData* allocateCells(int cells) {
    auto n = static_cast<std::size_t>(std::max(cells, 1));
    return static_cast<CharData*>(SlabAllocator::shared().allocate(n * sizeof(CharData)));
}

int clampInt(long long v, long long lo, long long hi) { return static_cast<int>(std::clamp(v, lo, hi)); }

// std::fill of the 20-byte cells goes one cell at a time. Four cells are 80
// bytes: five 16-byte stores, of five patterns built in registers (read back
// from a cell on the stack, wider than it was written, they would wait on
// store forwarding). Lines are filled on every recycle, so this is on the
// path of all output.
void fillCellsNarrow(CharData* to, std::size_t n, const CharData& cell) {
    using Words = std::uint32_t __attribute__((vector_size(16)));
    const std::uint32_t a = cell.w0, b = cell.w1, c = cell.w2, d = cell.w3, e = cell.w4;
    const Words p0 = {a, b, c, d}, p1 = {e, a, b, c}, p2 = {d, e, a, b}, p3 = {c, d, e, a}, p4 = {b, c, d, e};
    static_assert(5 * sizeof(Words) == 4 * sizeof(CharData));
    // Stored one by one: copied as an array, the patterns went through the
    // stack and were loaded again for every four cells.
    auto four = [&](std::byte* at) {
        std::memcpy(at, &p0, sizeof p0);
        std::memcpy(at + 16, &p1, sizeof p1);
        std::memcpy(at + 32, &p2, sizeof p2);
        std::memcpy(at + 48, &p3, sizeof p3);
        std::memcpy(at + 64, &p4, sizeof p4);
    };
    auto* bytes = reinterpret_cast<std::byte*>(to);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8, bytes += 8 * sizeof(CharData)) {
        four(bytes);
        four(bytes + 4 * sizeof(CharData));
    }
    if (i + 4 <= n) {
        four(bytes);
        i += 4;
    }
    if (i == n) return;
    if (n >= 4) {
        // The last four cells, some written twice the same way: no loop of
        // single cells whose end the length would mispredict.
        four(reinterpret_cast<std::byte*>(to + n - 4));
        return;
    }
    for (; i < n; ++i) to[i] = cell;
}

#if defined(__x86_64__)
// The build targets baseline x86-64; processors with AVX2 store 32 bytes at
// once. Asked once, before main; until then (and without AVX2) the 16-byte
// forms run.
const bool hasWideStores = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
bool useWideStores = hasWideStores;

// Eight cells are 160 bytes: five 32-byte stores, of five patterns of the
// cell's words in turn.
[[gnu::target("avx2")]] void fillCellsWide(CharData* to, std::size_t n, const CharData& cell) {
    const auto a = static_cast<int>(cell.w0), b = static_cast<int>(cell.w1), c = static_cast<int>(cell.w2),
               d = static_cast<int>(cell.w3), e = static_cast<int>(cell.w4);
    // _mm256_setr: lanes from the lowest address.
    const __m256i p0 = _mm256_setr_epi32(a, b, c, d, e, a, b, c), p1 = _mm256_setr_epi32(d, e, a, b, c, d, e, a),
                  p2 = _mm256_setr_epi32(b, c, d, e, a, b, c, d), p3 = _mm256_setr_epi32(e, a, b, c, d, e, a, b),
                  p4 = _mm256_setr_epi32(c, d, e, a, b, c, d, e);
    static_assert(5 * sizeof(__m256i) == 8 * sizeof(CharData));
    auto eight = [&](CharData * at) __attribute__((target("avx2"))) {
        auto* v = reinterpret_cast<__m256i_u*>(at);
        _mm256_storeu_si256(v, p0);
        _mm256_storeu_si256(v + 1, p1);
        _mm256_storeu_si256(v + 2, p2);
        _mm256_storeu_si256(v + 3, p3);
        _mm256_storeu_si256(v + 4, p4);
    };
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) eight(to + i);
    // The last eight cells, some written twice the same way.
    if (i < n) eight(to + n - 8);
}
#endif

void fillCells(CharData* to, std::size_t n, const CharData& cell) {
#if defined(__x86_64__)
    if (useWideStores && n >= 8) {
        fillCellsWide(to, n, cell);
        return;
    }
#endif
    fillCellsNarrow(to, n, cell);
}

// The look words w1-w4 of a cell, in one register.
using LookWords = std::uint32_t __attribute__((vector_size(16)));

// Cells for the bytes of a long printable ASCII run (16 or more), with the
// look words `p4`. Four cells are 80 bytes: five 16-byte stores of the look
// words in turn, each with one cell's code put in its lane, in place of
// eight stores (shorter runs take fixed steps of four,
// BufferLine::putAsciiCells).
// Out of line (BufferLine::putLongAsciiCells), so that short runs do not
// pay for saving the registers it uses.
void fillLongAsciiRun(std::byte* to, const std::uint8_t* from, long long n, LookWords p4) {
    static_assert(std::endian::native == std::endian::little, "codes are spread into lanes byte by byte");
    using Words = LookWords;
    using Halves = std::uint16_t __attribute__((vector_size(16)));
    using Bytes = std::uint8_t __attribute__((vector_size(16)));
    using Pairs = std::uint64_t __attribute__((vector_size(16)));
    static_assert(5 * sizeof(Words) == 4 * sizeof(CharData));
    // The turned looks by shuffles of one register.
    const Words m0 = {~0u, 0, 0, 0}, m1 = {0, ~0u, 0, 0}, m2 = {0, 0, ~0u, 0}, m3 = {0, 0, 0, ~0u};
    const Words p0 = __builtin_shufflevector(p4, p4, 3, 0, 1, 2) & ~m0;
    const Words p1 = __builtin_shufflevector(p4, p4, 3, 3, 0, 1) & ~m1;
    const Words p2 = __builtin_shufflevector(p4, p4, 2, 3, 3, 0) & ~m2;
    const Words p3 = __builtin_shufflevector(p4, p4, 1, 2, 3, 3) & ~m3;
    auto four = [&](std::byte* cell, Words codes) {
        const Words v0 = p0 | (codes & m0), v1 = p1 | (codes & m1), v2 = p2 | (codes & m2), v3 = p3 | (codes & m3);
        std::memcpy(cell, &v0, sizeof v0);
        std::memcpy(cell + 16, &v1, sizeof v1);
        std::memcpy(cell + 32, &v2, sizeof v2);
        std::memcpy(cell + 48, &v3, sizeof v3);
        std::memcpy(cell + 64, &p4, sizeof p4);
    };
    // Eight codes a step, a lane each: their bytes interleaved with zeros
    // twice (a copy through memory would stall the stores after it).
    auto eight = [&](long long i) {
        std::byte* cell = to + i * static_cast<long long>(sizeof(CharData));
        std::uint64_t packed;
        std::memcpy(&packed, from + i, sizeof packed);
        const auto raw = reinterpret_cast<Bytes>(Pairs{packed, 0});
        const auto halves = reinterpret_cast<Halves>(
            __builtin_shufflevector(raw, Bytes{}, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
        four(cell, reinterpret_cast<Words>(__builtin_shufflevector(halves, Halves{}, 0, 8, 1, 9, 2, 10, 3, 11)));
        four(cell + 4 * sizeof(CharData),
             reinterpret_cast<Words>(__builtin_shufflevector(halves, Halves{}, 4, 12, 5, 13, 6, 14, 7, 15)));
    };
    for (long long i = 0; i + 8 < n; i += 8) eight(i);
    // The last eight cells, some written twice the same way: no loop of
    // single cells whose end the run's length would mispredict.
    eight(n - 8);
}

#if defined(__x86_64__)
// fillLongAsciiRun with 32-byte stores: eight cells are five stores of the
// look words in turn, each with its cells' codes blended into their lanes.
[[gnu::target("avx2")]] void fillLongAsciiRunWide(std::byte* to, const std::uint8_t* from, long long n,
                                                  LookWords tail) {
    // Lanes 0-3 the look words, 4 zero; a lane of a store takes the word of
    // its cell's field (code lanes are blended over).
    const __m256i look = _mm256_zextsi128_si256(reinterpret_cast<__m128i>(tail));
    const __m256i p0 = _mm256_permutevar8x32_epi32(look, _mm256_setr_epi32(4, 0, 1, 2, 3, 4, 0, 1));
    const __m256i p1 = _mm256_permutevar8x32_epi32(look, _mm256_setr_epi32(2, 3, 4, 0, 1, 2, 3, 4));
    const __m256i p2 = _mm256_permutevar8x32_epi32(look, _mm256_setr_epi32(0, 1, 2, 3, 4, 0, 1, 2));
    const __m256i p3 = _mm256_permutevar8x32_epi32(look, _mm256_setr_epi32(3, 4, 0, 1, 2, 3, 4, 0));
    const __m256i p4 = _mm256_permutevar8x32_epi32(look, _mm256_setr_epi32(1, 2, 3, 4, 0, 1, 2, 3));
    // Which cell's code each store's code lanes take.
    const __m256i c0 = _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 0, 0), c1 = _mm256_setr_epi32(0, 0, 2, 0, 0, 0, 0, 3),
                  c2 = _mm256_setr_epi32(0, 0, 0, 0, 4, 0, 0, 0), c3 = _mm256_setr_epi32(0, 5, 0, 0, 0, 0, 6, 0),
                  c4 = _mm256_setr_epi32(0, 0, 0, 7, 0, 0, 0, 0);
    static_assert(5 * sizeof(__m256i) == 8 * sizeof(CharData));
    auto eight = [&](long long i) __attribute__((target("avx2"))) {
        auto* v = reinterpret_cast<__m256i_u*>(to + i * static_cast<long long>(sizeof(CharData)));
        const __m256i codes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i_u*>(from + i)));
        _mm256_storeu_si256(v, _mm256_blend_epi32(p0, _mm256_permutevar8x32_epi32(codes, c0), 0x21));
        _mm256_storeu_si256(v + 1, _mm256_blend_epi32(p1, _mm256_permutevar8x32_epi32(codes, c1), 0x84));
        _mm256_storeu_si256(v + 2, _mm256_blend_epi32(p2, _mm256_permutevar8x32_epi32(codes, c2), 0x10));
        _mm256_storeu_si256(v + 3, _mm256_blend_epi32(p3, _mm256_permutevar8x32_epi32(codes, c3), 0x42));
        _mm256_storeu_si256(v + 4, _mm256_blend_epi32(p4, _mm256_permutevar8x32_epi32(codes, c4), 0x08));
    };
    for (long long i = 0; i + 8 < n; i += 8) eight(i);
    eight(n - 8);
}
#endif

bool hasLookBeyondPlain(const CharData& c) {
    Attribute a = c.attribute();
    return a != Attribute{256, 256, 0};
}

}  // namespace

ManagedAtomicU64& RenderIDAllocator::counter() {
    static ManagedAtomicU64 c;
    return c;
}

std::uint64_t RenderIDAllocator::next() {
    std::uint64_t v = counter().fetchAdd(1);
    if (v == std::numeric_limits<std::uint64_t>::max()) {
        // Render caches rely on identities never repeating.
        std::fprintf(stderr, "RenderIDAllocator: identities exhausted\n");
        std::abort();
    }
    return v + 1;
}

KeyedForm BufferLine::encodeRenderMode(RenderLineMode mode) {
    return {{renderModeNames[static_cast<std::size_t>(mode)], {}}};
}

Result<BufferLine::RenderLineMode> BufferLine::decodeRenderMode(const KeyedForm& form) {
    if (form.size() == 1) {
        for (std::size_t i = 0; i < renderModeNames.size(); ++i)
            if (form.begin()->first == renderModeNames[i]) return static_cast<RenderLineMode>(i);
    }
    return Error{static_cast<int>(KeyedDecodeError::typeMismatch), std::string(keyedCaseCountMessage)};
}

BufferLine::BufferLine(int cols, std::optional<CharData> fillData, bool isWrapped)
    : isWrapped_(isWrapped),
      fillCharacter_(fillData.value_or(CharData::Null)),
      renderID_(RenderIDAllocator::next()) {
    cols = std::max(cols, 0);
    data_ = allocateCells(cols);
    capacity_ = dataSize_ = cols;
    fillCells(data_, static_cast<std::size_t>(cols), fillCharacter_);
}

BufferLine::BufferLine(int cols, const CharData& fillData, bool isWrapped, BufferLine& donor)
    : isWrapped_(isWrapped), fillCharacter_(fillData), renderID_(RenderIDAllocator::next()) {
    cols = std::max(cols, 0);
    if (cols > 0 && donor.capacity_ >= cols) {
        data_ = std::exchange(donor.data_, nullptr);
        capacity_ = std::exchange(donor.capacity_, 0);
        donor.dataSize_ = 0;
        donor.usedCols_ = 0;
        donor.staleEnd_ = 0;
        donor.bump();
    } else {
        data_ = allocateCells(cols);
        capacity_ = cols;
    }
    dataSize_ = cols;
    fillCells(data_, static_cast<std::size_t>(cols), fillCharacter_);
}

BufferLine::BufferLine(const BufferLine& other)
    : isWrapped_(other.isWrapped_),
      renderMode_(other.renderMode_),
      fillCharacter_(other.fillCharacter_),
      usedCols_(other.usedCols_),
      images_(other.images_),
      renderID_(RenderIDAllocator::next()) {
    other.settle();
    data_ = allocateCells(other.dataSize_);
    capacity_ = dataSize_ = other.dataSize_;
    std::copy_n(other.data_, dataSize_, data_);
}

BufferLine::~BufferLine() { SlabAllocator::shared().deallocate(data_); }

void BufferLine::replaceBlock(int cells) {
    CharData* fresh = allocateCells(cells);
    SlabAllocator::shared().deallocate(data_);
    data_ = fresh;
    capacity_ = std::max(cells, 0);
}

void BufferLine::raiseUsedCols(long long upTo) {
    usedCols_ = std::max(usedCols_, clampInt(upTo, 0, dataSize_));
}

CharData BufferLine::cellOutside(int col) const {
    if (dataSize_ == 0 || col < 0) return CharData::Null;
    return (*this)[dataSize_ - 1];
}

void BufferLine::setOutside(int col, const CharData& cell) {
    TARNWICK_LOG(
        LogCategory::buffer,
        "BufferLine: You passed an index out of range, adjusting to prevent crash, but you should debug");
    if (dataSize_ == 0 || col < 0) return;
    settle();
    data_[dataSize_ - 1] = cell;
    usedCols_ = dataSize_;
    bump();
}

std::vector<CharData> BufferLine::getData() const {
    settle();
    return {data_, data_ + dataSize_};
}

void BufferLine::setIsWrapped(bool wrapped) {
    isWrapped_ = wrapped;
    bump();
}

void BufferLine::setRenderMode(RenderLineMode mode) {
    renderMode_ = mode;
    bump();
}

void BufferLine::setImages(std::optional<Images> images) {
    images_ = std::move(images);
    bump();
}

void BufferLine::attach(std::shared_ptr<TerminalImage> image) {
    Images list = images_.value_or(Images{});
    list.push_back(std::move(image));
    setImages(std::move(list));
}

std::string BufferLine::debugDescription() const {
    settle();
    std::string s;
    for (int i = 0; i < dataSize_; ++i)
        appendUtf8(s, isUnicodeScalar(data_[i].code()) ? data_[i].code() : U' ');
    return s;
}

void BufferLine::fill(const CharData& cell) {
    fillCells(data_, static_cast<std::size_t>(capacity_), cell);
    fillCharacter_ = cell;
    usedCols_ = 0;
    staleEnd_ = 0;
    bump();
}

void BufferLine::fill(const CharData& cell, int atCol, int len) {
    settle();
    long long from = std::max(atCol, 0);
    long long to = std::min<long long>(static_cast<long long>(atCol) + len, dataSize_);
    if (from < to) fillCells(data_ + from, static_cast<std::size_t>(to - from), cell);
    raiseUsedCols(static_cast<long long>(atCol) + len);
    bump();
}

void BufferLine::replaceCells(int start, int end, const CharData& fillData) {
    settle();
    int from = std::max(start, 0);
    int to = std::min(end, dataSize_);
    if (from < to) fillCells(data_ + from, static_cast<std::size_t>(to - from), fillData);
    if (start <= 0 && end >= dataSize_) {
        fillCharacter_ = fillData;
        usedCols_ = 0;
    } else {
        usedCols_ = std::max(usedCols_, std::max(from, to));
    }
    bump();
}

void BufferLine::fillRun(int from, int to, const CharData& cell) {
    fillCells(data_ + from, static_cast<std::size_t>(to - from), cell);
}

void BufferLine::blankStaleBefore(int to) {
    // Stale cells that hold the blank read the same: the extent stays.
    const int from = std::min(usedCols_, dataSize_);
    if (to >= std::min((staleEnd_ + 7) & ~7, dataSize_)) {
        clearStale();
        return;
    }
    fillCells(data_ + from, static_cast<std::size_t>(to - from), fillCharacter_);
}

void BufferLine::clearStale() const {
    const int from = std::min(usedCols_, dataSize_);
    // Rounded up as a reset rounds: the cells after staleEnd_ hold the fill
    // cell already.
    const int to = std::min((staleEnd_ + 7) & ~7, dataSize_);
    if (from < to) fillCells(data_ + from, static_cast<std::size_t>(to - from), fillCharacter_);
    staleEnd_ = 0;
}

void BufferLine::insertCells(int pos, int n, int rightMargin, const CharData& fillData) {
    settle();
    int end = std::min(rightMargin, dataSize_ - 1) + 1;
    if (end > 0 && n > 0) {
        int p = std::clamp(pos, 0, end - 1) % end;
        if (n < end - p) {
            std::copy_backward(data_ + p, data_ + end - n, data_ + end);
            fillCells(data_ + p, static_cast<std::size_t>(n), fillData);
        } else {
            fillCells(data_ + p, static_cast<std::size_t>(end - p), fillData);
        }
    }
    usedCols_ = dataSize_;
    bump();
}

void BufferLine::deleteCells(int pos, int n, int rightMargin, const CharData& fillData) {
    settle();
    int end = std::min(rightMargin, dataSize_ - 1) + 1;
    if (end > 0 && n > 0) {
        int p = std::clamp(pos, 0, end - 1);
        if (n < end - p) {
            std::copy(data_ + p + n, data_ + end, data_ + p);
            fillCells(data_ + end - n, static_cast<std::size_t>(n), fillData);
        } else {
            fillCells(data_ + p, static_cast<std::size_t>(end - p), fillData);
        }
    }
    usedCols_ = dataSize_;
    bump();
}

void BufferLine::copyFrom(const BufferLine& source, int srcCol, int dstCol, int len) {
    source.settle();
    settle();
    long long n = len;
    if (srcCol < 0) {
        n += srcCol;
        dstCol -= srcCol;
        srcCol = 0;
    }
    if (dstCol < 0) {
        n += dstCol;
        srcCol -= dstCol;
        dstCol = 0;
    }
    n = std::min<long long>(
        {n, static_cast<long long>(source.dataSize_) - srcCol, static_cast<long long>(dataSize_) - dstCol});
    if (n > 0) {
        // memmove semantics cover the overlapping move within one line.
        std::memmove(static_cast<void*>(data_ + dstCol), source.data_ + srcCol,
                     static_cast<std::size_t>(n) * sizeof(CharData));
    }
    raiseUsedCols(static_cast<long long>(dstCol) + std::max(len, 0));
    bump();
}

void BufferLine::copyFrom(const BufferLine& line) {
    if (&line != this) {
        line.settle();
        staleEnd_ = 0;
        if (capacity_ < line.dataSize_) replaceBlock(line.dataSize_);
        std::copy_n(line.data_, line.dataSize_, data_);
        dataSize_ = line.dataSize_;
        fillCharacter_ = line.fillCharacter_;
        usedCols_ = line.usedCols_;
        isWrapped_ = line.isWrapped_;
    }
    bump(2);
}

void BufferLine::resize(int cols, const CharData& fillData) {
    if (cols == dataSize_) return;
    settle();
    if (cols > dataSize_) {
        CharData* fresh = allocateCells(cols);
        std::copy_n(data_, dataSize_, fresh);
        fillCells(fresh + dataSize_, static_cast<std::size_t>(cols - dataSize_), fillData);
        SlabAllocator::shared().deallocate(data_);
        data_ = fresh;
        // Padding that differs from the fill cell must be cleared on reuse.
        if (fillData != fillCharacter_) usedCols_ = cols;
        capacity_ = dataSize_ = cols;
    } else if (cols < 1) {
        replaceBlock(1);
        capacity_ = dataSize_ = 0;
    } else {
        CharData* fresh = allocateCells(cols);
        std::copy_n(data_, cols, fresh);
        SlabAllocator::shared().deallocate(data_);
        data_ = fresh;
        capacity_ = dataSize_ = cols;
    }
    bump();
}

void BufferLine::resizeKeepingBlock(int cols, const CharData& fillData) {
    if (cols == dataSize_) return;
    settle();
    if (cols < 1 || cols > capacity_) {
        resize(cols, fillData);
        return;
    }
    if (cols > dataSize_) {
        fillCells(data_ + dataSize_, static_cast<std::size_t>(cols - dataSize_), fillData);
        if (fillData != fillCharacter_) usedCols_ = cols;
    }
    dataSize_ = cols;
    bump();
}

void BufferLine::fillAsciiRun(int at, const Attribute& attribute, std::span<const std::uint8_t> bytes) {
    if (at < 0) return;
    settleBefore(at);
    long long n =
        std::min<long long>(static_cast<long long>(dataSize_) - at, static_cast<long long>(bytes.size()));
    if (n <= 0) return;
    // The look is put together in a register; copied out of a CharData on
    // the stack it would be one wide load of four narrow stores, which the
    // processor cannot forward.
    const CellTail tail = cellTail(attribute);
    // 0 < at + n <= dataSize_: raiseUsedCols without its clamp.
    noteWritten(static_cast<int>(at + n));
    putAsciiCells(at, tail, bytes.data(), n);
}

bool BufferLine::wideStores() {
#if defined(__x86_64__)
    return useWideStores;
#else
    return false;
#endif
}

void BufferLine::setWideStores([[maybe_unused]] bool on) {
#if defined(__x86_64__)
    useWideStores = on && hasWideStores;
#endif
}

[[gnu::noinline]] void BufferLine::putLongAsciiCells(std::byte* to, const std::uint8_t* from, long long n,
                                                     CellTail tail) {
#if defined(__x86_64__)
    if (useWideStores) {
        fillLongAsciiRunWide(to, from, n, tail);
        return;
    }
#endif
    fillLongAsciiRun(to, from, n, tail);
}

void BufferLine::resetForReuse(const Attribute& attribute, bool isWrapped) {
    const CharData blank = CharData::make(0, attribute, 1);
    // Another blank covers the whole block. The row's own blank lies past
    // the written extent already, so only that is cleared, rounded up to
    // whole steps of eight so that no cell is left for one by one. Picked
    // without branches: a line wrapping with a background set changes the
    // blank at random, and recycled rows alternate wrapped and not.
    const int used = std::min(std::max(usedCols_, staleEnd_), dataSize_);
    const int extent = std::min((used + 7) & ~7, dataSize_);
    // A ternary here came out as a branch.
    auto whole = static_cast<unsigned>(-static_cast<int>(blankDiffers(blank)));
    asm("" : "+r"(whole));
    const auto cells = (static_cast<unsigned>(capacity_) & whole) | (static_cast<unsigned>(extent) & ~whole);
    fillCells(data_, static_cast<std::size_t>(cells), blank);
    fillCharacter_ = blank;
    staleEnd_ = 0;
    markReset(isWrapped);
}

[[gnu::noinline, gnu::cold]] void BufferLine::dropImages() { images_.reset(); }

int BufferLine::getTrimmedLength() const {
    settle();
    for (int i = dataSize_ - 1; i >= 0; --i)
        if (data_[i].code() != 0) return i + data_[i].width();
    return 0;
}

bool BufferLine::hasContent(int index) const {
    CharData c = (*this)[index];
    return c.code() != 0 || hasLookBeyondPlain(c);
}

bool BufferLine::hasAnyContent() const {
    settle();
    for (int i = 0; i < dataSize_; ++i)
        if (data_[i].code() != 0 || hasLookBeyondPlain(data_[i])) return true;
    return false;
}

std::string BufferLine::translateToString(bool trimRight, int startCol, int endCol,
                                          bool skipNullCellsFollowingWide,
                                          const CharacterProvider& characterProvider) const {
    settle();
    int end = endCol == -1 ? dataSize_ : endCol;
    if (trimRight) end = std::max(startCol, std::min(getTrimmedLength(), end));
    end = std::min(end, dataSize_);
    int start = std::max(startCol, 0);
    std::string out;
    for (int col = start; col < end; ++col) {
        const CharData& cell = data_[col];
        if (skipNullCellsFollowingWide && col > 0 && cell.code() == 0 && data_[col - 1].width() == 2)
            continue;
        if (characterProvider)
            out += characterProvider(cell);
        else
            appendUtf8(out, isUnicodeScalar(cell.code()) ? static_cast<char32_t>(cell.code()) : U' ');
        if (skipNullCellsFollowingWide && cell.width() == 2 && col + 1 < end && data_[col + 1].code() == 0)
            ++col;
    }
    return out;
}

}  // namespace ansiloom
