/*
 * Holds the numbers both directions of the codec must agree on, with helpers that read and write
 * little-endian words byte by byte. A value is coded as the symbol with the highest base not above
 * it, and the difference goes into that symbol's extra bits. The frequencies of the four alphabets
 * lie end to end in one array of freqCount entries.
 */
#pragma once
// Constants and tables of the LZFSE stream format shared by the decoder and
// the encoder (internal to the library).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lzfse::format {

// The low byte is stored first, so 0x24787662 goes out as 62 76 78 24, the text shown beside it.
constexpr uint32_t endMagic = 0x24787662;   // "bvx$"
constexpr uint32_t rawMagic = 0x2d787662;   // "bvx-"
constexpr uint32_t v1Magic = 0x31787662;    // "bvx1"
constexpr uint32_t v2Magic = 0x32787662;    // "bvx2"
constexpr uint32_t lzvnMagic = 0x6e787662;  // "bvxn"

constexpr int lSymbols = 20;
constexpr int mSymbols = 20;
constexpr int dSymbols = 64;
constexpr int literalSymbols = 256;
constexpr int freqCount = lSymbols + mSymbols + dSymbols + literalSymbols;
// State counts must be powers of two, since the coder derives shifts and bit masks from them.
constexpr int lStates = 64;
constexpr int mStates = 64;
constexpr int dStates = 256;
constexpr int literalStates = 1024;

// Per-block limits every conforming decoder sizes its buffers by.
constexpr uint32_t matchesPerBlock = 10000;
constexpr uint32_t literalsPerBlock = 4 * matchesPerBlock;

// Each limit is the last base plus its largest extra value: 60 + 255, 312 + 2047 and 229372 +
// 32767.
constexpr uint32_t maxLValue = 315;
constexpr uint32_t maxMValue = 2359;
constexpr uint32_t maxDValue = 262139;

// The v1 header is a C struct of 770 bytes of fields padded to 772.
constexpr size_t v1HeaderSize = 772;
// magic, raw size and three packed 64-bit words precede the v2 frequency bits.
constexpr size_t v2FixedHeaderSize = 32;

// A base equals the one before it plus 1 << that one's extra bits, so the ranges meet without gap
// or overlap; both tables must change together.
inline constexpr std::array<uint8_t, lSymbols> lExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                              0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
inline constexpr std::array<int32_t, lSymbols> lBaseValue = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                              10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
inline constexpr std::array<uint8_t, mSymbols> mExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                              0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
inline constexpr std::array<int32_t, mSymbols> mBaseValue = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                              10, 11, 12, 13, 14, 15, 16, 24, 56, 312};
inline constexpr std::array<uint8_t, dSymbols> dExtraBits = {
    0, 0, 0, 0, 1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,  4,  5,  5,
    5, 5, 6, 6, 6,  6,  7,  7,  7,  7,  8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10,
    11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15};
// Distance 100 is symbol 18: base 92 with 4 extra bits holding 8. Value 0 marks a repeat of the
// previous distance.
inline constexpr std::array<int32_t, dSymbols> dBaseValue = {
    0,      1,      2,      3,     4,     6,     8,     10,    12,    16,    20,    24,    28,
    36,     44,     52,     60,    76,    92,    108,   124,   156,   188,   220,   252,   316,
    380,    444,    508,    636,   764,   892,   1020,  1276,  1532,  1788,  2044,  2556,  3068,
    3580,   4092,   5116,   6140,  7164,  8188,  10236, 12284, 14332, 16380, 20476, 24572, 28668,
    32764,  40956,  49148,  57340, 65532, 81916, 98300, 114684, 131068, 163836, 196604, 229372};

inline uint32_t load32(const uint8_t* p) {
    // The casts come first because a byte promotes to int, where 128 or more shifted by 24 would
    // not fit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t load64(const uint8_t* p) {
    return uint64_t(load32(p)) | uint64_t(load32(p + 4)) << 32;
}

inline void store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

inline void store64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace lzfse::format
