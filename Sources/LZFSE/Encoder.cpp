/*
 * Turns a byte buffer into a stream, cutting it into segments and writing a segment as compressed
 * blocks or, if that does not make it smaller, as one raw block. On the LZFSE path a greedy parse
 * feeds literals and matches to a block writer, which gathers triples until a block limit is near,
 * then scales symbol counts, builds state tables and codes the payloads backwards. The block
 * header is reserved first and filled last, since it holds sizes and final coder states.
 */
#include "LZFSE/Format.h"
#include "LZFSE/Fse.h"
#include "LZFSE/Lzfse.h"
#include "LZFSE/Lzvn.h"
#include "LZFSE/MatchFinder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <optional>

namespace lzfse {
namespace {

using namespace format;

// Inputs below this size go as LZVN, which has no table overhead.
constexpr size_t lzvnThreshold = 4096;
// Input is encoded in segments; a segment that does not shrink is stored raw.
constexpr size_t segmentSize = size_t(1) << 18;
// A block's literal count is padded to a multiple of 4 and must stay within
// the per-block limit; keep a margin for the padding.
constexpr uint32_t blockLiteralLimit = literalsPerBlock - 4;

void appendHeader(std::vector<uint8_t>& out, uint32_t magic, uint32_t raw) {
    const size_t at = out.size();
    out.resize(at + 8);
    store32(out.data() + at, magic);
    store32(out.data() + at + 4, raw);
}

// Index of the last base not above value. An L value of 18 finds 20 as the first larger base and
// steps back to symbol 16, whose base is 16, leaving 2 for the extra bits.
template <size_t S>
uint8_t symbolFor(const std::array<int32_t, S>& base, uint32_t value) {
    return uint8_t(std::upper_bound(base.begin(), base.end(), int32_t(value)) - base.begin() - 1);
}

// Scales symbol counts to frequencies summing to exactly `states`, giving
// every used symbol at least 1.
void normalize(const uint32_t* counts, int symbols, int states, uint16_t* freq) {
    uint64_t total = 0;
    for (int i = 0; i < symbols; ++i) total += counts[i];
    if (total == 0) {
        std::fill(freq, freq + symbols, 0);
        return;
    }
    int sum = 0;
    int largest = 0;
    for (int i = 0; i < symbols; ++i) {
        // Adding total / 2 rounds to nearest. Three equal counts over 64 states give 21 each, sum
        // 63, and the first of them then gets the missing 1.
        int f = int((uint64_t(counts[i]) * states + total / 2) / total);
        if (counts[i] && f == 0) f = 1;
        freq[i] = uint16_t(f);
        sum += f;
        if (freq[i] > freq[largest]) largest = i;
    }
    if (sum <= states) {
        freq[largest] = uint16_t(freq[largest] + states - sum);
        return;
    }
    // Over by rounding up small counts: take from the largest frequencies.
    while (sum > states) {
        int top = 0;
        for (int i = 1; i < symbols; ++i)
            if (freq[i] > freq[top]) top = i;
        // Every alphabet here has fewer symbols than states, so while the sum is too high the top
        // frequency is at least 2, and taking a quarter of it, or 1, leaves it above 0.
        const int take = std::min(sum - states, std::max(1, freq[top] / 4));
        freq[top] = uint16_t(freq[top] - take);
        sum -= take;
    }
}

// How one symbol moves the coder state: states from s0 up emit `bits` bits and use delta0, lower
// states emit one bit less and use delta1.
struct EncoderEntry {
    int s0 = 0;
    int bits = 0;
    int delta0 = 0;
    int delta1 = 0;
};

template <size_t S>
std::array<EncoderEntry, S> encoderTable(const uint16_t* freq, int states) {
    std::array<EncoderEntry, S> table{};
    const int statesClz = std::countl_zero(uint32_t(states));
    int offset = 0;
    for (size_t i = 0; i < S; ++i) {
        const int f = freq[i];
        if (f == 0) continue;
        // k brings f << k into states .. 2 * states - 1. For f = 3 of 64 states k is 5 and s0 is
        // 96 - 64 = 32, so states 32..63 lead to the symbol's first slot with 5 bits, and 0..31 to
        // its other two with 4 bits.
        const int k = std::countl_zero(uint32_t(f)) - statesClz;
        // With k = 0 the symbol owns all the states, s0 is 0 and delta1 is not used; the test
        // avoids a shift by -1.
        table[i] = {(f << k) - states, k, offset - f + (states >> k), k ? offset - f + (states >> (k - 1)) : 0};
        offset += f;
    }
    return table;
}

// Encodes `symbol` moving the state back to the slot the decoder starts from.
void encodeSymbol(int& state, const EncoderEntry& e, fse::BitWriter& out) {
    // With s0 = 32, bits = 5 and offset 0, state 40 emits its low bits 01000 and goes to -1 + 1 =
    // 0, the slot where the decoder adds 5 bits to 32 and is back at 40.
    const bool high = state >= e.s0;
    const int bits = high ? e.bits : e.bits - 1;
    out.push(bits, uint64_t(state) & ((uint64_t(1) << bits) - 1));
    state = (high ? e.delta0 : e.delta1) + (state >> bits);
}

// Packs the frequencies with the format's fixed prefix code.
void appendFrequencies(const uint16_t* freq, std::vector<uint8_t>& out) {
    uint32_t accum = 0;
    int count = 0;
    for (int i = 0; i < freqCount; ++i) {
        const int v = freq[i];
        static constexpr uint8_t smallCodes[8] = {0, 2, 1, 5, 3, 11, 19, 27};
        static constexpr uint8_t smallLengths[8] = {2, 2, 3, 3, 5, 5, 5, 5};
        uint32_t code;
        int length;
        if (v < 8) {
            code = smallCodes[v];
            length = smallLengths[v];
        } else if (v < 24) {
            // Low bits 0111 mark this range and 1111 the next, whose ten value bits reach 1047,
            // enough for a frequency of 1024. A frequency of 10 becomes 7 + (2 << 4) = 39.
            code = 7 + (uint32_t(v - 8) << 4);
            length = 8;
        } else {
            code = 15 + (uint32_t(v - 24) << 4);
            length = 14;
        }
        accum |= code << count;
        count += length;
        while (count >= 8) {
            out.push_back(uint8_t(accum));
            accum >>= 8;
            count -= 8;
        }
    }
    if (count > 0) out.push_back(uint8_t(accum));
}

// Collects L, M, D triples and literals for one compressed block at a time.
class BlockWriter {
public:
    explicit BlockWriter(std::vector<uint8_t>& out) : out_(out) {}

