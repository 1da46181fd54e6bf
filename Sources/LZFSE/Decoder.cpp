/*
 * Decodes an LZFSE stream block by block into an OutputWindow. StreamDecoder::run() reads each
 * block's magic and picks the raw, LZVN or compressed decoder, until the end magic or a full
 * output stops it. Each block decoder checks its header and payload size against the remaining
 * input, sets the window's limit to the block's declared size, and moves pos_ past the payload
 * only when the block succeeds. Running into the caller's cap counts as a cut result, not an
 * error.
 */
#include "LZFSE/Format.h"
#include "LZFSE/Fse.h"
#include "LZFSE/Lzfse.h"
#include "LZFSE/Lzvn.h"

#include <array>
#include <memory>

namespace lzfse {
namespace {

using namespace format;

Error corrupt(const char* why) { return Error{corruptStream, why}; }
Error truncated(const char* why) { return Error{truncatedStream, why}; }

// The fields of a v1 or v2 block header, unpacked.
struct BlockHeader {
    uint32_t rawBytes = 0;
    uint32_t literals = 0;
    uint32_t matches = 0;
    uint32_t literalPayloadBytes = 0;
    uint32_t lmdPayloadBytes = 0;
    int32_t literalBits = 0;
    int32_t lmdBits = 0;
    std::array<uint16_t, 4> literalState{};
    uint16_t lState = 0;
    uint16_t mState = 0;
    uint16_t dState = 0;
    std::array<uint16_t, freqCount> freq{};  // L, M, D, then literal frequencies
};

uint16_t load16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Reads fixed little-endian offsets, so the caller must first ensure v1HeaderSize bytes. The word
// at offset 8 is not read; the block's length comes from the two payload sizes.
void parseV1(const uint8_t* p, BlockHeader& h) {
    h.rawBytes = load32(p + 4);
    h.literals = load32(p + 12);
    h.matches = load32(p + 16);
    h.literalPayloadBytes = load32(p + 20);
    h.lmdPayloadBytes = load32(p + 24);
    h.literalBits = int32_t(load32(p + 28));
    for (int i = 0; i < 4; ++i) h.literalState[i] = load16(p + 32 + 2 * i);
    h.lmdBits = int32_t(load32(p + 40));
    h.lState = load16(p + 44);
    h.mState = load16(p + 46);
    h.dState = load16(p + 48);
    for (int i = 0; i < freqCount; ++i) h.freq[i] = load16(p + 50 + 2 * i);
}

// The mask is built in 64 bits, so a 32-bit field works too; bits must stay below 64 for the shift
// to be defined.
uint32_t field(uint64_t word, int offset, int bits) {
    return uint32_t((word >> offset) & ((uint64_t(1) << bits) - 1));
}

// Frequencies are packed with a fixed prefix code read from the low bits.
int decodeFrequency(uint32_t bits, int& length) {
    static constexpr int8_t lengths[32] = {2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14,
                                           2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14};
    static constexpr int8_t values[32] = {0, 2, 1, 4, 0, 3, 1, -1, 0, 2, 1, 5, 0, 3, 1, -1,
                                          0, 2, 1, 6, 0, 3, 1, -1, 0, 2, 1, 7, 0, 3, 1, -1};
    // Five bits are enough to tell all codes apart; the two long ones carry their value in the
    // bits above a four-bit prefix. For bits 0x37, low is 23 and the length 8, so the value is 8 +
    // 3 = 11. The 8-bit code covers 8 to 23, the 14-bit one 24 to 1047.
    const uint32_t low = bits & 31;
    length = lengths[low];
    if (length == 8) return 8 + ((bits >> 4) & 0xf);
    if (length == 14) return 24 + ((bits >> 4) & 0x3ff);
    return values[low];
}

// Unpacks three 64-bit words of bit fields, then the variable-length frequencies that fill the
// rest of the header. The caller has checked that headerSize bytes are present and that it is no
// less than the fixed part.
bool parseV2(const uint8_t* p, size_t headerSize, BlockHeader& h) {
    const uint64_t v0 = load64(p + 8);
    const uint64_t v1 = load64(p + 16);
    const uint64_t v2 = load64(p + 24);
    h.rawBytes = load32(p + 4);
    h.literals = field(v0, 0, 20);
    h.literalPayloadBytes = field(v0, 20, 20);
    h.matches = field(v0, 40, 20);
    // The stored 0 to 7 stands for -7 to 0.
    h.literalBits = int32_t(field(v0, 60, 3)) - 7;
    for (int i = 0; i < 4; ++i) h.literalState[i] = uint16_t(field(v1, 10 * i, 10));
    h.lmdPayloadBytes = field(v1, 40, 20);
    h.lmdBits = int32_t(field(v1, 60, 3)) - 7;
    h.lState = uint16_t(field(v2, 32, 10));
    h.mState = uint16_t(field(v2, 42, 10));
    h.dState = uint16_t(field(v2, 52, 10));
    const uint8_t* src = p + v2FixedHeaderSize;
    const uint8_t* end = p + headerSize;
    if (src == end) return true;  // tables left out: all zero
    uint32_t accum = 0;
    int count = 0;
    for (int i = 0; i < freqCount; ++i) {
        // Stops with at least 25 bits held unless the header runs out, which covers the longest
        // code of 14 bits.
        while (src < end && count + 8 <= 32) {
            accum |= uint32_t(*src++) << count;
            count += 8;
        }
        int length = 0;
        h.freq[i] = uint16_t(decodeFrequency(accum, length));
        // The code would need bits beyond the header's end; the zeros read there are not data.
        if (length > count) return false;
        accum >>= length;
        count -= length;
    }
    // Fewer than eight bits may remain, as padding of the last byte; a whole unused byte means the
    // header size and the tables disagree.
    return count < 8 && src == end;
}

// The decoding loops index their tables by state without a bounds check, so the starting states
// and the frequency sums have to be proved in range here.
bool checkHeader(const BlockHeader& h) {
    if (h.literals > literalsPerBlock || h.matches > matchesPerBlock) return false;
    for (uint16_t s : h.literalState)
        if (s >= literalStates) return false;
    if (h.lState >= lStates || h.mState >= mStates || h.dState >= dStates) return false;
    const uint16_t* f = h.freq.data();
    return fse::checkFrequencies(f, lSymbols, lStates) >= 0 &&
           fse::checkFrequencies(f + lSymbols, mSymbols, mStates) >= 0 &&
           fse::checkFrequencies(f + lSymbols + mSymbols, dSymbols, dStates) >= 0 &&
           fse::checkFrequencies(f + lSymbols + mSymbols + dSymbols, literalSymbols, literalStates) >= 0;
}

// Tables and literal buffer for one compressed block; reused across blocks.
struct BlockState {
    std::array<fse::LiteralEntry, literalStates> literalTable;
    std::array<fse::ValueEntry, lStates> lTable;
    std::array<fse::ValueEntry, mStates> mTable;
    std::array<fse::ValueEntry, dStates> dTable;
    std::array<uint8_t, literalsPerBlock> literals;
};

template <size_t N, size_t S>
void buildValueTable(std::array<fse::ValueEntry, N>& table, const uint16_t* freq,
                     const std::array<uint8_t, S>& extraBits, const std::array<int32_t, S>& base) {
    table.fill({});  // states past the frequency sum stay harmless zeros
    size_t i = 0;
    fse::forEachSlot(freq, int(S), int(N), [&](int s, int k, int delta) {
        // The entry's bit count covers both the next state's bits and the value's extra bits, so
        // decoding a symbol takes one pull. Slots arrive in state order, which makes i the state
        // number.
        table[i++] = {uint8_t(k + extraBits[s]), extraBits[s], int16_t(delta), base[s]};
    });
}

// A cut block has filled the caller's output; run() turns it into a successful status marked as
// cut.
enum class BlockResult { done, cut };

class StreamDecoder {
public:
    StreamDecoder(std::span<const uint8_t> in, OutputWindow& out) : in_(in), out_(out) {}

