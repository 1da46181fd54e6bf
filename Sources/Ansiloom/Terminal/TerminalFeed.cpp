// Feeding: the parser, and the shortcut that takes the plainest output
// (text, CR, LF, SGR without sub-parameters and erase in line) while the
// parser rests in ground, making the same calls the parser would make for
// it.

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Ansiloom/BaseTypes.h"
#include "Ansiloom/Parser/ByteWords.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalPlainSgr.h"
#include "Ansiloom/Terminal/TerminalSgrSteps.h"

namespace ansiloom {

namespace {

using namespace bytewords;
using namespace sgr;

bool isPrintableAscii(std::uint8_t b) { return b >= 0x20 && b < 0x7F; }

#if defined(__SSE2__)
// A bit for each of the sixteen bytes at p that ends a printable ASCII run.
[[gnu::always_inline]] inline std::uint32_t printableStops16(const std::uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // One more, printable bytes are 0x21 to 0x7F as signed bytes and all
    // others at most 0x20 (0x7F becomes -128, bytes from 0x80 negative or
    // 0): one compare.
    const __m128i printable = _mm_cmpgt_epi8(_mm_add_epi8(v, _mm_set1_epi8(1)), _mm_set1_epi8(0x20));
    return static_cast<std::uint32_t>(~_mm_movemask_epi8(printable) & 0xFFFF);
}
#endif

// The end of the printable ASCII run in p[from, n): the run as the parser
// would cut it, up to a byte it prints another way.
std::size_t printableRunEnd(const std::uint8_t* p, std::size_t from, std::size_t n) {
    std::size_t j = from;
#if defined(__SSE2__)
    // Sixteen bytes a step: most coloured words end within the first, so
    // the loop rarely turns and its exit is rarely mispredicted.
    while (n - j >= 16) {
        if (const std::uint32_t stops = printableStops16(p + j))
            return j + static_cast<std::size_t>(std::countr_zero(stops));
        j += 16;
    }
#endif
    for (;;) {
        if (n - j < 8) {
            while (j < n && isPrintableAscii(p[j])) ++j;
            return j;
        }
        if (const std::uint64_t stops = nonPrintableAsciiBytes(loadWord(p + j)))
            return j + static_cast<std::size_t>(std::countr_zero(stops)) / 8;
        j += 8;
    }
}

// printableRunEnd for the short run after an SGR list, from its first byte:
// one 16-byte test inline, where nearly every coloured word ends.
[[gnu::always_inline]] inline std::size_t printableRunEndNear(const std::uint8_t* p, std::size_t from, std::size_t n) {
#if defined(__SSE2__)
    if (n - from >= 16) {
        if (const std::uint32_t stops = printableStops16(p + from))
            return from + static_cast<std::size_t>(std::countr_zero(stops));
        return printableRunEnd(p, from + 16, n);
    }
#endif
    return printableRunEnd(p, from, n);
}

// "ESC [ K" or "ESC [ Ps K" with Ps 0, 1 or 2 at p, the erase that
// compilers, search tools and progress lines send after nearly every colour
// change or redraw: its length with the mode, or 0.
[[gnu::always_inline]] inline std::size_t eraseInLineAt(const std::uint8_t* p, std::size_t n, std::int64_t& mode) {
    if (n < 3 || p[1] != '[') return 0;
    if (p[2] == 'K') {
        mode = 0;
        return 3;
    }
    const unsigned digit = p[2] - unsigned{'0'};
    if (n < 4 || digit > 2 || p[3] != 'K') return 0;
    mode = digit;
    return 4;
}

// "ESC [ 2 K" as sgrHeadBytes reads it: the erase before every line live
// regions and progress lines redraw.
constexpr std::uint32_t wholeRowEraseBytes = 0x1B | '[' << 8 | '2' << 16 | std::uint32_t{'K'} << 24;

// What a live region's line is read from at least: "CR ESC [ 2 K" and the
// fifteen bytes of the mark's colour.
constexpr std::size_t liveRegionLineBytes = 5 + 15;

// Whether p holds "ESC [ K" (p[0] is ESC), the form of eraseInLineAt that
// follows nearly every list in tool output.
[[gnu::always_inline]] inline bool isBareEraseInLine(const std::uint8_t* p, std::size_t n) {
    return n >= 3 && p[1] == '[' && p[2] == 'K';
}

#if defined(__SSE2__)
// The build targets baseline x86-64; processors with SSSE3 and SSE4.1 read a
// full screen's colours with a byte shuffle and put its words' cells with
// blends. Asked once, before main.
const bool hasColorShuffles = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0 && __builtin_cpu_supports("sse4.1") != 0;
}();
bool useColorShuffles = hasColorShuffles;

// The cells' tail lane a lone colour changes, by its tens digit (3 or 4).
constexpr BufferLine::CellTail colorLanes[2] = {{Attribute::colorMask, 0, 0, 0}, {0, Attribute::colorMask, 0, 0}};
#endif

// Letters between plain lists, from the letter at p on: each letter is
// written at x and the list after it applied, for as long as the text of
// each is one letter followed by another plain list. How gradients and
// agents' frames (a colour before every letter) and history graphs (a colour
// and a reset around each line) draw, a cell at a time: taken here without
// a turn of the row writer's loop per letter. Stops before a letter that
// does not fit before `right`. How far it read: past the last list, or past
// the last letter when no plain list follows it (the caller goes on from
// there); the letters' extent is told. Out of line, so that the row
// writer's own lists keep their registers.
// With `shuffles`, the colours' values by a byte shuffle, as the words'
// loop reads them (SSSE3, asked for by the caller).
template <bool shuffles>
[[gnu::noinline]] std::size_t putLettersBetweenListsOf(const std::uint8_t* p, std::size_t n, Attribute& look,
                                                       BufferLine& line, long long& x, long long right,
                                                       SgrListCache& lists) {
#if defined(__SSE2__)
    // The form is picked here, before anything is saved: a call of its own
    // cost history graphs' many short calls more.
    if constexpr (shuffles)
        if (!useColorShuffles) [[unlikely]]
            return putLettersBetweenListsOf<false>(p, n, look, line, x, right, lists);
#endif
    // A pointer into the input, not an index: fewer values live per turn.
    const std::uint8_t* q = p;
    const std::uint8_t* const end = p + n;
    const long long from = x;
    long long col = x;
    // The cells' tail held across the letters, as putWordsBetweenLists
    // holds it: a lone colour changes one lane of it in place, where the
    // look was changed and the tail built again for every letter.
    BufferLine::CellTail tail = BufferLine::cellTail(look);
    while (end - q >= 2 && q[1] == 0x1B && isPrintableAscii(q[0]) && col <= right) {
        line.putAsciiCells(static_cast<int>(col), tail, q, 1);
        ++col;
        ++q;
        const auto left = static_cast<std::size_t>(end - q);
#if defined(__SSE2__)
        // Nearly always a lone colour in frames, a truecolour foreground in
        // gradients: its end is its first 'm' (one compare), its numbers'
        // ends come from loneColorShapes; no list steps, no look. Told from
        // other short lists (history graphs' resets and colours of one
        // code) by its fourth byte first.
        if (left >= 7 + 16 && q[3] == '8') {
            PlainSgrReader reader(q, left);
            std::uint32_t word = 0;
            std::uint32_t tens = 0;
            if (reader.loneColorOfSixteen<shuffles>(word, tens)) {
                tail ^= (tail ^ BufferLine::CellTail{word, word, 0, 0}) & colorLanes[tens];
                q += reader.consumed();
                continue;
            }
        }
#endif
        // An erase or any other sequence the list steps refuse is the
        // caller's.
        look.a0 = tail[0];
        look.a1 = tail[1];
        const std::size_t listLength = applyPlainSgrList<true>(q, left, look, &lists);
        if (listLength == 0) break;
        tail = BufferLine::cellTail(look);
        q += listLength;
    }
    look.a0 = tail[0];
    look.a1 = tail[1];
    x = col;
    line.noteWritten(static_cast<int>(x), static_cast<std::uint64_t>(x - from));
    return static_cast<std::size_t>(q - p);
}

// The form the processor takes: the shuffled one picks the other itself.
[[gnu::always_inline]] inline std::size_t putLettersBetweenLists(const std::uint8_t* p, std::size_t n, Attribute& look,
                                                                 BufferLine& line, long long& x, long long right,
                                                                 SgrListCache& lists) {
#if defined(__SSE2__)
    return putLettersBetweenListsOf<true>(p, n, look, line, x, right, lists);
#else
    return putLettersBetweenListsOf<false>(p, n, look, line, x, right, lists);
#endif
}

#if defined(__SSE2__)
// The lists putWordsBetweenLists does not read itself, out of line: inline,
// their registers and constants left the words' loop too few of its own.
[[gnu::noinline]] std::size_t applyListBesideWords(const std::uint8_t* p, std::size_t n, Attribute& look,
                                                   SgrListCache& lists) {
    return applyPlainSgrList<true>(p, n, look, &lists);
}

// Words between plain lists, from the list at p on: each list is applied
// and the word after it written at x, for as long as the text after each
// list is at most fifteen letters followed by another list. How full-screen
// redraws colour every word of a row they have placed the cursor on: taken
// here without a turn of the row writer's loop per word. A sixteen-byte
// load finds each word's end, so the last sixteen bytes of a write are the
// caller's. Stops before a word that does not fit before `right`, and
// before a full reset ("ESC [ 0 m"), which the caller reads with the row's
// end. How far it read: past the last word, or past the last list when no
// such word follows it (0 when the first is no plain list); the words'
// extent is told. Out of line, as putLettersBetweenLists.
// With `shuffles`, the colours' values by a byte shuffle and the cells by
// blends (SSSE3 and SSE4.1, asked for by the caller).
template <bool shuffles>
[[gnu::noinline]] std::size_t putWordsBetweenListsOf(const std::uint8_t* p, std::size_t n, Attribute& look,
                                                     BufferLine& line, long long& x, long long right,
                                                     SgrListCache& lists) {
    const std::uint8_t* q = p;
    const std::uint8_t* const end = p + n;
    std::uint64_t words = 0;
    // The column in a register across the words, told back at the end.
    long long col = x;
    // The cells' tail is held across the words, the look's first two words
    // in its first two lanes: a lone colour changes one lane of it in place,
    // and the look takes them back before any other list and at the end.
    BufferLine::CellTail tail = BufferLine::cellTail(look);
    for (;;) {
        const auto left = static_cast<std::size_t>(end - q);
        long long length = 0;
        bool loneColor = false;
        // Nearly always a lone colour, a row's first list too: read before
        // the list steps' other shapes. With room for its reads and the next
        // word's, which come from the 32 bytes after the colour's head: then
        // the next word's end waits on where the colour ends, not on a load
        // from there.
        // A lone colour's numbers hold only digits and ';': it ends at its
        // first 'm', told by one compare, sooner than from its numbers, and
        // within twelve bytes (lists of more colours before a line's text
        // end further).
        unsigned colorEnd = 16;
        if (left >= 7 + 32 && (colorEnd = static_cast<unsigned>(std::countr_zero(
                                   static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 7)), _mm_set1_epi8('m')))) |
                                   0x10000))) < 12) {
            const std::uint32_t stops = printableStops16(q + 7) | printableStops16(q + 23) << 16;
            PlainSgrReader reader(q, left);
            std::uint32_t word = 0;
            std::uint32_t tens = 0;
            if (reader.loneColorEndingAt<shuffles>(colorEnd, word, tens)) {
                // setFgOrBgWord on the tail's lanes.
                tail ^= (tail ^ BufferLine::CellTail{word, word, 0, 0}) & colorLanes[tens];
                q += 7 + colorEnd + 1;
                length = std::countr_zero((stops >> (colorEnd + 1)) | 0x10000);
                loneColor = true;
            }
        }
        if (!loneColor) {
            // The reset that ends a full screen's row is the caller's.
            if (left >= 4 && sgrHeadBytes(q) == resetSgrBytes) break;
            // Other lists as the row writer reads them: rows that go on in
            // lists of more colours or in long text cost no more.
            look.a0 = tail[0];
            look.a1 = tail[1];
            const std::size_t listLength = applyListBesideWords(q, left, look, lists);
            if (listLength == 0) break;
            tail = BufferLine::cellTail(look);
            q += listLength;
            if (end - q < 16) break;
            length = std::countr_zero(printableStops16(q) | 0x10000);
        }
        if (length == 0 || length == 16 || q[length] != 0x1B || col + length - 1 > right) break;
        if constexpr (shuffles)
            line.putWordCellsBlending(static_cast<int>(col), tail, q, length);
        else
            line.putWordCells(static_cast<int>(col), tail, q, length);
        ++words;
        col += length;
        q += length;
    }
    look.a0 = tail[0];
    look.a1 = tail[1];
    x = col;
    // A write per word, as the general way counts them.
    if (words != 0) line.noteWritten(static_cast<int>(x), words);
    return static_cast<std::size_t>(q - p);
}

