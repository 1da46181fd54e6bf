// Feeding: the parser, and the shortcut that takes the plainest output
// (text, CR, LF, SGR without sub-parameters and erase in line) while the
// parser rests in ground, making the same calls the parser would make for
// it.

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Ansiloom/BaseTypes.h"
#include "Ansiloom/Parser/ByteWords.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalSgrSteps.h"

namespace ansiloom {

namespace {

using namespace bytewords;
using namespace sgr;

bool isPrintableAscii(std::uint8_t b) { return b >= 0x20 && b < 0x7F; }

// The first control (below 0x20) in p[from, n), or n.
std::size_t nextControl(const std::uint8_t* p, std::size_t from, std::size_t n) {
    std::size_t j = from;
#if defined(__SSE2__)
    // Sixteen bytes a step: non-ASCII lines run long between controls.
    while (n - j >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
        // Saturating 0x1F off leaves zero exactly for the controls.
        const __m128i controls = _mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_set1_epi8(0x1F)), _mm_setzero_si128());
        if (const auto found = static_cast<std::uint32_t>(_mm_movemask_epi8(controls)))
            return j + static_cast<std::size_t>(std::countr_zero(found));
        j += 16;
    }
#endif
    while (n - j >= 8) {
        if (const std::uint64_t controls = controlBytes(loadWord(p + j)))
            return j + static_cast<std::size_t>(std::countr_zero(controls)) / 8;
        j += 8;
    }
    while (j < n && p[j] >= 0x20) ++j;
    return j;
}

std::uint32_t sgrHeadBytes(const std::uint8_t* p) {
    std::uint32_t head;
    std::memcpy(&head, p, sizeof head);
    return head;
}

// "ESC [ 0 m" as sgrHeadBytes reads it, and "ESC [ m" in its low three bytes.
constexpr std::uint32_t resetSgrBytes = 0x1B | '[' << 8 | '0' << 16 | std::uint32_t{'m'} << 24;
constexpr std::uint32_t shortResetSgrBytes = 0x1B | '[' << 8 | 'm' << 16;

// All ones when `condition` holds, else zero, as a value the compiler
// cannot see is one of two: selects made with it stay selects, where
// ternaries and multiplies by a bool come out as branches.
inline std::uint32_t opaqueMask(bool condition) {
    std::uint32_t mask = -std::uint32_t{condition};
    asm("" : "+r"(mask));
    return mask;
}

// The colour word as the foreground's or the background's, picked by masks:
// the two come mixed, and a branch on which would be mispredicted.
inline void setFgOrBgWord(Attribute& a, std::uint32_t word, bool foreground) {
    const std::uint32_t toFg = Attribute::colorMask & opaqueMask(foreground);
    const std::uint32_t toBg = Attribute::colorMask ^ toFg;
    a.a0 = (a.a0 & ~toFg) | (word & toFg);
    a.a1 = (a.a1 & ~toBg) | (word & toBg);
}