    // Leaves the loop in three ways: the end magic gives a complete status, a full output a cut
    // one, and anything wrong an error. A stream without its end block is an error even if all its
    // data decoded.
    Result<DecodeStatus> run() {
        for (;;) {
            if (remaining() < 4) return truncated("stream ends before its end-of-stream block");
            const uint32_t magic = load32(at());
            // Bytes after the end magic are not looked at.
            if (magic == endMagic) break;
            // Full output with more to come: stop here, as the caller's buffer
            // is all the stream can fill.
            if (out_.atCap() && remaining() >= 8 && load32(at() + 4) != 0) return status(true);
            Result<BlockResult> block = decodeBlock(magic);
            if (!block) return block.error();
            if (*block == BlockResult::cut) return status(true);
        }
        return status(false);
    }

private:
    size_t remaining() const { return in_.size() - pos_; }
    const uint8_t* at() const { return in_.data() + pos_; }
    // Both successful endings pass through here, so finish() runs before the size is read; errors
    // skip it.
    Result<DecodeStatus> status(bool cut) {
        out_.finish();
        return DecodeStatus{out_.size(), cut};
    }

    // A write stopped by the cap is truncation; by the block's own end, corruption.
    Result<BlockResult> cutOrCorrupt(const char* why) {
        if (out_.atCap()) return BlockResult::cut;
        return corrupt(why);
    }

