/*
 * Tests the LZFSE decoder first on streams put together byte by byte, so that an error shared by
 * encoder and decoder cannot hide, and then sends generated data through encode and back. The
 * hand-made blocks are joined by concat and closed with endBlock; the damaged streams are mostly
 * patched copies of them, with offsets that depend on the exact header layouts. Success is checked
 * both through decode, which returns its own buffer, and through decodeInto, which fills the
 * caller's and reports whether output was cut off.
 */
#include "LZFSE/Lzfse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>

namespace {

using Bytes = std::vector<uint8_t>;

// A literal passed here ends at its first zero byte, because string_view measures it as a C
// string. Payloads that contain zeros are therefore written as brace lists.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A braced part such as {0xe0, 0x00} becomes a vector of those two bytes, not a count and a fill
// value, since the initializer-list constructor wins.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Block headers store their numbers lowest byte first: le32(52) gives 34 00 00 00 in hex.
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes le16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

// Four bytes that must close a stream. Constants further down use it and concat while they are
// initialised, so it has to stay above them.
const Bytes endBlock = bytes("bvx$");

// LZVN payload exercising every opcode family with short distances:
// sml_l "hello", sml_d with one literal, pre_d with one literal, sml_m, nop,
// lrg_l of 16 bytes, lrg_m of 16, end of stream.
const Bytes lzvnPayload = concat({
    {0xe5}, bytes("hello"),
    {0x50, 0x06, '_'},  // L=1 M=5 D=6
    {0x46, '-'},        // L=1 M=3, previous distance
    {0xf2},             // M=2, previous distance
    {0x0e},             // nop
    {0xe0, 0x00}, bytes("ABCDEFGHIJKLMNOP"),
    {0xf0, 0x00},       // M=16, previous distance
    {0x06, 0, 0, 0, 0, 0, 0, 0},
});
// 49 bytes: 17 up to the second "-hello", 16 literals and a match of 16. That match still uses
// distance 6, so it overlaps its own output: it repeats KLMNOP twice and then adds KLMN. A decoder
// that copied all 16 bytes at once from the old output would get this wrong.
const std::string lzvnText = "hello_hello-helloABCDEFGHIJKLMNOPKLMNOPKLMNOPKLMN";

// One LZFSE v2 block assembled by hand: literal table {a:512, b:512}, four
// literal states giving "abbabaab", and three L/M/D triples (4,20,4),
// (4,19,7), (0,5,repeat) whose extra bits and next states are packed in
// the last three payload bytes.
const Bytes v2Block = {
    0x62, 0x76, 0x78, 0x32, 0x34, 0x00, 0x00, 0x00, 0x08, 0x00, 0x10, 0x00, 0x00, 0x03, 0x00, 0x70,
    0x2c, 0x29, 0x58, 0x20, 0x64, 0x0b, 0x00, 0x20, 0x88, 0x00, 0x00, 0x00, 0x34, 0xc4, 0x20, 0x0b,
    0x8f, 0x00, 0xf0, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3c, 0x02, 0x00, 0x00, 0xf0, 0x08, 0x00,
    0x8f, 0x06, 0xf0, 0x28, 0x3c, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0xa3, 0xf7, 0xe8,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // literal payload, then 8 padding bytes and the triples
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf9, 0x20, 0x07};
// The triples add up to the declared raw size: 4+20, 4+19 and 0+5 make 52. The literals abba are
// followed by 20 bytes from 4 back, then baab by 24 bytes from 7 back, the last 5 of them through
// the repeated distance.
const std::string compressedText = "abbaabbaabbaabbaabbaabbabaabbbabaabbbabaabbbabaabbba";
// 32 fixed bytes and 104 bytes of packed frequencies. The 12 payload bytes start right after them.
const size_t v2HeaderSize = 136;

// The same block with the uncompressed v1 header (a 772-byte C struct).
Bytes v1Block() {
    // One 16-bit count per symbol: 20 for L, 20 for M, 64 for D and 256 for literals, which is why
    // the groups below start at 0, 20, 40 and 104. The counts of a group add up to its number of
    // states: 64, 64, 256 and 1024.
    Bytes freq(360 * 2, 0);
    auto set = [&](int index, uint16_t f) { std::memcpy(&freq[2 * index], le16(f).data(), 2); };
    set(0, 32), set(4, 32);                        // L
    set(20 + 5, 32), set(20 + 16, 32);             // M
    set(40, 128), set(40 + 4, 64), set(40 + 5, 64);  // D
    set(104 + 'a', 512), set(104 + 'b', 512);      // literals
    // Both header versions describe the same payload, so it is taken from the v2 block unchanged.
    Bytes payload(v2Block.begin() + v2HeaderSize, v2Block.end());
    // After the magic come the raw size, payload size, literal count, triple count, the two
    // payload parts (1 + 11 = 12) and the literal bit offset. The four literal states follow:
    // states below 512 mean a and the rest b, so 300, 522, 517 and 400 start the text with abba.
    // The -5 says that the top five bits of the last payload byte are padding. The two zero bytes
    // after freq pad the struct to 772.
    return concat({bytes("bvx1"), le32(52), le32(12), le32(8), le32(3), le32(1), le32(11), le32(0),
                   le16(300), le16(522), le16(517), le16(400), le32(uint32_t(-5)), le16(52), le16(49),
                   le16(178), freq, {0, 0}, payload});
}

// A raw block of 2000 bytes, then an LZVN block reaching back into it with
// a medium (1000) and a large (1800) distance.
Bytes longDistanceStream(std::string& expected) {
    // Steps of 7 through the alphabet repeat only every 26 bytes, so a distance that is off by a
    // few bytes copies different letters and is noticed.
    std::string prefix;
    for (int i = 0; i < 2000; ++i) prefix += char('a' + (i * 7) % 26);
    // The expected text is built with plain string copies. The first match starts at 2000 - 1000 =
    // 1000; the second starts at 2020 - 1800 = 220, because the 20 bytes just added count as
    // output too.
    expected = prefix + prefix.substr(1000, 20);
    expected += expected.substr(expected.size() - 1800, 4);
    // In the medium form the match length is split over two bytes: 4 * 4 + 1 + 3 = 20. The
    // distance is 15 * 64 + 40 = 1000. The large form holds its distance as a plain 16-bit number,
    // 0x0708 = 1800.
    const Bytes payload = {0xa4, 0xa1, 0x0f,  // med_d L=0 M=20 D=1000
                           0x0f, 0x08, 0x07,  // lrg_d L=0 M=4 D=1800
                           0x06, 0, 0, 0, 0, 0, 0, 0};
    // The LZVN block declares 24 raw bytes, 20 + 4, all copied from the raw block's output.
    // Distances therefore have to reach across block boundaries.
    return concat({bytes("bvx-"), le32(2000), bytes(prefix), bytes("bvxn"), le32(24), le32(uint32_t(payload.size())),
                   payload, endBlock});
}

TEST(LzfseDecode, HandAssembledStreams) {
    std::string longExpected;
    const Bytes longStream = longDistanceStream(longExpected);
    struct Case {
        const char* name;
        Bytes stream;
        std::string expected;
    };
    const Case cases[] = {
        {"end only", endBlock, ""},
        {"raw", concat({bytes("bvx-"), le32(5), bytes("hello"), endBlock}), "hello"},
        {"empty raw block", concat({bytes("bvx-"), le32(0), endBlock}), ""},
        {"lzvn", concat({bytes("bvxn"), le32(uint32_t(lzvnText.size())), le32(uint32_t(lzvnPayload.size())),
                         lzvnPayload, endBlock}),
         lzvnText},
        {"lzfse v2", concat({v2Block, endBlock}), compressedText},
        {"lzfse v1", concat({v1Block(), endBlock}), compressedText},
        {"raw then lzvn with long distances", longStream, longExpected},
        {"bytes after the end are ignored", concat({bytes("bvx-"), le32(1), bytes("x"), endBlock, bytes("junk")}), "x"},
    };
    // The 1 MiB cap is far above every expected text, so no output is cut here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = lzfse::decode(c.stream, 1 << 20);
        ASSERT_TRUE(out) << out.error().detail;
        EXPECT_EQ(text(*out), c.expected);
    }
}