// The parameters of "ESC [ ... m" one at a time, for feed's ground shortcut.
class PlainSgrReader {
public:
    PlainSgrReader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}

    // The next parameter (0 when empty) and the byte after it; false when
    // the input ends first or the parameter has more digits than the
    // shortcut reads (the parser then takes the sequence).
    bool next(std::uint32_t& value, std::uint8_t& after) {
        if (n_ - k_ >= 8) {
            // Up to seven digits from one word, as the parser reads them.
            const std::uint64_t word = loadWord(p_ + k_);
            const std::uint64_t nonDigits = nonDigitBytes(word);
            if (nonDigits == 0) return false;
            const auto length = static_cast<unsigned>(std::countr_zero(nonDigits)) / 8;
            value =
                static_cast<std::uint32_t>(length <= 4 ? shortDigitsValue(word, length) : digitsValue(word, length));
            after = static_cast<std::uint8_t>(word >> (8 * length));
            k_ += length + 1;
            return true;
        }
        value = 0;
        for (int digits = 0; k_ < n_; ++k_) {
            const unsigned digit = p_[k_] - unsigned{'0'};
            if (digit > 9) break;
            if (++digits > maxDigits) return false;
            value = value * 10 + digit;
        }
        // Cut by the end of the input: the parser keeps the partial sequence.
        if (k_ == n_) return false;
        after = p_[k_++];
        return true;
    }

    // Whether the input holds a whole colour from here as leadCode,
    // colorPrefix and shortColor read it: they check no more (one test per
    // list in place of three).
    bool roomForColor() const { return n_ - k_ >= 2 + 5 + 16; }

    // Steps over "38;5;", "48;5;", "38;2;" or "48;2;", the start of nearly
    // every colour, in one test: true with the code and the mode.
    bool colorPrefix(std::uint32_t& code, std::uint32_t& mode) {
        const std::uint64_t word = loadWord(p_ + k_);
        constexpr std::uint64_t shape = 0xFF00FFFF00;  // "?8;?;"
        constexpr std::uint64_t expected = 0x3B003B3800;
        const auto tens = static_cast<std::uint32_t>(word & 0xFF) - '3';
        const auto modeDigit = static_cast<std::uint32_t>(word >> 24 & 0xFF);
        if (!(((word & shape) == expected) & (tens <= 1) & ((modeDigit == '5') | (modeDigit == '2')))) return false;
        code = 38 + 10 * tens;
        mode = modeDigit - '0';
        k_ += 5;
        return true;
    }

#if defined(__SSE2__)
    // A list that is one colour, "38;2;R;G;B", "38;5;N" or the same with 48,
    // from the start: what gradients and agents' frames send before nearly
    // every character, read without the list loop. True with the colour
    // word and whether it is the foreground's; false, without moving, for
    // any other list (more codes after it included). The two modes come
    // mixed, so both are taken alike (shortColor picks without a branch).
    bool loneColor(std::uint32_t& word, std::uint32_t& tens) {
        if (n_ < 7 + 16) return false;
        // ESC [ ?8;?; with a '3' or a '4', then a '2' or a '5'.
        const std::uint64_t head = loadWord(p_);
        constexpr std::uint64_t shape = 0x00FF00FFFF00FFFF;
        constexpr std::uint64_t expected = 0x003B003B38005B1B;
        tens = static_cast<std::uint32_t>(head >> 16 & 0xFF) - '3';
        const auto mode = static_cast<std::uint32_t>(head >> 40 & 0xFF) - '0';
        if (((head & shape) != expected) | (tens > 1) | ((mode != 2) & (mode != 5))) return false;
        k_ = 7;
        std::uint8_t after = 0;
        if (!shortColor(mode, word, after) || after != 'm') {
            k_ = 2;
            return false;
        }
        return true;
    }

    // The colour after colorPrefix's "5;" or "2;" when its numbers have one
    // to three digits: true with the colour word and the byte after it.
    // "N" and "R;G;B" are both read and one is picked, as the two modes come
    // mixed and a branch on the mode would be mispredicted half the time.
    // False, without moving, for any other shape (the caller then reads it
    // one number at a time).
    bool shortColor(std::uint32_t mode, std::uint32_t& word, std::uint8_t& after) {
        // One 16-byte load finds the separators of all three numbers and
        // reads their values, each at its last digit.
        const std::uint8_t* const at = p_ + k_;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i isDigit =
            _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
        const auto digits = static_cast<std::uint32_t>(_mm_movemask_epi8(isDigit));
        const auto semicolons = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(';'))));
        // Three stops past the sixteen bytes: a run of digits as long as the
        // load leaves every stop at most 18 (then refused below), so the
        // shift there stays defined.
        const std::uint32_t allStops = (~digits & 0xFFFF) | 0x70000;
        std::uint32_t stops = allStops;
        const auto first = static_cast<unsigned>(std::countr_zero(stops));
        stops &= stops - 1;
        const auto second = static_cast<unsigned>(std::countr_zero(stops));
        stops &= stops - 1;
        const auto third = static_cast<unsigned>(std::countr_zero(stops));
        const std::uint32_t indexed = opaqueMask(mode == 5);
        const unsigned end = (first & indexed) | (third & ~indexed);
        // Before the end, only digits and ';' (empty numbers are 0, as the
        // parser reads them) and no four digits in a row, more than this
        // reads.
        const std::uint32_t longNumbers = digits & digits >> 1 & digits >> 2 & digits >> 3;
        if (((longNumbers | (allStops ^ semicolons)) & ((1u << end) - 1)) != 0) return false;
        // Every number's value, capped at 255, in the byte after its last
        // digit: its units, tens by a 16-bit multiply (no byte overflows)
        // and hundreds by another, saturated for 3 and more.
        const __m128i units = _mm_and_si128(_mm_sub_epi8(v, _mm_set1_epi8('0')), isDigit);
        const __m128i tens = _mm_mullo_epi16(_mm_slli_si128(units, 1), _mm_set1_epi16(10));
        const __m128i hundreds = _mm_and_si128(_mm_slli_si128(units, 2), _mm_slli_si128(isDigit, 1));
        const __m128i hundredsValue =
            _mm_or_si128(_mm_mullo_epi16(_mm_min_epu8(hundreds, _mm_set1_epi8(2)), _mm_set1_epi16(100)),
                         _mm_cmpgt_epi8(hundreds, _mm_set1_epi8(2)));
        const __m128i values = _mm_and_si128(_mm_adds_epu8(_mm_add_epi8(units, tens), hundredsValue), isDigit);
        alignas(16) std::uint8_t valueAt[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(valueAt), _mm_slli_si128(values, 1));
        // An RGB colour that passed ends within the load; the other stops
        // of an indexed one may not, and are not used.
        const std::uint32_t r = valueAt[first & 15];
        const std::uint32_t g = valueAt[second & 15];
        const std::uint32_t b = valueAt[third & 15];
        word = (r & indexed) | ((Attribute::trueColorBit | r << 16 | g << 8 | b) & ~indexed);
        after = at[end];
        k_ += end + 1;
        return true;
    }