    void addLiterals(const uint8_t* p, size_t n) {
        while (n) {
            // The triple count is tested one short of the limit because flush() may add a triple
            // for pending literals.
            if (literals_.size() >= blockLiteralLimit || l_.size() + 1 >= matchesPerBlock) flush();
            const size_t room = std::min<size_t>(blockLiteralLimit - literals_.size(), maxLValue - pending_);
            const size_t take = std::min(n, room);
            literals_.insert(literals_.end(), p, p + take);
            pending_ += uint32_t(take);
            p += take;
            n -= take;
            // A triple cannot hold more than maxLValue literals, so a full one is closed without a
            // match; this also keeps room above 0 on the next pass.
            if (pending_ == maxLValue) push(0, fillDistance());
        }
    }

    // Splits a long match into triples at one distance: 5000 gives 2359, 2359 and 282. The first
    // piece takes the pending literals, and later pieces in the same block get distance code 0.
    void addMatch(uint32_t length, uint32_t distance) {
        while (length) {
            if (l_.size() + 1 >= matchesPerBlock) flush();
            const uint32_t take = std::min(length, maxMValue);
            push(take, distance);
            length -= take;
        }
    }

    // Ends the current block, if it holds anything.
    void flush() {
        if (pending_) push(0, fillDistance());
        if (l_.empty()) return;
        write();
        l_.clear();
        m_.clear();
        d_.clear();
        literals_.clear();
        rawBytes_ = 0;
    }

private:
    // A literal-only triple keeps the last distance, or 1, which is always in
    // range because it carries at least one literal.
    uint32_t fillDistance() const { return d_.empty() ? 1 : d_.back(); }

    void push(uint32_t m, uint32_t d) {
        l_.push_back(pending_);
        m_.push_back(m);
        d_.push_back(d);
        rawBytes_ += pending_ + m;
        pending_ = 0;
    }