// A full buffer is not an error: decoding succeeds with the part that fits and flags the rest as
// cut off.
TEST(LzfseDecode, StopsAtTheBufferEnd) {
    const Bytes lzvn = concat({bytes("bvxn"), le32(uint32_t(lzvnText.size())), le32(uint32_t(lzvnPayload.size())),
                               lzvnPayload, endBlock});
    const Bytes v2 = concat({v2Block, endBlock});
    // Two raw blocks, so that a cap of 5 falls exactly between them. The decoder must still report
    // the cut, although the first block fitted completely.
    const Bytes raw = concat({bytes("bvx-"), le32(5), bytes("hello"), bytes("bvx-"), le32(3), bytes("abc"), endBlock});
    struct Case {
        const char* name;
        const Bytes& stream;
        std::string full;
    };
    const Case cases[] = {{"lzvn", lzvn, lzvnText}, {"lzfse", v2, compressedText}, {"raw", raw, "helloabc"}};
    for (const Case& c : cases) {
        // The caps cover an empty buffer, stops inside and between pieces, and one byte below, at
        // and above the full size. For the 8-byte raw text a cap of 17 is already more than
        // enough.
        for (size_t cap : {size_t(0), size_t(1), size_t(5), size_t(17), c.full.size() - 1, c.full.size(),
                           c.full.size() + 10}) {
            SCOPED_TRACE(std::string(c.name) + " cap " + std::to_string(cap));
            Bytes buffer(cap, 0xee);
            auto status = lzfse::decodeInto(c.stream, buffer);
            ASSERT_TRUE(status) << status.error().detail;
            const size_t expectedSize = std::min(cap, c.full.size());
            // The flag is set only when output is missing: the raw case gives {5, true} for a cap
            // of 5 and {8, false} for a cap of 8.
            EXPECT_EQ(*status, (lzfse::DecodeStatus{expectedSize, cap < c.full.size()}));
            EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + expectedSize), c.full.substr(0, expectedSize));
            auto grown = lzfse::decode(c.stream, cap);
            ASSERT_TRUE(grown);
            EXPECT_EQ(text(*grown), c.full.substr(0, expectedSize));
        }
    }
}

