/*
 * Turns the bytes of a binary property list into a Document. After readBinary has matched the
 * magic, run reads the trailer and walks the object graph twice from the top object: measure adds
 * up what the expanded tree will hold, then build creates the nodes. Both walks find objects
 * through offsetOf and share onPath_ to detect cycles. Objects lie between the 8-byte header and
 * tableOffset_, and the first error abandons the whole read.
 */
#include "PropertyList/Document.h"
#include "PropertyList/Utf.h"

#include <bit>
#include <algorithm>
#include <cstring>

namespace plist {
namespace {

constexpr size_t headerSize = 8;   // "bplist00"
constexpr size_t trailerSize = 32;

Error malformedError(std::string why) { return Error{malformed, "binary property list: " + std::move(why)}; }
Error limitError(std::string why) { return Error{limitExceeded, "binary property list: " + std::move(why)}; }

// Accumulates from the most significant byte, so 01 02 gives 0x0102 = 258. n may be at most 8,
// since more would shift the first bytes out.
uint64_t bigEndian(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

class BinaryReader {
public:
    BinaryReader(std::span<const uint8_t> in, const Limits& limits) : in_(in), limits_(limits) {}

    Result<Document> run() {
        if (in_.size() < headerSize + trailerSize) return malformedError("too short");
        const uint8_t* t = in_.data() + in_.size() - trailerSize;
        offsetSize_ = t[6];
        refSize_ = t[7];
        objects_ = bigEndian(t + 8, 8);
        const uint64_t top = bigEndian(t + 16, 8);
        tableOffset_ = bigEndian(t + 24, 8);
        // Checked before either size is used: both are divisors in later bounds checks, so zero
        // must not get through, and above 8 bytes bigEndian would lose the leading ones.
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return malformedError("bad trailer sizes");
        if (objects_ == 0 || top >= objects_) return malformedError("bad object count");
        // The offset table sits between the objects and the trailer.
        const uint64_t tableSpace = in_.size() - trailerSize;
        // tableOffset_ must be known to be at most tableSpace before the subtraction, which would
        // otherwise wrap. Dividing instead of multiplying keeps a huge objects_ from overflowing:
        // with 100 bytes left for the table and 2-byte offsets, up to 50 objects pass. This also
        // bounds the vectors below by the input's length.
        if (tableOffset_ < headerSize || tableOffset_ > tableSpace ||
            objects_ > (tableSpace - tableOffset_) / offsetSize_)
            return malformedError("offset table out of bounds");
        onPath_.assign(objects_, 0);
        // Size the tree before building it, so shared references that would
        // multiply it past the limit fail at once, before any allocation.
        expanded_.assign(objects_, {});
        shared_.assign(objects_, {});
        Result<Expanded> size = measure(top, 0);
        if (!size) return size.error();
        if (size->nodes > limits_.maxNodes) return limitError("too many values");
        if (size->bytes > limits_.maxBytes) return limitError("strings and data too long once expanded");
        Result<uint32_t> root = build(top, 0);
        if (!root) return root.error();
        return std::move(doc_);
    }

private:
    // Needs object < objects_, which run checks for the top object and the walks check for
    // references. The result is inside the object area, so callers may read the marker there
    // without another check.
    Result<uint64_t> offsetOf(uint64_t object) {
        const uint64_t off = bigEndian(in_.data() + tableOffset_ + object * offsetSize_, offsetSize_);
        if (off < headerSize || off >= tableOffset_) return malformedError("object offset out of bounds");
        return off;
    }

    // Reads the count that follows a marker whose low nibble is 0xF.
    bool readCount(uint8_t marker, uint64_t& pos, uint64_t& count) {
        // On success pos is at the first byte after the count. Marker 5F followed by 11 01 00 has
        // a two-byte count: n = 1 << 1 = 2 and count = 256.
        count = marker & 0x0f;
        if (count != 0x0f) return true;
        if (pos >= tableOffset_) return false;
        const uint8_t intMarker = in_[pos++];
        if ((intMarker & 0xf0) != 0x10 || (intMarker & 0x0f) > 3) return false;
        const size_t n = size_t(1) << (intMarker & 0x0f);
        if (tableOffset_ - pos < n) return false;
        // This can be as large as 2^64 - 1, so callers must bound it before they multiply or
        // allocate.
        count = bigEndian(in_.data() + pos, n);
        pos += n;
        return true;
    }

    // Needs pos <= tableOffset_. Comparing with the space left, not adding pos + bytes, avoids
    // overflow.
    bool available(uint64_t pos, uint64_t bytes) const { return bytes <= tableOffset_ - pos; }

    struct Expanded {
        uint64_t nodes = 0;
        uint64_t bytes = 0;
    };

    // Values and string or data bytes in the subtree of `object` once
    // expanded, each saturating past its limit.
    Result<Expanded> measure(uint64_t object, uint32_t depth) {
        // A measured object has at least one node, so zero means not measured yet. A shared object
        // is walked once but counted at each reference: an array of ten references to one array of
        // ten integers has 1 + 10 * 11 = 111 nodes.
        if (expanded_[object].nodes) return expanded_[object];
        Result<uint64_t> at = offsetOf(object);
        if (!at) return at.error();
        uint64_t pos = *at;
        const uint8_t marker = in_[pos];
        const bool dict = (marker >> 4) == 0xd;
        if (const unsigned type = marker >> 4; type >= 0x4 && type <= 0x6) {
            uint64_t count = 0;
            ++pos;
            if (!readCount(marker, pos, count)) return malformedError("bad length");
            // UTF-16 code units take up to three bytes as UTF-8.
            const uint64_t bytes = std::min<uint64_t>(count, limits_.maxBytes + 1) * (type == 0x6 ? 3 : 1);
            return expanded_[object] = Expanded{1, bytes};
        }
        if (!dict && (marker >> 4) != 0xa) return expanded_[object] = Expanded{1, 0};
        if (depth >= limits_.maxDepth) return limitError("nested too deeply");
        // An object still on the path has no stored size, so a cycle gets past the lookup at the
        // top and is caught here instead of recursing to the depth limit.
        if (onPath_[object]) return malformedError("object contains itself");
        uint64_t count = 0;
        ++pos;
        if (!readCount(marker, pos, count)) return malformedError("bad length");
        const uint64_t refs = dict ? 2 * count : count;
        // The first test covers the doubling in refs: a count large enough to wrap 2 * count is
        // far above tableOffset_. The second keeps the reference reads below inside the object
        // area.
        if (count > tableOffset_ || refs > (tableOffset_ - pos) / refSize_) return malformedError("references past the objects");
        onPath_[object] = 1;
        Expanded total{1, 0};
        for (uint64_t i = 0; i < refs; ++i) {
            const uint64_t ref = bigEndian(in_.data() + pos + i * refSize_, refSize_);
            if (ref >= objects_) return malformedError("reference out of range");
            Result<Expanded> n = measure(ref, depth + 1);
            if (!n) return n;
            // Capping at one past the limit keeps repeated sharing from overflowing the sums, yet
            // still lets run see that the limit was exceeded.
            total.nodes = std::min<uint64_t>(total.nodes + n->nodes, uint64_t(limits_.maxNodes) + 1);
            total.bytes = std::min<uint64_t>(total.bytes + n->bytes, limits_.maxBytes + 1);
        }
        // Cleared so that a sibling may refer to the same object again, and so that build starts
        // with no marks.
        onPath_[object] = 0;
        return expanded_[object] = total;
    }

    Result<uint32_t> add(Document::Node node) {
        if (doc_.nodeCount() >= limits_.maxNodes) return limitError("too many values");
        return doc_.addNode(node);
    }

    // Unlike measure, this visits a shared object again for each reference, so the result is a
    // tree with a separate node per use.
    Result<uint32_t> build(uint64_t object, uint32_t depth) {
        Result<uint64_t> at = offsetOf(object);
        if (!at) return at.error();
        uint64_t pos = *at;
        const uint8_t marker = in_[pos++];
        const uint8_t low = marker & 0x0f;
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x00) return add({Kind::null});
            if (marker == 0x08 || marker == 0x09) return add({Kind::boolean, false, 0, uint64_t(marker == 0x09)});
            return malformedError("unknown marker");
        case 0x1: {  // integer of 2^low bytes
            if (low > 4) return malformedError("bad integer size");
            const size_t n = size_t(1) << low;
            if (!available(pos, n)) return malformedError("integer past the objects");
            // Shorter widths are zero-extended: 10 FF is 255. Eight bytes keep their two's
            // complement bits, so eight FF bytes come back from Value::integer as -1.
            if (n <= 8) return add({Kind::integer, false, 0, bigEndian(in_.data() + pos, n)});
            // 16 bytes: accept values that fit int64 or uint64.
            const uint64_t high = bigEndian(in_.data() + pos, 8);
            const uint64_t lowWord = bigEndian(in_.data() + pos + 8, 8);
            // The value fits int64 when the high word merely repeats the low word's sign bit. A
            // zero high word above a low word with its top bit set means 2^63 or more, which is
            // stored with the unsigned flag.
            const bool signExtended = high == (int64_t(lowWord) < 0 ? ~uint64_t(0) : 0);
            if (signExtended) return add({Kind::integer, false, 0, lowWord});
            if (high == 0) return add({Kind::integer, true, 0, lowWord});
            return malformedError("integer out of range");
        }
        case 0x2: {  // real of 4 or 8 bytes
            if (low != 2 && low != 3) return malformedError("bad real size");
            const size_t n = size_t(1) << low;
            if (!available(pos, n)) return malformedError("real past the objects");
            const uint64_t bits = bigEndian(in_.data() + pos, n);
            const double v = n == 4 ? double(std::bit_cast<float>(uint32_t(bits))) : std::bit_cast<double>(bits);
            return add({Kind::real, false, 0, std::bit_cast<uint64_t>(v)});
        }
        case 0x3:  // date: 8-byte real
            if (marker != 0x33 || !available(pos, 8)) return malformedError("bad date");
            return add({Kind::date, false, 0, bigEndian(in_.data() + pos, 8)});
        case 0x4:
        case 0x5:
        case 0x6:
            return buildBytes(object, marker, pos);
        case 0x8: {  // uid of low + 1 bytes
            const size_t n = size_t(low) + 1;
            if (n > 8 || !available(pos, n)) return malformedError("bad uid");
            return add({Kind::uid, false, 0, bigEndian(in_.data() + pos, n)});
        }
        case 0xa:
        case 0xd:
            return buildContainer(object, marker, pos, depth);
        default:
            return malformedError("unsupported marker");
        }
    }