    void write() {
        while (literals_.size() % 4) literals_.push_back(0);
        const size_t matches = l_.size();
        std::vector<uint8_t> lSym(matches), mSym(matches), dSym(matches);
        std::vector<uint32_t> dCoded(d_);
        // Starts at 0 for each block, so the first nonzero distance is written in full: 50, 50, 7
        // becomes 50, 0, 7.
        uint32_t previous = 0;
        for (uint32_t& d : dCoded) {  // a repeated distance is written as 0
            if (d == previous)
                d = 0;
            else
                previous = d;
        }
        std::array<uint32_t, freqCount> counts{};
        for (size_t i = 0; i < matches; ++i) {
            lSym[i] = symbolFor(lBaseValue, l_[i]);
            mSym[i] = symbolFor(mBaseValue, m_[i]);
            dSym[i] = symbolFor(dBaseValue, dCoded[i]);
            ++counts[lSym[i]];
            ++counts[lSymbols + mSym[i]];
            ++counts[lSymbols + mSymbols + dSym[i]];
        }
        for (uint8_t b : literals_) ++counts[lSymbols + mSymbols + dSymbols + b];
        std::array<uint16_t, freqCount> freq{};
        uint16_t* f = freq.data();
        normalize(counts.data(), lSymbols, lStates, f);
        normalize(counts.data() + lSymbols, mSymbols, mStates, f + lSymbols);
        normalize(counts.data() + lSymbols + mSymbols, dSymbols, dStates, f + lSymbols + mSymbols);
        normalize(counts.data() + lSymbols + mSymbols + dSymbols, literalSymbols, literalStates,
                  f + lSymbols + mSymbols + dSymbols);

        // Kept as an index, because later appends may reallocate out_ and would leave a pointer
        // dangling.
        const size_t headerAt = out_.size();
        out_.resize(headerAt + v2FixedHeaderSize);
        appendFrequencies(f, out_);
        const uint32_t headerSize = uint32_t(out_.size() - headerAt);

        // Literals, last first, in four interleaved states.
        const auto literalTable = encoderTable<literalSymbols>(f + lSymbols + mSymbols + dSymbols, literalStates);
        std::array<int, 4> ls{};
        const size_t literalAt = out_.size();
        fse::BitWriter literalBits(out_);
        // Padding made the size a multiple of 4, and byte j of a group belongs to state j. Four
        // symbols add at most 40 bits to the 7 left over, which fits the 64-bit accumulator
        // between flushes.
        for (size_t i = literals_.size(); i > 0;) {
            i -= 4;
            for (int j = 3; j >= 0; --j) encodeSymbol(ls[j], literalTable[literals_[i + j]], literalBits);
            literalBits.flush();
        }
        const int literalExtra = literalBits.finish();
        const uint32_t literalPayload = uint32_t(out_.size() - literalAt);

        // Triples, last first; the decoder reads L, M, D so they go D, M, L.
        const auto lTable = encoderTable<lSymbols>(f, lStates);
        const auto mTable = encoderTable<mSymbols>(f + lSymbols, mStates);
        const auto dTable = encoderTable<dSymbols>(f + lSymbols + mSymbols, dStates);
        const size_t lmdAt = out_.size();
        out_.insert(out_.end(), 8, 0);  // lets the reader's first load stay inside the payload
        fse::BitWriter lmdBits(out_);
        int lState = 0, mState = 0, dState = 0;
        for (size_t i = matches; i-- > 0;) {
            // Extra bits go in before the state bits of the same symbol, so the backward reader
            // meets the state bits first. A triple pushes at most 23 + 17 + 14 = 54 bits, which
            // with 7 left over still fits before the flush.
            lmdBits.push(dExtraBits[dSym[i]], dCoded[i] - uint32_t(dBaseValue[dSym[i]]));
            encodeSymbol(dState, dTable[dSym[i]], lmdBits);
            lmdBits.push(mExtraBits[mSym[i]], m_[i] - uint32_t(mBaseValue[mSym[i]]));
            encodeSymbol(mState, mTable[mSym[i]], lmdBits);
            lmdBits.push(lExtraBits[lSym[i]], l_[i] - uint32_t(lBaseValue[lSym[i]]));
            encodeSymbol(lState, lTable[lSym[i]], lmdBits);
            lmdBits.flush();
        }
        const int lmdExtra = lmdBits.finish();
        const uint32_t lmdPayload = uint32_t(out_.size() - lmdAt);

        uint8_t* h = out_.data() + headerAt;
        store32(h, v2Magic);
        store32(h + 4, rawBytes_);
        // Counts and payload sizes get 20 bits each. The final bit counts run from -7 to 0, so
        // adding 7 stores them as 0..7 in three bits.
        store64(h + 8, uint64_t(literals_.size()) | uint64_t(literalPayload) << 20 | uint64_t(matches) << 40 |
                           uint64_t(literalExtra + 7) << 60);
        // The states left after encoding backwards are those the decoder starts from; ten bits
        // hold the largest, 1023.
        store64(h + 16, uint64_t(ls[0]) | uint64_t(ls[1]) << 10 | uint64_t(ls[2]) << 20 | uint64_t(ls[3]) << 30 |
                            uint64_t(lmdPayload) << 40 | uint64_t(lmdExtra + 7) << 60);
        store64(h + 24, uint64_t(headerSize) | uint64_t(lState) << 32 | uint64_t(mState) << 42 |
                            uint64_t(dState) << 52);
    }