TEST(LzfseDecode, RefusesMalformedStreams) {
    auto lzvnBlock = [](uint32_t raw, const Bytes& payload) {
        return concat({bytes("bvxn"), le32(raw), le32(uint32_t(payload.size())), payload, endBlock});
    };
    // End-of-stream opcode with its seven zero bytes. Cases that end with it fail for the reason
    // in their name and not for a missing end.
    const Bytes eos = {0x06, 0, 0, 0, 0, 0, 0, 0};
    // Takes its block by value, so the shared constants stay intact. The patch must lie within the
    // block, as nothing is inserted or extended.
    auto patched = [](Bytes b, size_t at, std::initializer_list<uint8_t> with) {
        std::copy(with.begin(), with.end(), b.begin() + long(at));
        return b;
    };
    const Bytes v2 = concat({v2Block, endBlock});
    struct Case {
        const char* name;
        Bytes stream;
        int code;
    };
    // The expected code depends on where the data runs out. A block that needs more bytes than the
    // input has is truncated; a payload that is all there but ends in the middle of an opcode is
    // corrupt. The patched offsets follow the headers: in v2, 24 is the header size; in v1, 4 is
    // the raw size, 12 the literal count, 32 the first literal state and 50 the first L frequency.
    // State 0x0400 is 1024, one past the last valid state, and 33 makes the L counts add up to 65
    // instead of 64.
    const Case cases[] = {
        {"empty input", {}, lzfse::truncatedStream},
        {"no end block", concat({bytes("bvx-"), le32(2), bytes("ab")}), lzfse::truncatedStream},
        {"unknown magic", concat({bytes("bvx9"), le32(0), endBlock}), lzfse::corruptStream},
        {"raw block longer than the input", concat({bytes("bvx-"), le32(10), bytes("abc")}), lzfse::truncatedStream},
        {"lzvn distance before the start", lzvnBlock(4, concat({{0x08, 0x05}, {0x06}})), lzfse::corruptStream},
        {"lzvn match with no distance yet", lzvnBlock(4, concat({{0xe1, 'a', 0xf3}, eos})), lzfse::corruptStream},
        {"lzvn undefined opcode", lzvnBlock(1, concat({{0xe1, 'a', 0x1e}, eos})), lzfse::corruptStream},
        {"lzvn writes past its size", lzvnBlock(2, concat({{0xe3, 'a', 'b', 'c'}, eos})), lzfse::corruptStream},
        {"lzvn short of its size", lzvnBlock(9, concat({{0xe3, 'a', 'b', 'c'}, eos})), lzfse::corruptStream},
        {"lzvn without end opcode", lzvnBlock(3, {0xe3, 'a', 'b', 'c'}), lzfse::corruptStream},
        {"lzvn literal past the payload", lzvnBlock(3, {0xe5, 'a', 'b', 'c'}), lzfse::corruptStream},
        {"lzvn payload longer than the input", concat({bytes("bvxn"), le32(3), le32(99), {0xe3, 'a'}}),
         lzfse::truncatedStream},
        {"v2 header size below its fixed part", patched(v2, 24, {31, 0, 0, 0}), lzfse::corruptStream},
        {"v2 header size past the input", patched(v2, 24, {0xff, 0xff, 0, 0}), lzfse::truncatedStream},
        {"v2 literal state out of range", patched(v1Block(), 32, {0x00, 0x04}), lzfse::corruptStream},
        {"v2 frequencies over the state count", patched(v1Block(), 50, {33, 0}), lzfse::corruptStream},
        {"v1 literal count over the block limit", patched(v1Block(), 12, {0x41, 0x9c, 0, 0}), lzfse::corruptStream},
        {"v1 raw size larger than the triples give", patched(v1Block(), 4, {53}), lzfse::corruptStream},
        {"v1 raw size smaller than the triples give", patched(v1Block(), 4, {51}), lzfse::corruptStream},
        {"v1 padding bits set", patched(v1Block(), v1Block().size() - 1, {0x87}), lzfse::corruptStream},
        {"v1 distance past the output", patched(v1Block(), v1Block().size() - 1, {0x06}), lzfse::corruptStream},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = c.stream;
        // v1Block has no end block of its own, so it is added here by name. The two v2-named cases
        // built from v1Block go without, and must be refused as corrupt for their header before
        // the missing end matters.
        if (std::string_view(c.name).starts_with("v1")) stream = concat({stream, endBlock});
        auto out = lzfse::decode(stream, 1 << 20);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().code, c.code) << out.error().detail;
    }
}