#endif

    // Steps over a one-digit code and its ';' ("1;" of "1;48;5;N"): the
    // digit, or noLeadSgrCode without moving when there is none. Chosen
    // by selects, as lists with and without one come mixed.
    std::size_t leadCode() {
        const auto digit = static_cast<std::size_t>(p_[k_] - unsigned{'0'});
        // Multiplied rather than selected: the compiler made a branch of it.
        const std::size_t lead = std::size_t{digit <= 9} & std::size_t{p_[k_ + 1] == ';'};
        k_ += 2 * lead;
        return noLeadSgrCode - lead * (noLeadSgrCode - digit);
    }

    std::size_t consumed() const { return k_; }

private:
    // No overflow to think about in 32 bits.
    static constexpr int maxDigits = 9;
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t k_ = 2;  // after ESC [
};

#if defined(__SSE2__)
// A bit for each of the sixteen bytes at p that ends a printable ASCII run.
[[gnu::always_inline]] inline std::uint32_t printableStops16(const std::uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Bytes from 0x80 are negative as signed bytes: below 0x20 too.
    const __m128i printable =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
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

#if defined(__SSE2__)
// applyPlainSgrList for a list that is one colour: its length, or 0 with
// `look` as it was. Out of line, so that the lists around it keep their code
// as it was.
[[gnu::noinline]] std::size_t applyLoneColor(const std::uint8_t* p, std::size_t n, Attribute& look) {
    PlainSgrReader reader(p, n);
    std::uint32_t word = 0;
    std::uint32_t tens = 0;
    if (!reader.loneColor(word, tens)) return 0;
    setFgOrBgWord(look, word, tens == 0);
    return reader.consumed();
}

// Whether p may start a lone colour ("ESC [ 38;" or "ESC [ 48;") with room
// for loneColor's load.
[[gnu::always_inline]] inline bool mayStartLoneColor(const std::uint8_t* p, std::size_t n) {
    return n >= 7 + 16 && p[3] == '8' && p[4] == ';';
}
#endif

// applyPlainSgrList for two codes of one or two digits ("ESC [ 1 ; 3 1 m",
// "ESC [ 0 1 ; 3 6 m"), how listings and compilers colour a name and history
// graphs a line: the list loop takes a second turn for a first code of two
// digits. Nine bytes at p; the length, or 0 with `look` as it was. Out of
// line, as applyLoneColor. The digit counts are picked by arithmetic, as the
// forms come mixed.
[[gnu::noinline]] std::size_t applyTwoCodes(const std::uint8_t* p, Attribute& look) {
    const std::uint8_t* const q = p + 2;
    const unsigned a0 = q[0] - unsigned{'0'};
    const unsigned a1 = q[1] - unsigned{'0'};
    const unsigned aLength = 1 + unsigned{a1 <= 9};
    const unsigned b0 = q[aLength + 1] - unsigned{'0'};
    const unsigned b1 = q[aLength + 2] - unsigned{'0'};
    const unsigned bLength = 1 + unsigned{b1 <= 9};
    const unsigned end = aLength + 1 + bLength;
    if (!((a0 <= 9) & (q[aLength] == ';') & (b0 <= 9) & (q[end] == 'm'))) return 0;
    const unsigned first = a0 + (9 * a0 + a1) * (aLength - 1);
    const unsigned second = b0 + (9 * b0 + b1) * (bLength - 1);
    if (!(plainSgrSteps[first].known & plainSgrSteps[second].known)) return 0;
    look = plainSgrSteps[second].applied(plainSgrSteps[first].applied(look));
    return 2 + end + 1;
}

// What cmdCharAttributes makes of the whole "ESC [ digits and ; m" at p,
// read and applied to `look` (normalized) in one pass: no list is built and
// nothing is dispatched. Its length, or 0 with `look` as it was.
// Inline into feedGround and writeRunsOnRow: every list would otherwise pay
// the call and its saved registers. `loneColors` tries a list of one colour
// first, for the row writer, where coloured cells come one after another;
// feedGround's lists (mostly before a line's first text) go without it,
// which left search hits and sgr lists faster.
template <bool loneColors>
[[gnu::always_inline]] inline std::size_t applyPlainSgrList(const std::uint8_t* p, std::size_t n, Attribute& look) {
    // The resets closing nearly every coloured run, without the list loop:
    // compilers and search tools send the short one after every word.
    if (n >= 4) {
        const std::uint32_t head = sgrHeadBytes(p);
        if (head == resetSgrBytes || (head & 0xFFFFFF) == shortResetSgrBytes) {
            look = plainSgrSteps[0].applied(look);
            return head == resetSgrBytes ? 4 : 3;
        }
        // One code of one or two digits ("ESC [ 1 m", "ESC [ 3 4 m"), most
        // of what tools colour a word or a graph's line with; the 'm' is
        // looked for first, as colour lists have none there.
        const bool oneDigit = (head >> 24) == 'm';
        if (oneDigit || (n >= 5 && p[4] == 'm')) {
            const unsigned tens = (head >> 16 & 0xFF) - unsigned{'0'};
            const unsigned units = (head >> 24) - unsigned{'0'};
            if ((head & 0xFFFF) == (0x1B | '[' << 8) && tens <= 9 && (oneDigit || units <= 9)) {
                const SgrStep& step = plainSgrSteps[oneDigit ? tens : 10 * tens + units];
                if (step.known) {
                    look = step.applied(look);
                    return oneDigit ? 4 : 5;
                }
            }
        }
    }
    if (n < 3 || p[1] != '[') return 0;
#if defined(__SSE2__)
    // Its reader loads sixteen bytes after "ESC [ 38;2;" or "ESC [ 38;5;".
    if (loneColors && n >= 7 + 16 && p[3] == '8' && p[4] == ';')
        if (const std::size_t length = applyLoneColor(p, n, look)) return length;
#endif
    // The call only where the list may have that shape: cursor moves and
    // erases come this way too.
    if (loneColors && n >= 9 && ((p[3] == ';') | (p[4] == ';')) && ((p[6] == 'm') | (p[7] == 'm') | (p[8] == 'm')))
        if (const std::size_t length = applyTwoCodes(p, look)) return length;
    PlainSgrReader reader(p, n);
    Attribute a = look;
    std::uint32_t code = 0;
    std::uint32_t mode = 0;
    std::uint8_t after = 0;
    for (;;) {
        const bool room = reader.roomForColor();
        const SgrStep& lead = leadSgrSteps[room ? reader.leadCode() : noLeadSgrCode];
        if (!lead.known) return 0;
        a = lead.applied(a);
        if (room && reader.colorPrefix(code, mode)) {
#if defined(__SSE2__)
            std::uint32_t word = 0;
            if (reader.shortColor(mode, word, after)) [[likely]] {
                setFgOrBgWord(a, word, code == 38);
                if (after == 'm') break;
                if (after != ';') return 0;
                continue;
            }
#endif
        } else {
            if (!reader.next(code, after)) return 0;
            if (code < plainSgrSteps.size() && plainSgrSteps[code].known) {
                a = plainSgrSteps[code].applied(a);
            } else if (code == 4) {
                a = plainUnderline(a);
            } else if (code == 38 || code == 48 || code == 58) {
                if (after != ';' || !reader.next(mode, after) || after != ';') return 0;
            } else {
                return 0;  // unknown to this terminal: the parser's path reports it
            }
        }
        if (code == 38 || code == 48 || code == 58) {
            // Only whole "5;N" and "2;R;G;B" colours; the rest (cut short,
            // other modes) is the parser's.
            std::uint32_t word = 0;
            if (mode == 5) {
                std::uint32_t index = 0;
                if (!reader.next(index, after)) return 0;
                word = capped(index);
            } else if (mode == 2) {
                std::uint32_t r = 0, g = 0, b = 0;
                if (!reader.next(r, after) || after != ';' || !reader.next(g, after) || after != ';' ||
                    !reader.next(b, after))
                    return 0;
                word = trueColorWord(r, g, b);
            } else {
                return 0;
            }
            if (code == 38)
                a.setFgWord(word);
            else if (code == 48)
                a.setBgWord(word);
            else
                a.setUnderlineColorWord(underlineColorWord(word));
        }
        if (after == 'm') break;
        if (after != ';') return 0;
    }
    look = a;
    return reader.consumed();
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

// Whether p holds "ESC [ K" (p[0] is ESC), the form of eraseInLineAt that
// follows nearly every list in tool output.
[[gnu::always_inline]] inline bool isBareEraseInLine(const std::uint8_t* p, std::size_t n) {
    return n >= 3 && p[1] == '[' && p[2] == 'K';
}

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
[[gnu::noinline]] std::size_t putLettersBetweenLists(const std::uint8_t* p, std::size_t n, Attribute& look,
                                                     BufferLine& line, long long& x, long long right) {
    // A pointer into the input, not an index: fewer values live per turn.
    const std::uint8_t* q = p;
    const std::uint8_t* const end = p + n;
    const long long from = x;
    while (end - q >= 2 && q[1] == 0x1B && isPrintableAscii(q[0]) && x <= right) {
        line.putAsciiCells(static_cast<int>(x), BufferLine::cellTail(look), q, 1);
        ++x;
        ++q;
        const auto left = static_cast<std::size_t>(end - q);
        // An erase or any other sequence the list steps refuse is the
        // caller's.
        std::size_t listLength = 0;
#if defined(__SSE2__)
        // Nearly always a lone colour in frames: read before the list
        // steps' other shapes.
        if (mayStartLoneColor(q, left)) {
            PlainSgrReader reader(q, left);
            std::uint32_t word = 0;
            std::uint32_t tens = 0;
            if (reader.loneColor(word, tens)) {
                setFgOrBgWord(look, word, tens == 0);
                listLength = reader.consumed();
            }
        }
#endif
        if (listLength == 0) listLength = applyPlainSgrList<true>(q, left, look);
        if (listLength == 0) break;
        q += listLength;
    }
    line.noteWritten(static_cast<int>(x), static_cast<std::uint64_t>(x - from));
    return static_cast<std::size_t>(q - p);
}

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

}  // namespace

void Terminal::plainCsiShortcut(const std::int64_t* values, std::size_t count, std::uint8_t finalByte) {
    static constexpr char separators[] = ";";
    const Parameters pars(std::span(values, count), std::string_view(separators, count - 1));
    // The cursor placed, as frames and status lines do before every row:
    // its handler without the dispatch.
    if (finalByte == 'H') return cmdCursorPosition(pars);
    // The call the parser makes for the sequence; the repaint watch is off
    // here (groundShortcutOpen), so its dispatch observes nothing first.
    csiDispatch(pars, {}, finalByte);
}

void Terminal::eraseInLineShortcut(std::int64_t mode) {
    // The repaint watch is off here (groundShortcutOpen): the parser's
    // dispatch would observe nothing before the erase.
    // The whole row, which redrawn frames and progress lines erase before
    // each line: the general way's checks made once.
    if ((mode == 0 || mode == 2) && eraseInLineSparesNothing()) {
        Buffer& b = *buffer_;
        BufferLine& line = b.lines()[b.y() + b.yBase()];
        if (mode == 0)
            eraseRowEnd(line, b.y(), b.x());
        else
            eraseWholeRow(line, b.y());
        updateRange(b, b.y(), false);
        return;
    }
    eraseInLine(mode, false, false);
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
    const std::size_t length = applyPlainSgrList<false>(p, n, a);
    if (length != 0) {
        curAttr = a;
        plainSgrLook_ = a;
    }
    return length;
}

std::size_t Terminal::writeRunsOnRow(const std::uint8_t* p, std::size_t runLength, std::size_t n) {
    Buffer& b = *buffer_;
    const long long right = b.rightMarginInEffect();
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
    BufferLine::CellTail tail = BufferLine::cellTail(look);
    // Cells put since the row's extent was last told: after an erase, none
    // until the next run, whose extent the general way would tell alone.
    bool unnoted = false;
    auto noteExtent = [&](long long end) {
        if (unnoted) line->noteWritten(static_cast<int>(end), 0);
        unnoted = false;
    };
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
            storeLook();
            if (room > 0) {
                line->putAsciiCells(static_cast<int>(x), tail, p + i, room);
                line->countWrite();
                unnoted = true;
            }
            noteExtent(right + 1);
            b.setX(static_cast<int>(right + 1));
            b.clearWrapBelowCursor();
            if (!fastWrap()) b.wrapToNextLine();
            updateRange(b, b.y(), false);
            line = &b.lines()[b.yBase() + b.y()];
            x = b.x();
            line->settleBefore(x);
            const auto rest = std::span(p + i + room, j - i - static_cast<std::size_t>(room));
            if (right >= line->count()) {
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
                if (!isBareEraseInLine(p + i, n - i) && (length = applyPlainSgrList<true>(p + i, n - i, look)) != 0) {
                    i += length;
                    j = printableRunEndNear(p, i, n);
                    if (j == i + 1 && j < n && p[j] == 0x1B && x <= right) {
                        // One letter before the next list: the letters
                        // between lists, on from it.
                        i += putLettersBetweenLists(p + i, n - i, look, *line, x, right);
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
                    } else {
                        b.setX(static_cast<int>(x));
                        if (x > right) b.passedRightMargin(static_cast<int>(right));
                        eraseInLineShortcut(mode);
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
                    plainCsiShortcut(csi.values, csi.count, csi.finalByte);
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
                if (!fastLineFeed()) return i + 1;
                i += 2;
                line = &b.lines()[b.yBase() + b.y()];
                x = b.x();
                if (right >= line->count()) return i;
                line->settleBefore(x);
                updateRange(b, b.y(), false);
            } else {
                // A lone CR, which progress lines redraw their row after:
                // the same row from its start.
                ++i;
                x = b.x();
                line->settleBefore(x);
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
            if ((length = eraseInLineAt(p + i, n - i, mode)) != 0) {
                eraseInLineShortcut(mode);
            } else if ((length = plainCsiAt(p + i, n - i, csi)) != 0) {
                plainCsiShortcut(csi.values, csi.count, csi.finalByte);
                i += length;
                if (!groundShortcutOpen()) break;
                continue;
            } else {
                break;
            }
        }
        i += length;
    }
    return i;
}

}  // namespace ansiloom