// The form the processor takes, picked once a row: a tail call, so that the
// row writer's code around its call stays as it was.
[[gnu::noinline]] std::size_t putWordsBetweenLists(const std::uint8_t* p, std::size_t n, Attribute& look,
                                                   BufferLine& line, long long& x, long long right,
                                                   SgrListCache& lists) {
    if (useColorShuffles) return putWordsBetweenListsOf<true>(p, n, look, line, x, right, lists);
    return putWordsBetweenListsOf<false>(p, n, look, line, x, right, lists);
}

// Whether the list at p, which may start a lone colour, has an 'm' within
// the twelve bytes after its head, as a lone colour has (lists of more
// colours before a line's text end further), and printable ASCII after it,
// a word's first letter (boxes' borders are other text). Sixteen bytes at
// p + 7.
[[gnu::always_inline]] inline bool wordAfterLoneColorNear(const std::uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 7));
    const auto colorEnd = static_cast<unsigned>(
        std::countr_zero(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('m')))) | 0x1000));
    return colorEnd < 12 && isPrintableAscii(p[7 + colorEnd + 1]);
}
#endif

// A cursor move or an edit that full-screen programs and progress lines send
// between their texts, as the parser would hand it over: "ESC [", at most
// two parameters of at most four digits apart by ';', and one of the final
// bytes below; no marker, no intermediate. Its length, or 0.
struct PlainCsi {
    std::int64_t values[2] = {0, 0};
    std::size_t count = 1;
    std::uint8_t finalByte = 0;
};
constexpr bool takesPlainCsi(std::uint8_t b) {
    switch (b) {
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'F':
        case 'G':
        case 'H':
        case 'J':  // motions, ED
        case 'L':
        case 'M':
        case 'P':
        case 'X':
        case '@':  // IL DL DCH ECH ICH
        case 'd':
        case 'f':
        case '`':  // VPA HVP HPA
        case 'r':  // DECSTBM, around every status line's block
            return true;
        default: return false;
    }
}
[[gnu::always_inline]] inline std::size_t plainCsiAt(const std::uint8_t* p, std::size_t n, PlainCsi& csi) {
    if (n < 3 || p[1] != '[') return 0;
    std::size_t k = 2;
    for (std::size_t param = 0;; ++param) {
        std::int64_t value = 0;
        const std::size_t digitsFrom = k;
        while (k < n && k - digitsFrom < 5 && p[k] - unsigned{'0'} <= 9) value = value * 10 + (p[k++] - '0');
        if (k == n || k - digitsFrom > 4) return 0;
        csi.values[param] = value;
        csi.count = param + 1;
        if (p[k] == ';' && param == 0) {
            ++k;
            continue;
        }
        if (!takesPlainCsi(p[k])) return 0;
        csi.finalByte = p[k];
        return k + 1;
    }
}