    Result<BlockResult> decodeBlock(uint32_t magic) {
        switch (magic) {
        case rawMagic: return decodeRaw();
        case lzvnMagic: return decodeLzvn();
        case v1Magic:
        case v2Magic: return decodeCompressed(magic);
        default: return corrupt("unknown block magic");
        }
    }

    // Only the part that fits must be present in the input. With a raw size of 100 and room for
    // 40, 40 bytes of input are enough: they are written and the block is cut.
    Result<BlockResult> decodeRaw() {
        if (remaining() < 8) return truncated("raw block header cut short");
        const uint32_t raw = load32(at() + 4);
        pos_ += 8;
        out_.setLimit(out_.size() + raw);
        const size_t room = std::min<size_t>(raw, out_.cap() - out_.size());
        if (remaining() < room) return truncated("raw block cut short");
        if (room < raw) {
            out_.literal(at(), room);
            return BlockResult::cut;
        }
        if (remaining() < raw) return truncated("raw block cut short");
        out_.literal(at(), raw);
        pos_ += raw;
        return BlockResult::done;
    }

    // Unlike a raw block, the whole payload must be present even if the output will be cut, since
    // its compressed size says nothing about where the cap falls.
    Result<BlockResult> decodeLzvn() {
        if (remaining() < 12) return truncated("LZVN block header cut short");
        const uint32_t raw = load32(at() + 4);
        const uint32_t payload = load32(at() + 8);
        pos_ += 12;
        if (remaining() < payload) return truncated("LZVN block cut short");
        const size_t blockEnd = out_.size() + raw;
        out_.setLimit(blockEnd);
        switch (lzvn::decode(in_.subspan(pos_, payload), out_)) {
        case lzvn::DecodeResult::cut: return cutOrCorrupt("LZVN block writes past its size");
        case lzvn::DecodeResult::corrupt: return corrupt("malformed LZVN payload");
        case lzvn::DecodeResult::done: break;
        }
        // The window's limit catches output that is too long; this catches a payload that ends too
        // early.
        if (out_.size() != blockEnd) return corrupt("LZVN block shorter than its size");
        pos_ += payload;
        return BlockResult::done;
    }