    Result<uint32_t> buildBytes(uint64_t object, uint8_t marker, uint64_t pos) {
        const Kind kind = (marker >> 4) == 0x4 ? Kind::data : Kind::string;
        // Every further use of a string or data object shares its bytes.
        if (const Shared& seen = shared_[object]; seen.built) return add({kind, false, seen.count, seen.offset});
        uint64_t count = 0;
        if (!readCount(marker, pos, count)) return malformedError("bad length");
        const uint64_t unit = (marker >> 4) == 0x6 ? 2 : 1;
        // Dividing the space left avoids overflow in count * unit, which is computed only after
        // this check.
        if (count > (tableOffset_ - pos) / unit) return malformedError("string or data past the objects");
        const auto* p = reinterpret_cast<const char*>(in_.data() + pos);
        std::string_view raw(p, count * unit);
        std::string converted;
        if ((marker >> 4) == 0x5) {
            for (unsigned char c : raw)
                if (c >= 0x80) return malformedError("non-ASCII byte in an ASCII string");
        } else if ((marker >> 4) == 0x6) {
            converted = utf16BigEndianToUtf8(raw);
            raw = converted;
        }
        if (raw.size() > UINT32_MAX) return limitError("string too long");
        const uint64_t offset = doc_.addBytes(raw);
        shared_[object] = Shared{true, uint32_t(raw.size()), offset};
        return add({kind, false, uint32_t(raw.size()), offset});
    }