// Every proper prefix of a valid stream lacks its end block or part of a block.
TEST(LzfseDecode, RefusesEveryTruncation) {
    std::string unused;
    const Bytes streams[] = {concat({v2Block, endBlock}), longDistanceStream(unused),
                             lzfse::encode(bytes(std::string(5000, 'q') + "tail"), lzfse::Method::lzvn)};
    for (const Bytes& s : streams) {
        // Starts with the empty prefix and stops one byte short of the full stream. For the first
        // stream, n = 148 holds the whole v2 block and must still fail, because the end block is
        // missing.
        for (size_t n = 0; n < s.size(); ++n) {
            auto out = lzfse::decode(std::span(s).first(n), 1 << 20);
            EXPECT_FALSE(out) << "prefix of " << n << " of " << s.size() << " bytes decoded";
        }
    }
}

Bytes randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

// Text-like data: words from a small vocabulary, so matches of all lengths
// and distances occur.
Bytes wordySample(size_t n, uint32_t seed) {
    // The generator is reduced with % and not through a standard distribution, whose results may
    // differ between libraries, so a seed stands for the same text everywhere.
    static const char* words[] = {"terminal", "cell", "line ", "scrollback", "\x1b[0m", "attribute", " ", "\n",
                                  "cursor", "0123456789", "width", "grapheme"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += words[rng() % std::size(words)];
    // The last word usually overshoots and is cut, so that callers get exactly n bytes; the
    // segment cases depend on that.
    s.resize(n);
    return bytes(s);
}

Bytes mixed(size_t n) {
    Bytes out;
    uint32_t seed = 1;
    while (out.size() < n) {
        // Every third part is random and the others are text: seeds 1 and 2 give 20,101 and 20,202
        // bytes of words, seed 3 gives 3,051 random bytes. Compressible and incompressible
        // stretches thus meet at uneven offsets.
        Bytes part = (seed % 3 == 0) ? randomBytes(3000 + seed * 17, seed) : wordySample(20000 + seed * 101, seed);
        out.insert(out.end(), part.begin(), part.end());
        ++seed;
    }
    out.resize(n);
    return out;
}

TEST(LzfseRoundTrip, VariedData) {
    // 262,144 bytes; the cases one below, at and one above this size test the boundary itself.
    const size_t segment = size_t(1) << 18;
    struct Case {
        const char* name;
        Bytes data;
    };
    const Case cases[] = {
        {"empty", {}},
        {"one byte", {'x'}},
        {"short text", bytes("the quick brown fox jumps over the lazy dog; the quick brown fox")},
        {"one byte repeated", Bytes(100000, 'z')},
        {"short period", bytes([] { std::string s; while (s.size() < 70000) s += "ab"; return s; }())},
        {"random", randomBytes(100000, 7)},
        {"random just below the lzvn threshold", randomBytes(4095, 8)},
        {"text", wordySample(300000, 3)},
        {"segment minus one", wordySample(segment - 1, 4)},
        {"segment", wordySample(segment, 5)},
        {"segment plus one", wordySample(segment + 1, 6)},
        {"mixed over a mebibyte", mixed((size_t(1) << 20) + 12345)},
        // Long literal runs between long matches force L and M splits.
        {"long runs", concat({randomBytes(5000, 9), Bytes(10000, 'm'), randomBytes(700, 10), Bytes(3000, 'n')})},
        // Many tiny matches fill a block's triple limit before its literal limit.
        {"dense matches", [] {
             // Each round adds five bytes, one of four values and then wxyz, so 40,000 rounds give
             // exactly 200,000 bytes. The changing first byte keeps the data from becoming one
             // long repeat.
             Bytes b;
             std::mt19937 rng(11);
             while (b.size() < 200000) {
                 b.push_back(uint8_t(rng() % 4));
                 for (int i = 0; i < 4; ++i) b.push_back("wxyz"[i]);
             }
             return b;
         }()},
    };
    for (const Case& c : cases) {
        for (lzfse::Method method : {lzfse::Method::automatic, lzfse::Method::lzvn}) {
            SCOPED_TRACE(std::string(c.name) + (method == lzfse::Method::lzvn ? " lzvn" : " automatic"));
            const Bytes stream = lzfse::encode(c.data, method);
            ASSERT_GE(stream.size(), 4u);
            EXPECT_EQ(Bytes(stream.end() - 4, stream.end()), endBlock);
            // The cap is the exact data size, zero for the empty case, so output that just fits
            // must not count as cut off.
            auto out = lzfse::decode(stream, c.data.size());
            ASSERT_TRUE(out) << out.error().detail;
            EXPECT_TRUE(*out == c.data);
            Bytes exact(c.data.size());
            auto status = lzfse::decodeInto(stream, exact);
            ASSERT_TRUE(status);
            EXPECT_EQ(*status, (lzfse::DecodeStatus{c.data.size(), false}));
        }
    }
}

// The encoder picks the block kinds the format intends for each input.
TEST(LzfseEncode, ChoosesBlockKinds) {
    struct Case {
        const char* name;
        Bytes data;
        lzfse::Method method;
        std::string firstMagic;
        size_t maxSize;
    };
    // The raw limits are exact: 4 bytes of magic, 4 of length and 4 of end block make 12 on top of
    // the data. The limits for compressed output are upper bounds that leave the encoder room to
    // change.
    const Case cases[] = {
        {"small text goes lzvn", wordySample(3000, 1), lzfse::Method::automatic, "bvxn", 1500},
        {"large text goes lzfse", wordySample(100000, 2), lzfse::Method::automatic, "bvx2", 30000},
        {"forced lzvn", wordySample(100000, 2), lzfse::Method::lzvn, "bvxn", 40000},
        {"random falls back to raw", randomBytes(100000, 3), lzfse::Method::automatic, "bvx-", 100000 + 12},
        {"small random falls back to raw", randomBytes(100, 4), lzfse::Method::automatic, "bvx-", 100 + 12},
        {"zeros shrink to almost nothing", Bytes(1 << 20, 0), lzfse::Method::automatic, "bvx2", 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = lzfse::encode(c.data, c.method);
        // Only the first block's magic is compared; later blocks may be of another kind.
        EXPECT_EQ(std::string(stream.begin(), stream.begin() + 4), c.firstMagic);
        EXPECT_LE(stream.size(), c.maxSize);
    }
}

}  // namespace