// "ESC [ r ; 1 H" with r of one or two digits at p, how full-screen redraws
// place each row after the last one's erase, as plainCsiAt reads it: its
// length, or 0 for any other shape (plainCsiAt's then). From one word: the
// digits' loop cost about as much as the rest of the row's end.
inline std::size_t rowStartPlacementAt(const std::uint8_t* p, std::size_t n, PlainCsi& csi) {
    if (n < 8) return 0;
    const std::uint64_t word = loadWord(p);
    constexpr std::uint64_t rowStart = ';' | '1' << 8 | 'H' << 16;
    const auto tens = static_cast<unsigned>(word >> 16 & 0xFF) - unsigned{'0'};
    const auto units = static_cast<unsigned>(word >> 24 & 0xFF) - unsigned{'0'};
    if ((word & 0xFFFF) != (0x1B | '[' << 8) || tens > 9) return 0;
    std::size_t length = 0;
    if (units <= 9 && (word >> 32 & 0xFFFFFF) == rowStart) {
        csi.values[0] = 10 * tens + units;
        length = 7;
    } else if ((word >> 24 & 0xFFFFFF) == rowStart) {
        csi.values[0] = tens;
        length = 6;
    } else {
        return 0;
    }
    csi.values[1] = 1;
    csi.count = 2;
    csi.finalByte = 'H';
    return length;
}

// The moves up in a row at p ("ESC [ A", or "ESC [ n A" with one digit), each
// as cmdCursorUp takes it from row `y`, which ends at the row they reach:
// their length, 0 for none.
inline std::size_t movesUpAt(const std::uint8_t* p, std::size_t n, int scrollTop, int& y) {
    std::size_t k = 0;
    while (n - k >= 4 && p[k] == 0x1B && p[k + 1] == '[') {
        int count = 1;
        if (p[k + 2] == 'A') {
            k += 3;
        } else if (const unsigned digit = p[k + 2] - unsigned{'0'}; digit <= 9 && p[k + 3] == 'A') {
            count = std::max(static_cast<int>(digit), 1);
            k += 4;
        } else {
            break;
        }
        const int top = y < scrollTop ? 0 : scrollTop;
        y = std::max(y - count, top);
    }
    return k;
}

}  // namespace

bool Terminal::colorShuffles() {
#if defined(__SSE2__)
    return useColorShuffles;
#else
    return false;
#endif
}

void Terminal::setColorShuffles([[maybe_unused]] bool on) {
#if defined(__SSE2__)
    useColorShuffles = on && hasColorShuffles;
#endif
}

void Terminal::plainCsiShortcut(const std::int64_t* values, std::size_t count, std::uint8_t finalByte, bool rowMarked) {
    // The cursor placed, as frames and status lines do before every row:
    // without origin mode, what cmdCursorPosition makes of it (both rows
    // marked, the place clamped to the screen), without its parameters'
    // reading and its calls.
    if (finalByte == 'H' && !modes.originMode) {
        Buffer& b = *buffer_;
        const int from = b.y();
        const std::int64_t row = values[0] < 2 ? 0 : std::min<std::int64_t>(values[0] - 1, rows_ - 1);
        const std::int64_t col = count < 2 || values[1] < 2 ? 0 : std::min<std::int64_t>(values[1] - 1, cols_ - 1);
        b.setX(static_cast<int>(col));
        b.setY(static_cast<int>(row));
        if (!rowMarked) updateRange(b, from, false);
        updateRange(b, static_cast<int>(row), false);
        return;
    }
    static constexpr char separators[] = ";";
    const Parameters pars(std::span(values, count), std::string_view(separators, count - 1));
    // Otherwise their handlers without the dispatch: the cursor placed
    // under origin mode, and moved up, as live regions and progress lines do
    // before redrawing theirs.
    if (finalByte == 'H') return cmdCursorPosition(pars);
    if (finalByte == 'A') return cmdCursorUp(pars);
    // The call the parser makes for the sequence; the repaint watch is off
    // here (groundShortcutOpen), so its dispatch observes nothing first.
    csiDispatch(pars, {}, finalByte);
}

void Terminal::eraseWholeRowAt(BufferLine& line, int y, long long x) {
    eraseWholeRow(line, y);
    // The cells it leaves stale are cleared before text after the cursor
    // meets them.
    line.settleBefore(x);
}

void Terminal::eraseBelowFromRowStart(BufferLine& line, int y) {
    // cmdEraseInDisplay's mode 0 at column 0 where it spares nothing: the
    // cursor's row, its link to the row above broken, then every row under
    // it, each marked (its last mark, of the foot, is within those).
    updateRange(*buffer_, y, false);
    eraseCells(line, 0, cols_, 0);
    line.setIsWrapped(false);
    for (int row = y + 1; row < rows_; ++row) resetBufferLine(row, false, 0);
}

void Terminal::eraseInLineShortcut(std::int64_t mode, BufferLine* cursorLine) {
    // The repaint watch is off here (groundShortcutOpen): the parser's
    // dispatch would observe nothing before the erase.
    // The whole row, which redrawn frames and progress lines erase before
    // each line: the general way's checks made once.
    if ((mode == 0 || mode == 2) && eraseInLineSparesNothing()) {
        Buffer& b = *buffer_;
        BufferLine& line = cursorLine != nullptr ? *cursorLine : b.lines()[b.y() + b.yBase()];
        if (mode == 0)
            eraseRowEnd(line, b.y(), b.x());
        else
            eraseWholeRow(line, b.y());
        // The row writer's row is marked already.
        if (cursorLine == nullptr) updateRange(b, b.y(), false);
        return;
    }
    eraseInLine(mode, false, false);
}