    std::vector<uint8_t>& out_;
    std::vector<uint32_t> l_, m_, d_;
    std::vector<uint8_t> literals_;
    uint32_t pending_ = 0;  // literals not yet given to a triple
    uint32_t rawBytes_ = 0;
};

void encodeLzfseSegment(std::span<const uint8_t> data, size_t begin, size_t end, MatchFinder& finder,
                        std::vector<uint8_t>& out) {
    BlockWriter blocks(out);
    parseGreedy(begin, end, finder, [&](size_t literalStart, size_t literals, Match m) {
        blocks.addLiterals(data.data() + literalStart, literals);
        if (m.length) blocks.addMatch(uint32_t(m.length), uint32_t(m.distance));
    });
    blocks.flush();
}

}  // namespace

// Gives up as soon as the stream so far plus the end block exceeds maxOutput. Empty input skips
// the loop and yields the 4-byte end block alone, if that fits.
std::optional<std::vector<uint8_t>> encodeWithin(std::span<const uint8_t> data, size_t maxOutput, Method method) {
    std::vector<uint8_t> out;
    out.reserve(std::min(data.size() / 2 + 64, maxOutput));
    const bool useLzvn = method == Method::lzvn || data.size() < lzvnThreshold;
    std::optional<MatchFinder> finder;  // shared by all segments, so matches cross them
    if (!useLzvn) finder.emplace(data, maxDValue);
    std::vector<uint8_t> segment;
    for (size_t begin = 0; begin < data.size(); begin += segmentSize) {
        const size_t end = std::min(data.size(), begin + segmentSize);
        const uint32_t raw = uint32_t(end - begin);
        segment.clear();
        if (useLzvn) {
            appendHeader(segment, lzvnMagic, raw);
            // Leaves four bytes after the 8-byte header for the payload size, which is known only
            // once the payload has been appended.
            segment.resize(12);
            lzvn::encode(data, begin, end, segment);
            store32(segment.data() + 8, uint32_t(segment.size() - 12));
        } else {
            encodeLzfseSegment(data, begin, end, *finder, segment);
        }
        // Falling back to raw does not disturb later segments: match distances count decoded
        // bytes, which are the same whichever block kind carried them.
        if (segment.size() < raw) {
            out.insert(out.end(), segment.begin(), segment.end());
        } else {
            appendHeader(out, rawMagic, raw);
            out.insert(out.end(), data.begin() + begin, data.begin() + end);
        }
        // The end-of-stream block (4 bytes) still has to fit.
        if (out.size() + 4 > maxOutput) return std::nullopt;
    }
    if (out.size() + 4 > maxOutput) return std::nullopt;
    const size_t at = out.size();
    out.resize(at + 4);
    store32(out.data() + at, endMagic);
    return out;
}

std::vector<uint8_t> encode(std::span<const uint8_t> data, Method method) {
    return *encodeWithin(data, std::numeric_limits<size_t>::max(), method);
}

}  // namespace lzfse