    // Works in a fixed order: header, range checks, tables, all literals into a buffer, then the
    // L, M, D triples that copy from that buffer and from earlier output.
    Result<BlockResult> decodeCompressed(uint32_t magic) {
        BlockHeader h;
        size_t headerSize = 0;
        if (magic == v2Magic) {
            if (remaining() < v2FixedHeaderSize) return truncated("block header cut short");
            headerSize = field(load64(at() + 24), 0, 32);
            // parseV2() reads from the end of the fixed part up to headerSize, so a smaller size
            // would put its end before its start.
            if (headerSize < v2FixedHeaderSize) return corrupt("block header size too small");
            if (remaining() < headerSize) return truncated("block header cut short");
            if (!parseV2(at(), headerSize, h)) return corrupt("bad frequency tables");
        } else {
            headerSize = v1HeaderSize;
            if (remaining() < headerSize) return truncated("block header cut short");
            parseV1(at(), h);
        }
        // Both branches have checked headerSize against remaining(), so the subtraction cannot
        // wrap; the sum is taken in 64 bits because two 32-bit sizes can overflow.
        if (remaining() - headerSize < uint64_t(h.literalPayloadBytes) + h.lmdPayloadBytes)
            return truncated("compressed block cut short");
        if (!checkHeader(h)) return corrupt("block header out of range");
        // Allocated at the first compressed block, so a stream of raw and LZVN blocks does without
        // it.
        if (!state_) state_ = std::make_unique<BlockState>();
        BlockState& st = *state_;

        const uint16_t* f = h.freq.data();
        buildValueTable(st.lTable, f, lExtraBits, lBaseValue);
        buildValueTable(st.mTable, f + lSymbols, mExtraBits, mBaseValue);
        buildValueTable(st.dTable, f + lSymbols + mSymbols, dExtraBits, dBaseValue);
        // The state is reused, so entries of the previous block must go before this block's
        // shorter table is written.
        st.literalTable.fill({});
        size_t slot = 0;
        fse::forEachSlot(f + lSymbols + mSymbols + dSymbols, literalSymbols, literalStates,
                         [&](int s, int k, int delta) {
                             st.literalTable[slot++] = {int8_t(k), uint8_t(s), int16_t(delta)};
                         });

        // Literals: four interleaved streams, read backwards. Like the
        // reference decoder, the reader may reach back into earlier bytes of
        // the stream (the header) when the payload is tiny.
        const uint8_t* payload = at() + headerSize;
        const uint8_t* literalEnd = payload + h.literalPayloadBytes;
        fse::BitReader bits;
        if (!bits.init(in_.data(), literalEnd, h.literalBits)) return corrupt("bad literal stream");
        std::array<uint32_t, 4> state{h.literalState[0], h.literalState[1], h.literalState[2],
                                      h.literalState[3]};
        // Four symbols are decoded per refill, one from each state, so the count is rounded up: 10
        // literals decode 12 symbols.
        for (uint32_t i = 0; i < h.literals; i += 4) {
            if (!bits.refill()) return corrupt("literal stream overrun");
            for (int j = 0; j < 4; ++j) {
                const fse::LiteralEntry e = st.literalTable[state[j]];
                // Keeps the surplus symbols of the last round from being written past the buffer.
                if (i + j < st.literals.size()) st.literals[i + j] = e.symbol;
                state[j] = uint32_t(e.delta + int(bits.pull(e.bits)));
            }
        }

        // L, M, D triples.
        const uint8_t* lmdBegin = literalEnd;
        // Here the reader's lower bound is the payload's own start, so it cannot reach back as the
        // literal reader may.
        if (!bits.init(lmdBegin, lmdBegin + h.lmdPayloadBytes, h.lmdBits)) return corrupt("bad match stream");
        uint32_t lState = h.lState, mState = h.mState, dState = h.dState;
        // Splits one pull into two parts: the high bits choose the next state, the low valueBits
        // add to the base. With 5 bits in all, 3 of them for the value, and 10110 read, the state
        // part is 2 and the extra is 6; a base of 20 gives 26.
        auto value = [&](const fse::ValueEntry* table, uint32_t& s) {
            const fse::ValueEntry e = table[s];
            const uint64_t v = bits.pull(e.totalBits);
            s = uint32_t(e.delta + int(v >> e.valueBits));
            return uint32_t(e.base + int32_t(v & ((uint64_t(1) << e.valueBits) - 1)));
        };
        const size_t blockEnd = out_.size() + h.rawBytes;
        out_.setLimit(blockEnd);
        size_t literal = 0;
        int64_t distance = -1;  // no previous distance yet (never 0 once set)
        for (uint32_t i = 0; i < h.matches; ++i) {
            if (!bits.refill()) return corrupt("match stream overrun");
            // All three values come from the same bit reader, so the order L, M, D is part of the
            // format.
            const uint32_t l = value(st.lTable.data(), lState);
            const uint32_t m = value(st.mTable.data(), mState);
            const uint32_t d = value(st.dTable.data(), dState);
            // A distance of 0 repeats the previous one, which is why it must outlive the loop
            // round.
            if (d) distance = d;
            if (literal + l > h.literals) return corrupt("literal run past the block's literals");
            // The literals of this triple are written before the match, so they count as
            // reachable: with 10 bytes out and l = 5, distance 15 is accepted and 16 is corrupt.
            // The test also applies when m is 0.
            if (distance < 0 || uint64_t(distance) > out_.size() + l) return corrupt("match distance out of range");
            if (!out_.literal(st.literals.data() + literal, l)) return cutOrCorrupt("block writes past its size");
            literal += l;
            if (m && !out_.match(size_t(distance), m)) return cutOrCorrupt("block writes past its size");
        }
        if (out_.size() != blockEnd) return cutOrCorrupt("block shorter than its size");
        pos_ += headerSize + h.literalPayloadBytes + h.lmdPayloadBytes;
        return BlockResult::done;
    }

    std::span<const uint8_t> in_;
    size_t pos_ = 0;
    OutputWindow& out_;
    std::unique_ptr<BlockState> state_;
};

}  // namespace

// The cap is the size of out; a stream that holds more is reported as cut in the status, not as an
// error.
Result<DecodeStatus> decodeInto(std::span<const uint8_t> stream, std::span<uint8_t> out) {
    OutputWindow window(out);
    return StreamDecoder(stream, window).run();
}

// Returns the bytes alone, so output stopped at maxOutput looks like a complete result;
// decodeInto() is the one that tells them apart. On an error the bytes decoded so far are dropped.
Result<std::vector<uint8_t>> decode(std::span<const uint8_t> stream, size_t maxOutput) {
    std::vector<uint8_t> bytes;
    OutputWindow window(bytes, maxOutput);
    Result<DecodeStatus> status = StreamDecoder(stream, window).run();
    if (!status) return status.error();
    return bytes;
}

}  // namespace lzfse