std::size_t Terminal::eraseInLineAtShortcut(const std::uint8_t* p, std::size_t n, BufferLine& cursorLine) {
    std::int64_t mode = 0;
    const std::size_t length = eraseInLineAt(p, n, mode);
    if (length != 0) eraseInLineShortcut(mode, &cursorLine);
    return length;
}

std::size_t Terminal::parseInput(std::span<const std::uint8_t> bytes) {
    if (!printShortcuts) return parser_->parse(bytes);
    if (parsingInput_) {
        TARNWICK_LOG(LogCategory::parser, "Ansiloom: reentrant parse dropped");
        return bytes.size();
    }
    parsingInput_ = true;
    const std::uint8_t* const p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t end = n;
        if (groundShortcutOpen()) {
            i += feedGround(p + i, n - i);
            if (i == n) break;
            // A control or sequence the parser takes, and the text after it,
            // which the parser would print as one run anyway.
            end = nextControl(p, i + 1, n);
        } else if (parser_->state() <= ParserState::csiIgnore && putback_.empty() &&
                   buffer_->repaintOverflow().kind == Buffer::RepaintOverflow::Kind::off) {
            // A sequence cut by the end of the last write: the parser ends
            // it and prints up to the next control, then the shortcut goes
            // on. Full-screen redraws send no line feed for a whole screen.
            end = nextControl(p, i + 1, n);
        } else if (const void* lineFeed = std::memchr(p + i, '\n', n - i)) {
            // Inside a sequence, or until what closed the shortcut ends: the
            // rest of the line.
            end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lineFeed) - p) + 1;
        }
        const std::size_t taken = parser_->parse(bytes.subspan(i, end - i));
        if (taken < end - i) {
            // A handler left work to do before the next byte.
            i += taken;
            break;
        }
        i = end;
    }
    parsingInput_ = false;
    return i;
}

[[gnu::always_inline]] inline std::size_t Terminal::plainSgrAt(const std::uint8_t* p, std::size_t n) {
    Attribute a = curAttr;
    // Lists mostly follow one this read, whose look is normalized already:
    // a comparison is cheaper than the test.
    if (a != plainSgrLook_ && !a.isNormalized()) [[unlikely]]
        a = a.normalized();
    const std::size_t length = applyPlainSgrList<false>(p, n, a, nullptr);
    if (length != 0) {
        curAttr = a;
        plainSgrLook_ = a;
    }
    return length;
}

std::size_t Terminal::plainSgrBetweenStretches(const std::uint8_t* p, std::size_t n) {
    return isBareEraseInLine(p, n) ? 0 : plainSgrAt(p, n);
}

