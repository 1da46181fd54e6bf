/*
 * Decodes one LZVN payload into the output window. A table built at compile time maps the opcode
 * byte to its form; the loop then reads the literal count, match length and distance, writes the
 * literals and after them the match. The last distance carries over between opcodes, and success
 * needs an end opcode with exactly its padding behind it.
 */
#include "LZFSE/Lzvn.h"

#include <array>

namespace lzfse::lzvn {
namespace {

enum class Op : uint8_t { smallDistance, mediumDistance, largeDistance, previousDistance,
                          smallMatch, largeMatch, smallLiteral, largeLiteral, nop, end, undefined };

constexpr Op classify(unsigned op) {
    if (op >= 0xf0) return op == 0xf0 ? Op::largeMatch : Op::smallMatch;
    if (op >= 0xe0) return op == 0xe0 ? Op::largeLiteral : Op::smallLiteral;
    if (op >= 0xd0) return Op::undefined;
    // The range tests must come before the switch on the low bits: 0xa6 ends in 110 but is a
    // medium distance opcode.
    if (op >= 0xa0 && op < 0xc0) return Op::mediumDistance;
    if (op >= 0x70 && op < 0x80) return Op::undefined;
    switch (op & 7) {
    case 7: return Op::largeDistance;
    case 6:
        // Below 0x40, where the literal count would be 0, codes ending in 110 have other meanings.
        if (op >= 0x40) return Op::previousDistance;
        if (op == 0x06) return Op::end;
        return (op == 0x0e || op == 0x16) ? Op::nop : Op::undefined;
    default: return Op::smallDistance;
    }
}

constexpr std::array<Op, 256> opTable = [] {
    std::array<Op, 256> t{};
    for (unsigned i = 0; i < 256; ++i) t[i] = classify(i);
    return t;
}();

}  // namespace

DecodeResult decode(std::span<const uint8_t> src, OutputWindow& out) {
    const size_t n = src.size();
    size_t i = 0;
    size_t distance = 0;  // the previous match distance; none yet
    while (i < n) {
        const unsigned op = src[i];
        size_t opLength = 1;
        size_t literals = 0;
        size_t matchLength = 0;
        // Default for opcodes that carry no distance of their own; those with literals alone pass
        // it on unchanged.
        size_t d = distance;
        switch (opTable[op]) {
        case Op::smallDistance:  // LLMMMDDD DDDDDDDD
            opLength = 2;
            literals = op >> 6;
            matchLength = ((op >> 3) & 7) + 3;
            if (n - i < 2) return DecodeResult::corrupt;
            d = (op & 7) << 8 | src[i + 1];
            break;
        case Op::mediumDistance: {  // 101LLMMM DDDDDDMM DDDDDDDD
            opLength = 3;
            literals = (op >> 3) & 3;
            if (n - i < 3) return DecodeResult::corrupt;
            // The low two bits of the word finish the match length and the other 14 are the
            // distance. Bytes a9 43 1f give 1 literal, length (4 | 3) + 3 = 10 and distance 0x1f43
            // >> 2 = 2000.
            unsigned word = src[i + 1] | src[i + 2] << 8;
            matchLength = ((op & 7) << 2 | (word & 3)) + 3;
            d = word >> 2;
            break;
        }
        case Op::largeDistance:  // LLMMM111 DDDDDDDD DDDDDDDD
            opLength = 3;
            literals = op >> 6;
            matchLength = ((op >> 3) & 7) + 3;
            if (n - i < 3) return DecodeResult::corrupt;
            d = src[i + 1] | src[i + 2] << 8;
            break;
        case Op::previousDistance:  // LLMMM110
            literals = op >> 6;
            matchLength = ((op >> 3) & 7) + 3;
            break;
        case Op::smallMatch:  // 1111MMMM
            matchLength = op & 15;
            break;
        case Op::largeMatch:  // 11110000 MMMMMMMM
            opLength = 2;
            if (n - i < 2) return DecodeResult::corrupt;
            // Continues where the one-byte form stops at 15, covering 16 to 271.
            matchLength = src[i + 1] + 16u;
            break;
        case Op::smallLiteral:  // 1110LLLL
            literals = op & 15;
            break;
        case Op::largeLiteral:  // 11100000 LLLLLLLL
            opLength = 2;
            if (n - i < 2) return DecodeResult::corrupt;
            literals = src[i + 1] + 16u;
            break;
        case Op::nop:
            ++i;
            continue;
        case Op::end:  // the opcode and seven padding bytes end the payload
            if (n - i != 8) return DecodeResult::corrupt;
            return DecodeResult::done;
        case Op::undefined:
            return DecodeResult::corrupt;
        }
        if (n - i < opLength + literals) return DecodeResult::corrupt;
        if (!out.literal(src.data() + i + opLength, literals)) return DecodeResult::cut;
        i += opLength + literals;
        if (matchLength) {
            // Tested after the literals are written, because the match may reach into them: a
            // first opcode with one literal and distance 1 is valid. Distance 0 also catches a
            // repeat before any distance was set.
            if (d == 0 || d > out.size()) return DecodeResult::corrupt;
            if (!out.match(d, matchLength)) return DecodeResult::cut;
        }
        distance = d;
    }
    return DecodeResult::corrupt;  // no end-of-stream opcode
}

}  // namespace lzfse::lzvn
