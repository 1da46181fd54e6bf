/*
 * Writes data[begin, end) as one LZVN payload. A finder limited to the largest codable distance is
 * primed with earlier data, a greedy parse hands over literals and matches, and the emitter picks
 * opcodes for them, tracking the last distance so that repeats can leave it out. The end opcode
 * must come last.
 */
#include "LZFSE/Lzvn.h"
#include "LZFSE/MatchFinder.h"

#include <algorithm>

namespace lzfse::lzvn {
namespace {

constexpr size_t maxDistance = 65535;
// Opcodes that carry literals and a match fit fewer match lengths as the
// literal count grows: the rest of their byte range holds other opcodes.
constexpr size_t maxShortMatch[4] = {10, 8, 6, 4};

class Emitter {
public:
    explicit Emitter(std::vector<uint8_t>& out) : out_(out) {}

    void literals(const uint8_t* p, size_t n) {
        while (n) {
            // One opcode holds at most 255 + 16 = 271 literals: 300 become e0 ff with 271 and e0
            // 0d with 29.
            const size_t take = std::min<size_t>(n, 271);
            if (take < 16) {
                out_.push_back(uint8_t(0xe0 | take));
            } else {
                out_.push_back(0xe0);
                out_.push_back(uint8_t(take - 16));
            }
            out_.insert(out_.end(), p, p + take);
            p += take;
            n -= take;
        }
    }

    // n literal bytes at p, then a match of `length` at `distance`.
    void sequence(const uint8_t* p, size_t n, size_t length, size_t distance) {
        if (n > 3) {
            literals(p, n);
            p += n;
            n = 0;
        }
        // Without literals the short repeat form would collide with other opcodes, 0x06 being the
        // end marker, so match-only opcodes are used.
        if (n == 0 && distance == previous_) {
            repeat(length);
            return;
        }
        const unsigned l = unsigned(n);
        // With one literal, a length of 9 would give bytes from 0x70 up, which are undefined,
        // hence the cap of 8.
        size_t first = std::min(length, maxShortMatch[l]);
        if (distance == previous_) {
            out_.push_back(uint8_t(l << 6 | (first - 3) << 3 | 6));
        } else if (distance < 16384 && (distance >= 1536 || length > first)) {
            // This form reaches length 34 at once, so it also serves near matches too long for the
            // short form. Lengths are stored less 3, so a match coming here must be at least 3
            // long.
            first = std::min<size_t>(length, 34);
            const unsigned word = (unsigned(first - 3) & 3) | unsigned(distance) << 2;
            out_.push_back(uint8_t(0xa0 | l << 3 | (first - 3) >> 2));
            out_.push_back(uint8_t(word));
            out_.push_back(uint8_t(word >> 8));
        } else if (distance < 1536) {
            // Distances below 1536 keep the high part at 5 or less; 6 and 7 in the low three bits
            // select other forms.
            out_.push_back(uint8_t(l << 6 | (first - 3) << 3 | distance >> 8));
            out_.push_back(uint8_t(distance));
        } else {
            out_.push_back(uint8_t(l << 6 | (first - 3) << 3 | 7));
            out_.push_back(uint8_t(distance));
            out_.push_back(uint8_t(distance >> 8));
        }
        out_.insert(out_.end(), p, p + n);
        previous_ = distance;
        repeat(length - first);
    }

    void end() {
        out_.push_back(0x06);
        // The decoder demands exactly 8 bytes from the end opcode on.
        out_.insert(out_.end(), 7, 0);
    }

private:
    // More of a match at the previous distance.
    void repeat(size_t length) {
        while (length) {
            const size_t take = std::min<size_t>(length, 271);
            if (take < 16) {
                out_.push_back(uint8_t(0xf0 | take));
            } else {
                out_.push_back(0xf0);
                out_.push_back(uint8_t(take - 16));
            }
            length -= take;
        }
    }

    std::vector<uint8_t>& out_;
    size_t previous_ = 0;
};

}  // namespace

void encode(std::span<const uint8_t> data, size_t begin, size_t end, std::vector<uint8_t>& out) {
    // The view stops at end, so the finder has no data past this block to match against.
    MatchFinder finder(data.first(end), maxDistance);
    // Prime the finder with the window before this block.
    for (size_t p = begin > maxDistance ? begin - maxDistance : 0; p < begin; ++p) finder.insert(p);
    Emitter emit(out);
    parseGreedy(begin, end, finder, [&](size_t literalStart, size_t literals, Match m) {
        if (m.length)
            emit.sequence(data.data() + literalStart, literals, m.length, m.distance);
        else
            emit.literals(data.data() + literalStart, literals);
    });
    emit.end();
}

}  // namespace lzfse::lzvn