// At a 64-byte line of its own, its branch targets and loops at 32-byte ones
// (this file's build flags), so that a step added to one of its paths moves
// the others' code less: one added to its line ends moved its list steps'
// code by 87 bytes, and search hits ran 3% slower with fewer instructions.
[[gnu::aligned(64)]] std::size_t Terminal::writeRunsOnRow(const std::uint8_t* p, std::size_t runLength, std::size_t n) {
    Buffer& b = *buffer_;
    long long right = b.rightMarginInEffect();
    long long x = b.x();
    if (b.insertMode || right - x + 1 < static_cast<long long>(runLength)) return 0;
    // The look is held here across lists and written back before anything
    // else may read it; lists apply to a normalized one, and the rare other
    // (a look restored, say) is the general path's until a list sets one.
    Attribute look = curAttr;
    if (look != plainSgrLook_ && !look.isNormalized()) return 0;
    BufferLine* line = &b.lines()[b.yBase() + b.y()];
    // A row shorter than the margin is fillAsciiRun's to clamp.
    if (right >= line->count()) return 0;
    // Runs are put from the cursor on: a recycled row's old cells before it
    // must be cleared first (wherever x is loaded below too).
    line->settleBefore(x);
    updateRange(b, b.y(), false);
    auto storeLook = [&] {
        curAttr = look;
        plainSgrLook_ = look;
    };
    // Whether restoring the saved cursor brings back no character set and
    // no protection, so that text after it is still written in whole runs.
    auto restoresPlainText = [this] {
        return (isCurrentBufferAlternate() ? savedCharsetAlt_ : savedCharsetNormal_) == nullptr &&
               savedCharProtection == 0;
    };
    BufferLine::CellTail tail = BufferLine::cellTail(look);
    // Cells put since the row's extent was last told: after an erase, none
    // until the next run, whose extent the general way would tell alone.
    bool unnoted = false;
    auto noteExtent = [&](long long end) {
        if (unnoted) line->noteWritten(static_cast<int>(end), 0);
        unnoted = false;
    };
    // Set by a line feed that scrolled a full screen at its foot: until
    // something other than text, lists, CR and the row's own erases comes,
    // the next CR LF finds the same state, so fastLineFeed's checks and its
    // marks (the same rows again) are made once.
    bool atFoot = false;
    std::size_t i = 0;
    std::size_t j = runLength;
    for (;;) {
        if (right - x + 1 >= static_cast<long long>(j - i)) [[likely]] {
            line->putAsciiCells(static_cast<int>(x), tail, p + i, static_cast<long long>(j - i));
            line->countWrite();
            unnoted = true;
            x += static_cast<long long>(j - i);
        } else if (const long long room = right - x + 1;
                   b.wraparound && !b.marginMode && static_cast<long long>(j - i) <= room + right + 1) {
            // The run wraps once, from the bottom of a full screen most
            // often: what insertAsciiRunWrapping does, with the cells put
            // here and the wrap fastWrap's when it can. Without margins the
            // cursor is at most one past the right edge, so room >= 0.
            if (room > 0) {
                line->putAsciiCells(static_cast<int>(x), tail, p + i, room);
                line->countWrite();
                unnoted = true;
            }
            noteExtent(right + 1);
            if (atFoot && b.yBase() + b.y() == b.lines().count() - 1) [[likely]] {
                // What fastWrap does at the foot the last line feed
                // scrolled: the oldest line comes back blank and wrapped as
                // the last row, which is marked already; no row below it
                // continues this one.
                if (BufferLine* recycled = b.lines().recycleFullLeavingStale(blankAttributeOf(look)))
                    recycled->setIsWrapped(true);
                b.linesTop += 1;
                b.setX(0);
            } else {
                storeLook();
                b.setX(static_cast<int>(right + 1));
                b.clearWrapBelowCursor();
                if (!fastWrap()) {
                    b.wrapToNextLine();
                    atFoot = false;
                }
                updateRange(b, b.y(), false);
            }
            line = &b.lines()[b.yBase() + b.y()];
            x = b.x();
            line->settleBefore(x);
            const auto rest = std::span(p + i + room, j - i - static_cast<std::size_t>(room));
            if (right >= line->count()) {
                storeLook();
                // A row shorter than the margin: the rest the general way.
                if (!writeAsciiRun(rest))
                    handlePrint(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
                return j;
            }
            // Built again rather than kept across the calls, as below.
            tail = BufferLine::cellTail(look);
            line->putAsciiCells(static_cast<int>(x), tail, rest.data(), static_cast<long long>(rest.size()));
            line->countWrite();
            unnoted = true;
            x += static_cast<long long>(rest.size());
        } else {
            // The run wraps more than once, or the general steps must see
            // it: as feedGround would take it, then on along the row it
            // ends on.
            storeLook();
            noteExtent(x);
            b.setX(static_cast<int>(x));
            if (x > right) b.passedRightMargin(static_cast<int>(right));
            const auto run = std::span(p + i, j - i);
            atFoot = false;
            if (!writeAsciiRun(run)) {
                handlePrint(std::string_view(reinterpret_cast<const char*>(run.data()), run.size()));
                return j;
            }
            line = &b.lines()[b.yBase() + b.y()];
            x = b.x();
            if (right >= line->count()) return j;
            line->settleBefore(x);
        }
        i = j;
        // Lists and line ends up to the next run.
        bool nextRun = false;
        while (i < n) {
            if (p[i] == 0x1B) {
                // "ESC [ K", which tools send after nearly every list, is
                // told apart first: the list's reader would read it through.
                std::size_t length = 0;
                if (!isBareEraseInLine(p + i, n - i) &&
                    (length = applyPlainSgrList<true>(p + i, n - i, look, &sgrListCache_)) != 0) {
                    i += length;
                    j = printableRunEndNear(p, i, n);
                    if (j == i + 1 && j < n && p[j] == 0x1B && x <= right) {
                        // One letter before the next list: the letters
                        // between lists, on from it.
                        i += putLettersBetweenLists(p + i, n - i, look, *line, x, right, sgrListCache_);
                        j = printableRunEndNear(p, i, n);
                    }
                    tail = BufferLine::cellTail(look);
                    nextRun = j != i;
                    if (nextRun) [[likely]]
                        break;
                    continue;
                } else if (std::int64_t mode = 0; (length = eraseInLineAt(p + i, n - i, mode)) != 0) {
                    // The erase reads the cursor and what the row holds: the
                    // extent first, which tells it what may not be blank.
                    noteExtent(x);
                    // Its blank takes the current background.
                    storeLook();
                    if (mode == 0 && x <= right && eraseInLineSparesNothing()) {
                        // This row, marked already; the repaint watch is off.
                        eraseRowEnd(*line, b.y(), static_cast<int>(x));
                    } else if (mode == 2 && x <= right && eraseInLineSparesNothing()) {
                        // The whole row, which progress lines and live
                        // regions erase before each redraw: the same,
                        // out of line so that the erase above stays inline.
                        eraseWholeRowAt(*line, b.y(), x);
                    } else {
                        b.setX(static_cast<int>(x));
                        if (x > right) b.passedRightMargin(static_cast<int>(right));
                        // The rest (past the margin, or cells the erase
                        // spares) the general erase does, on the row at hand.
                        eraseInLineShortcut(mode, line);
                        atFoot = false;
                        // Held at a margin short of the edge without wrap-around.
                        x = b.x();
                        line->settleBefore(x);
                    }
                } else if (PlainCsi csi; (length = plainCsiAt(p + i, n - i, csi)) != 0) {
                    // A move or an edit: on from wherever it leaves the cursor.
                    storeLook();
                    noteExtent(x);
                    b.setX(static_cast<int>(x));
                    if (x > right) b.passedRightMargin(static_cast<int>(right));
                    plainCsiShortcut(csi.values, csi.count, csi.finalByte, true);
                    atFoot = false;
                    i += length;
                    if (!groundShortcutOpen()) return i;
                    line = &b.lines()[b.yBase() + b.y()];
                    x = b.x();
                    // Past the margin without text written here (a move up
                    // keeps the pending wrap): the steps above would take it
                    // for text that reached the margin.
                    if (right >= line->count() || x > right) return i;
                    line->settleBefore(x);
                    updateRange(b, b.y(), false);
#if defined(__SSE2__)
                    // A row placed and then written a coloured word at a
                    // time, as full-screen redraws do: the words between
                    // lists, on from the first list.
                    if (mayStartLoneColor(p + i, n - i) && p[i] == 0x1B) {
                        for (;;) {
                            i += putWordsBetweenLists(p + i, n - i, look, *line, x, right, sgrListCache_);
                            // The row's end erased and the next row placed,
                            // as such redraws end each row and begin the
                            // next: the steps below for both, without a turn
                            // of their tests each.
                            if (!isBareEraseInLine(p + i, n - i) || p[i] != 0x1B || x > right ||
                                !eraseInLineSparesNothing())
                                break;
                            noteExtent(x);
                            storeLook();
                            eraseRowEnd(*line, b.y(), static_cast<int>(x));
                            i += 3;
                            PlainCsi next;
                            std::size_t placed = rowStartPlacementAt(p + i, n - i, next);
                            if (placed == 0 && n - i >= 3 && p[i] == 0x1B) placed = plainCsiAt(p + i, n - i, next);
                            // Without origin mode the placement marks the
                            // row it places the cursor on.
                            if (placed == 0 || next.finalByte != 'H' || modes.originMode) break;
                            if (next.values[1] == 1) {
                                // A row's start: plainCsiShortcut's placement
                                // without its call and the column's reading.
                                b.setX(0);
                                b.setY(static_cast<int>(
                                    next.values[0] < 2 ? 0 : std::min<std::int64_t>(next.values[0] - 1, rows_ - 1)));
                                updateRange(b, b.y(), false);
                            } else {
                                b.setX(static_cast<int>(x));
                                plainCsiShortcut(next.values, next.count, 'H', true);
                            }
                            i += placed;
                            if (!groundShortcutOpen()) return i;
                            line = &b.lines()[b.yBase() + b.y()];
                            x = b.x();
                            if (right >= line->count() || x > right) return i;
                            line->settleBefore(x);
                            if (!(mayStartLoneColor(p + i, n - i) && p[i] == 0x1B)) break;
                        }
                        tail = BufferLine::cellTail(look);
                    }
#endif
                    j = printableRunEndNear(p, i, n);
                    nextRun = j != i;
                    if (nextRun) break;
                    continue;
                } else if (n - i >= 2 && (p[i + 1] == '7' || (p[i + 1] == '8' && restoresPlainText()))) {
                    // The cursor saved and restored, as status lines and
                    // progress bars do around every update: what feedGround
                    // does with them, then on from wherever they leave the
                    // cursor.
                    storeLook();
                    noteExtent(x);
                    b.setX(static_cast<int>(x));
                    if (x > right) b.passedRightMargin(static_cast<int>(right));
                    i += 2;
                    atFoot = false;
                    if (p[i - 1] == '7') {
                        cmdSaveCursor();
                        if (x > right) return i;
                    } else {
                        // It brings back the look and the margins saved
                        // with it.
                        cmdRestoreCursor();
                        look = curAttr;
                        if (look != plainSgrLook_ && !look.isNormalized()) return i;
                        right = b.rightMarginInEffect();
                        line = &b.lines()[b.yBase() + b.y()];
                        x = b.x();
                        if (right >= line->count() || x > right) return i;
                        line->settleBefore(x);
                        updateRange(b, b.y(), false);
                        tail = BufferLine::cellTail(look);
                    }
                    j = printableRunEndNear(p, i, n);
                    nextRun = j != i;
                    if (nextRun) break;
                    continue;
                } else {
                    break;
                }
                i += length;
                j = printableRunEndNear(p, i, n);
                nextRun = j != i;
                if (nextRun) [[likely]]
                    break;
                continue;
            }
            // CR, and CR LF scrolling a full screen or moving down, as
            // feedGround takes them, so the next line does not come back
            // through feedGround's own loop. The repaint watch is off here
            // (groundShortcutOpen), so the disarm feedGround makes first has
            // nothing to do.
            if (p[i] != '\r') break;
            if (atFoot && n - i >= 2 && p[i + 1] == '\n') [[likely]] {
                // What carriageReturn and fastLineFeed do there: the oldest
                // line, blanked in the look's background, comes back as the
                // last row, which is marked already.
                noteExtent(x);
                if (x > right) b.passedRightMargin(static_cast<int>(right));
                b.lines().recycleFullLeavingStale(blankAttributeOf(look));
                b.linesTop += 1;
                b.setX(0);
                x = 0;
                i += 2;
                line = &b.lines()[b.yBase() + b.y()];
                if (right >= line->count()) {
                    storeLook();
                    return i;
                }
                if (i < n && p[i] == 0x1B && n - i >= 4 && p[i + 3] == 'K') [[unlikely]] {
                    storeLook();
                    if (const std::size_t length = eraseInLineAtShortcut(p + i, n - i, *line)) {
                        i += length;
                        x = b.x();
                        line->settleBefore(x);
                    }
                }
                if (i < n && isPrintableAscii(p[i])) {
                    tail = BufferLine::cellTail(look);
                    j = printableRunEnd(p, i + 1, n);
                    nextRun = true;
                    break;
                }
                continue;
            }
            storeLook();
            noteExtent(x);
            b.setX(static_cast<int>(x));
            if (x > right) b.passedRightMargin(static_cast<int>(right));
            carriageReturn();
            if (n - i >= 2 && p[i + 1] == '\n') [[likely]] {
                // Any other line feed (margins, scrolling a region or a
                // screen not yet full, unbatched notices) is the general
                // path's. The fast one tells no one, so the shortcut stays
                // open.
                const FastLineFeed taken = fastLineFeedTaken();
                if (taken == FastLineFeed::none) return i + 1;
                atFoot = taken == FastLineFeed::scrolled;
                i += 2;
                line = &b.lines()[b.yBase() + b.y()];
                x = b.x();
                if (right >= line->count()) return i;
                line->settleBefore(x);
                updateRange(b, b.y(), false);
                // A CR after it, as live regions send before each line they
                // redraw, leaves the cursor where it is: without margins
                // (the fast line feed's) it is at column 0 already.
                while (i < n && p[i] == '\r') ++i;
            } else {
                // A lone CR, which progress lines redraw their row after:
                // the same row from its start.
                ++i;
                x = b.x();
                line->settleBefore(x);
            }
            // The erase that starts each line redrawn in place (layers
            // pulled, live regions: "ESC [ 2 K"), taken before the list's
            // reader would read it through; the look and the cursor are
            // stored.
            if (i < n && p[i] == 0x1B && n - i >= 4 && p[i + 3] == 'K') {
                std::size_t length = 0;
                if (sgrHeadBytes(p + i) == wholeRowEraseBytes && eraseInLineSparesNothing()) {
                    // The whole row, on the row at hand: x is the cursor's.
                    eraseWholeRowAt(*line, b.y(), x);
                    length = 4;
                } else if ((length = eraseInLineAtShortcut(p + i, n - i, *line)) != 0) {
                    x = b.x();
                    line->settleBefore(x);
                }
                if (length != 0) {
                    i += length;
#if defined(__SSE2__)
                    // A mark in a colour of its own, a reset and the line's
                    // text, as live regions draw each line after its erase:
                    // the colour, the mark and the reset without a turn of
                    // the list steps each. The text is the next run's.
                    // Out of the hot text, as the moves below: there it
                    // moved the other scripts' row writer after it, which
                    // then ran 2-4% slower.
                    if (n - i >= 32 && p[i] == 0x1B && x <= right) [[unlikely]] {
                        Attribute marked = look;
                        if (const std::size_t colour = applyIndexedColorInline(p + i, marked)) {
                            const std::uint8_t* const mark = p + i + colour;
                            if (isPrintableAscii(mark[0]) && sgrHeadBytes(mark + 1) == resetSgrBytes &&
                                isPrintableAscii(mark[5])) {
                                line->putAsciiCells(static_cast<int>(x), BufferLine::cellTail(marked), mark, 1);
                                line->countWrite();
                                unnoted = true;
                                ++x;
                                look = plainSgrSteps[0].applied(marked);
                                i += colour + 5;
                                tail = BufferLine::cellTail(look);
                                j = printableRunEnd(p, i + 1, n);
                                nextRun = true;
                                break;
                            }
                        }
                    }
#endif
                }
            } else if (i < n && p[i] == 0x1B && n - i >= 4 && (p[i + 2] == 'A' || p[i + 3] == 'A')) [[unlikely]] {
                // Moves up, as live regions and pulled layers go back over
                // their lines after a line end. The row writer then goes on
                // at the row they reach.
                int y = b.y();
                if (const std::size_t moves = movesUpAndLiveRegionAt(p + i, n - i, y)) {
                    i += moves;
                    b.setY(y);
                    atFoot = false;
                    line = &b.lines()[b.yBase() + y];
                    x = b.x();
                    if (right >= line->count() || x > right) return i;
                    line->settleBefore(x);
                    updateRange(b, y, false);
                    continue;
                }
            }
            if (i < n && isPrintableAscii(p[i])) {
                // Built again rather than kept: held across the calls above,
                // it would live on the stack for every run.
                tail = BufferLine::cellTail(look);
                j = printableRunEnd(p, i + 1, n);
                nextRun = true;
                break;
            }
        }
        if (!nextRun) break;
    }
    storeLook();
    noteExtent(x);
    b.setX(static_cast<int>(x));
    if (x > right) b.passedRightMargin(static_cast<int>(right));
    return i;
}

bool Terminal::groundShortcutOpen() const {
    // Repaint tracking watches every sequence, and held-back UTF-8 bytes
    // meet the next run: both are the parser's.
    return parser_->state() == ParserState::ground && putback_.empty() &&
           buffer_->repaintOverflow().kind == Buffer::RepaintOverflow::Kind::off;
}

std::size_t Terminal::feedGround(const std::uint8_t* p, std::size_t n) {
    // What print checks before writing a run in one go; of what the
    // shortcut takes, only a restored cursor changes it.
    auto printsWholeRuns = [this] { return charset_ == nullptr && currentCharProtection == 0 && hyperlinkAtom_ == 0; };
    bool wholeRuns = printsWholeRuns();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        if (isPrintableAscii(b)) {
            // The run as the parser would cut it, up to a byte it prints
            // another way (which the parser then takes).
            const std::size_t j = printableRunEnd(p, i + 1, n);
            if (wholeRuns) {
                if (const std::size_t taken = writeRunsOnRow(p + i, j - i, n - i)) {
                    i += taken;
                    continue;
                }
            }
            const auto run = std::span(p + i, j - i);
            i = j;
            // What print does with it, its checks made once.
            if (!wholeRuns || !writeAsciiRun(run))
                handlePrint(std::string_view(reinterpret_cast<const char*>(run.data()), run.size()));
            continue;
        }
        // What execute does for CR and LF, without its jump table: the
        // two alternate at every line end, an indirect jump's worst case.
        if (b == '\r') {
            buffer_->repaintOverflowDisarmIfPending();
            carriageReturn();
            ++i;
            continue;
        }
        if (b == '\n') {
            buffer_->repaintOverflowDisarmIfPending();
            if (!fastLineFeed()) cmdLineFeedBasic();
            ++i;
            // A line feed tells the host; what it did may close the shortcut.
            if (!groundShortcutOpen()) break;
            continue;
        }
        if (b != 0x1B) {
            if (b < 0x7F) break;
            if (wholeRuns && !modes.insertMode && !modes.marginMode && modes.wraparound) {
                // Non-ASCII text, and on through the lists and line ends
                // between its stretches on one row writer.
                i += printStretches(p + i, n - i);
                if (!putback_.empty()) break;
                continue;
            }
            // Other text (UTF-8, DEL): the run the parser would print, to
            // the next control. A character cut short is held back to meet
            // the next run, and what comes next is then the parser's.
            const std::size_t j = nextControl(p, i + 1, n);
            print(std::string_view(reinterpret_cast<const char*>(p + i), j - i));
            i = j;
            if (!putback_.empty()) break;
            continue;
        }
        if (n - i >= 2 && (p[i + 1] == '7' || p[i + 1] == '8')) {
            // The cursor saved and restored, as status lines and progress
            // bars do around every update: what the parser dispatches. The
            // repaint watch its dispatch tells is off here
            // (groundShortcutOpen).
            if (p[i + 1] == '7') {
                cmdSaveCursor();
            } else {
                cmdRestoreCursor();
                wholeRuns = printsWholeRuns();
            }
            i += 2;
            continue;
        }
        std::size_t length = isBareEraseInLine(p + i, n - i) ? 0 : plainSgrAt(p + i, n - i);
        if (length == 0) {
            std::int64_t mode = 0;
            PlainCsi csi;
            int y = 0;
            if ((length = eraseInLineAt(p + i, n - i, mode)) != 0) {
                eraseInLineShortcut(mode);
            } else if (n - i >= 4 && (p[i + 2] == 'A' || p[i + 3] == 'A') &&
                       (length = movesUpAt(p + i, n - i, buffer_->scrollTop(), y = buffer_->y())) != 0) {
                // Moves up, as pulled layers make before each erase, and the
                // lines of a live region after them as the row writer takes
                // them after a line end: a region's first lines, after the
                // line feeds that made room for it.
                if (wholeRuns && n - i - length >= liveRegionLineBytes && p[i + length] == '\r')
                    length += liveRegionLinesAndEraseAt(p + i + length, n - i - length, y);
                buffer_->setY(y);
            } else if (n - i >= 8 && std::memcmp(p + i + 1, "[?2026", 6) == 0 && (p[i + 7] == 'h' || p[i + 7] == 'l')) {
                // Synchronized output begun and ended around every
                // full-screen redraw: the call the parser makes for it,
                // whose repaint watch is off here (groundShortcutOpen).
                static constexpr std::int64_t synchronizedOutput[] = {2026};
                csiDispatch(Parameters(std::span(synchronizedOutput), std::string_view()), "?", p[i + 7]);
                i += 8;
                if (!groundShortcutOpen()) break;
                continue;
            } else if ((length = plainCsiAt(p + i, n - i, csi)) != 0) {
                plainCsiShortcut(csi.values, csi.count, csi.finalByte);
                i += length;
                if (!groundShortcutOpen()) break;
#if defined(__SSE2__)
                // A screen's first row placed and coloured a word at a time:
                // it and the rows after it, without the row writer's list
                // steps for each word of the first.
                if (wholeRuns && mayStartLoneColor(p + i, n - i) && p[i] == 0x1B && wordAfterLoneColorNear(p + i))
                    i += writeWordRows(p + i, n - i);
#endif
                continue;
            } else {
                break;
            }
        }
        i += length;
    }
    return i;
}