    Result<uint32_t> buildContainer(uint64_t object, uint8_t marker, uint64_t pos, uint32_t depth) {
        // measure returns a stored size before it looks at the depth, so a container first
        // measured near the root can turn up deeper here. The depth therefore needs its own check.
        if (depth >= limits_.maxDepth) return limitError("nested too deeply");
        if (onPath_[object]) return malformedError("object contains itself");
        uint64_t count = 0;
        if (!readCount(marker, pos, count)) return malformedError("bad length");
        const bool dict = (marker >> 4) == 0xd;
        const uint64_t refs = dict ? 2 * count : count;
        if (count > tableOffset_ || refs > (tableOffset_ - pos) / refSize_) return malformedError("references past the objects");
        // Comes before count is narrowed to 32 bits and before children is allocated.
        if (count >= limits_.maxNodes) return limitError("too many values");
        Result<uint32_t> self = add({dict ? Kind::dictionary : Kind::array, false, uint32_t(count), 0});
        if (!self) return self;
        onPath_[object] = 1;
        std::vector<uint32_t> children(refs);
        for (uint64_t i = 0; i < count; ++i) {
            // A dictionary lists all key references, then all value references.
            for (int part = 0; part < (dict ? 2 : 1); ++part) {
                // With three entries and i = 1, the key reference is number 1 and the value
                // reference number 4. They land in children[2] and children[3], the interleaved
                // order that Value::keyAt and Value::valueAt index.
                const uint64_t refIndex = part ? count + i : i;
                const uint64_t ref = bigEndian(in_.data() + pos + refIndex * refSize_, refSize_);
                if (ref >= objects_) return malformedError("reference out of range");
                Result<uint32_t> child = build(ref, depth + 1);
                if (!child) return child;
                if (dict && part == 0 && doc_.node(*child).kind != Kind::string)
                    return malformedError("dictionary key is not a string");
                children[dict ? 2 * i + part : i] = *child;
            }
        }
        onPath_[object] = 0;
        doc_.setChildren(*self, children);
        return self;
    }

    std::span<const uint8_t> in_;
    const Limits& limits_;
    Document doc_;
    std::vector<uint8_t> onPath_;     // objects on the current path from the root
    // built is a separate flag because an empty string can have both a zero count and a zero
    // offset.
    struct Shared {
        bool built = false;
        uint32_t count = 0;
        uint64_t offset = 0;
    };
    std::vector<Expanded> expanded_;  // measured subtree sizes, 0 nodes until measured
    std::vector<Shared> shared_;      // pool bytes of string and data objects already built
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    uint64_t objects_ = 0;
    uint64_t tableOffset_ = 0;
};

}  // namespace

Result<Document> readBinary(std::span<const uint8_t> bytes, const Limits& limits) {
    static constexpr std::string_view magic = "bplist00";
    if (bytes.size() < magic.size() || !std::equal(magic.begin(), magic.end(), bytes.begin()))
        return malformedError("missing bplist00 header");
    return BinaryReader(bytes, limits).run();
}

}  // namespace plist