#if defined(__SSE2__)
// "ESC [ 0 m ESC [ K" as loadWord reads it, in its low seven bytes: how
// full-screen redraws end each row.
constexpr std::uint64_t rowEndBytes = 0x1B | '[' << 8 | '0' << 16 | std::uint64_t{'m'} << 24 |
                                      std::uint64_t{0x1B} << 32 | std::uint64_t{'['} << 40 | std::uint64_t{'K'} << 48;

std::size_t Terminal::writeWordRows(const std::uint8_t* p, std::size_t n) {
    Buffer& b = *buffer_;
    const long long right = b.rightMarginInEffect();
    long long x = b.x();
    // What the row writer asks before it writes.
    if (b.insertMode || x > right) return 0;
    Attribute look = curAttr;
    if (look != plainSgrLook_ && !look.isNormalized()) return 0;
    BufferLine* line = &b.lines()[b.yBase() + b.y()];
    if (right >= line->count()) return 0;
    line->settleBefore(x);
    updateRange(b, b.y(), false);
    std::size_t i = 0;
    for (;;) {
        i += putWordsBetweenLists(p + i, n - i, look, *line, x, right, sgrListCache_);
        // The row's end and the next row's start, "ESC [ 0 m ESC [ K ESC [
        // r ; 1 H", then a lone colour: the reset, the erase and the
        // placement as the general way makes them, in one step, without the
        // row writer's turn of tests for each and with the erase's wrap
        // link read inline.
        if (n - i < 7 + 7 + 16 || (loadWord(p + i) & 0xFFFFFFFFFFFFFF) != rowEndBytes || x > right ||
            !eraseInLineSparesNothing() || modes.originMode)
            break;
        PlainCsi next;
        const std::size_t placed = rowStartPlacementAt(p + i + 7, n - i - 7, next);
        const std::uint8_t* const colour = p + i + 7 + placed;
        if (placed == 0 || !mayStartLoneColor(colour, n - i - 7 - placed) || colour[0] != 0x1B) break;
        look = plainSgrSteps[0].applied(look);
        curAttr = look;
        plainSgrLook_ = look;
        const int y = b.y();
        if (x < cols_) {
            const CharData blank = eraseBlank();
            if (eraseShortcuts)
                line->blankCells(static_cast<int>(x), cols_, blank);
            else
                line->replaceCells(static_cast<int>(x), cols_, blank);
            // breakWrapLink: the row below no longer continues this one.
            if (const int below = y + b.yBase() + 1; below < b.lines().count()) {
                if (BufferLine& after = b.lines()[below]; after.isWrapped()) after.setIsWrapped(false);
            }
        }
        const int row =
            static_cast<int>(next.values[0] < 2 ? 0 : std::min<std::int64_t>(next.values[0] - 1, rows_ - 1));
        b.setX(0);
        b.setY(row);
        updateRange(b, row, false);
        i += 7 + placed;
        x = 0;
        line = &b.lines()[b.yBase() + row];
        if (right >= line->count()) return i;
        line->settleBefore(0);
    }
    curAttr = look;
    plainSgrLook_ = look;
    b.setX(static_cast<int>(x));
    if (x > right) b.passedRightMargin(static_cast<int>(right));
    return i;
}
#endif

std::size_t Terminal::movesUpAndLiveRegionAt(const std::uint8_t* p, std::size_t n, int& y) {
    std::size_t moves = movesUpAt(p, n, buffer_->scrollTop(), y);
    if (moves != 0 && n - moves >= liveRegionLineBytes && p[moves] == '\r')
        moves += liveRegionLinesAndEraseAt(p + moves, n - moves, y);
    return moves;
}

std::size_t Terminal::liveRegionLinesAndEraseAt(const std::uint8_t* p, std::size_t n, int& y) {
    std::size_t i = liveRegionLinesAt(p, n, y);
    // The region's closing erase below. Lines taken leave the cursor at
    // column 0 with nothing an erase spares. Here rather than in the lines'
    // loop, where its steps cost the loop registers.
    if (i != 0 && n - i >= 3 && p[i] == 0x1B && p[i + 1] == '[' && p[i + 2] == 'J') {
        Buffer& b = *buffer_;
        eraseBelowFromRowStart(b.lines()[b.yBase() + y], y);
        i += 3;
    }
    return i;
}

// Agents redraw a live region many times a second: each line is erased
// and written again whole, the erase, the mark's cell, the text's cells, its
// extent and the step down a row here in one pass, as the row writer takes
// them one turn of its steps each.
std::size_t Terminal::liveRegionLinesAt(const std::uint8_t* p, std::size_t n, int& cursorY) {
#if !defined(__SSE2__)
    return 0;
#else
    Buffer& b = *buffer_;
    const int top = b.scrollTop();
    const Attribute look = curAttr;
    // The lines need the fast line feed's step down (new-line mode changes
    // nothing after their CR), no margins (a CR to column 0), nothing the
    // erase spares and a normalized look the reset leaves as it is, which
    // the text is then written in.
    if (!scrollNotificationBatching || modes.marginMode || b.marginMode || b.insertMode || b.x() != 0 ||
        !eraseInLineSparesNothing() || (look != plainSgrLook_ && !look.isNormalized()) ||
        plainSgrSteps[0].applied(look) != look) [[unlikely]]
        return 0;
    const int cols = cols_;
    const int bottom = b.scrollBottom();
    const CharData blank = eraseBlank();
    const BufferLine::CellTail tail = BufferLine::cellTail(look);
    auto& lines = b.lines();
    constexpr std::uint64_t lineStartBytes =
        '\r' | std::uint64_t{wholeRowEraseBytes} << 8 | std::uint64_t{0x1B} << 40 | std::uint64_t{'['} << 48;
    // Read once: the cells' stores could alias them.
    const int rowCount = lines.count();
    const int lastRow = rows_ - 1;
    const bool blankLazily = eraseShortcuts;
    // The row in a register, written back once: through the reference it
    // was stored and loaded again around every cell store.
    int y = cursorY;
    std::size_t i = 0;
    for (;;) {
        const int first = y;
        const std::size_t from = i;
        int row = b.yBase() + y;
        BufferLine* rowLine = &lines[row];
        // "CR ESC [ 2 K ESC [" from one word, the colour's reader reading on.
        while (n - i >= liveRegionLineBytes && (loadWord(p + i) & 0x00FFFFFFFFFFFFFF) == lineStartBytes) {
            std::uint32_t color = 0;
            std::uint32_t tens = 0;
            const std::size_t colour = indexedColorAt(p + i + 5, color, tens);
            if (colour == 0) break;
            const std::size_t at = i + 5 + colour;
            if (n - at < 5 || !isPrintableAscii(p[at]) || sgrHeadBytes(p + at + 1) != resetSgrBytes) break;
            // The text's end sixteen bytes a step here: it is shorter than a
            // row, and printableRunEnd's call costs a line a tenth more.
            std::size_t end = at + 5;
            for (;;) {
                if (n - end < 16) {
                    end = printableRunEnd(p, end, n);
                    break;
                }
                if (const std::uint32_t stops = printableStops16(p + end)) {
                    end += static_cast<std::size_t>(std::countr_zero(stops));
                    break;
                }
                end += 16;
            }
            const auto length = static_cast<long long>(end - at - 5);
            // The text within the row (the wrap a full row leaves pending
            // goes with the CR), then CR LF stepping down inside the region.
            if (length + 1 > cols || n - end < 2 || (p[end] | p[end + 1] << 8) != ('\r' | '\n' << 8) || y == bottom)
                break;
            BufferLine& line = *rowLine;
            if (line.count() < cols) break;
            // eraseWholeRow with its blank made once; the row below, looked
            // up for its wrap, is the next line's.
            if (blankLazily)
                line.blankCells(0, cols, blank);
            else
                line.replaceCells(0, cols, blank);
            BufferLine* const below = row + 1 < rowCount ? &lines[row + 1] : nullptr;
            if (below != nullptr && below->isWrapped()) below->setIsWrapped(false);
            // setIsWrapped(false) without its call where it changes only the
            // line's count.
            if (line.isWrapped())
                line.setIsWrapped(false);
            else
                line.countWrite();
            // The mark's colour in its lane of the text's tail, as
            // setFgOrBgWord sets it in a look.
            line.putAsciiCells(0, tail ^ ((tail ^ BufferLine::CellTail{color, color, 0, 0}) & colorLanes[tens]), p + at,
                               1);
            line.countWrite();
            if (length != 0) {
                line.putAsciiCells(1, tail, p + at + 5, length);
                line.countWrite();
            }
            line.noteWritten(static_cast<int>(length + 1), 0);
            // Below the screen's last row there is always a row.
            if (y != lastRow) {
                ++y;
                ++row;
                rowLine = below;
            }
            i = end + 2;
        }
        if (i == from) break;
        // The rows the row writer marks, where the moves and each line feed
        // leave the cursor: the lines step down from the first, so it and
        // the last widen the marks as much.
        updateRange(b, first, false);
        if (y != first) updateRange(b, y, false);
        const std::size_t moves = movesUpAt(p + i, n - i, top, y);
        if (moves == 0) break;
        i += moves;
    }
    cursorY = y;
    return i;
#endif
}

}  // namespace ansiloom
