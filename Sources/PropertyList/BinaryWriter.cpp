/*
 * Appends each object to out_ and notes its start in offsets_; an object's index there is the
 * reference that containers store. Value methods run beforeValue, beginObject, the bytes, then
 * afterValue, which files the reference with the innermost open container or makes it the root.
 * Containers write nothing until end, so they follow their children in the output. The first
 * misuse is kept in error_, turns later calls into no-ops and is reported by finish.
 */
#include "PropertyList/BinaryWriter.h"
#include "PropertyList/Utf.h"

#include <bit>

namespace plist {
namespace {

// References are written at a fixed width because the object count is not
// known until the end; four bytes reach four billion objects.
constexpr unsigned refSize = 4;
// Dictionary keys repeat in every record of a kind, so short ones are
// written once and shared; the cache stays small.
constexpr size_t maxSharedKeyLength = 64;
// Once the cache is full, a new key is written again at each use, which costs space but is still
// valid.
constexpr size_t maxSharedKeys = 4096;

void appendBigEndian(std::vector<uint8_t>& out, uint64_t v, unsigned bytes) {
    for (unsigned i = bytes; i-- > 0;) out.push_back(uint8_t(v >> (8 * i)));
}

// Only powers of two are returned, because integer markers store the width as its exponent:
// countr_zero turns 1, 2, 4, 8 into 0, 1, 2, 3.
unsigned bytesFor(uint64_t v) {
    return v <= 0xff ? 1 : v <= 0xffff ? 2 : v <= 0xffffffff ? 4 : 8;
}

}  // namespace

BinaryWriter::BinaryWriter() {
    static constexpr std::string_view magic = "bplist00";
    out_.assign(magic.begin(), magic.end());
}

void BinaryWriter::fail(const char* why) {
    if (error_.empty()) error_ = why;
}

bool BinaryWriter::beforeValue() {
    if (!error_.empty()) return false;
    if (open_.empty()) {
        if (haveRoot_) fail("more than one top-level value");
    } else if (open_.back().dictionary && !open_.back().keyPending) {
        fail("dictionary value without a key");
    }
    return error_.empty();
}

void BinaryWriter::afterValue(uint32_t ref) {
    if (open_.empty()) {
        root_ = ref;
        haveRoot_ = true;
        return;
    }
    Open& o = open_.back();
    o.values.push_back(ref);
    o.keyPending = false;
}

// Must run just before the marker is written, since it records the current end of out_ as the
// object's position.
uint32_t BinaryWriter::beginObject() {
    offsets_.push_back(out_.size());
    return uint32_t(offsets_.size() - 1);
}

// A count of 15 already needs the long form, because a low nibble of 0xF announces a separate
// count. An array of 14 starts with AE, one of 300 with AF 11 01 2C.
void BinaryWriter::writeMarker(uint8_t type, uint64_t count) {
    if (count < 15) {
        out_.push_back(uint8_t(type << 4 | count));
        return;
    }
    out_.push_back(uint8_t(type << 4 | 0xf));
    const unsigned n = bytesFor(count);
    out_.push_back(uint8_t(0x10 | std::countr_zero(n)));
    appendBigEndian(out_, count, n);
}

void BinaryWriter::writeStringObject(std::string_view utf8) {
    if (isAscii(utf8)) {
        writeMarker(0x5, utf8.size());
        out_.insert(out_.end(), utf8.begin(), utf8.end());
        return;
    }
    // The count is in UTF-16 units, not bytes or characters: a character outside the basic plane
    // counts as two.
    const std::vector<char16_t> units = utf8ToUtf16(utf8);
    writeMarker(0x6, units.size());
    for (char16_t u : units) appendBigEndian(out_, u, 2);
}

void BinaryWriter::beginArray() {
    if (!beforeValue()) return;
    open_.push_back({});
}

void BinaryWriter::beginDictionary() {
    if (!beforeValue()) return;
    Open o;
    o.dictionary = true;
    open_.push_back(std::move(o));
}

void BinaryWriter::key(std::string_view key) {
    if (!error_.empty()) return;
    if (open_.empty() || !open_.back().dictionary || open_.back().keyPending) {
        fail("key outside a dictionary or twice in a row");
        return;
    }
    uint32_t ref;
    // Keys too long to share skip the lookup and count as not found.
    auto shared = key.size() <= maxSharedKeyLength ? keyRefs_.find(std::string(key)) : keyRefs_.end();
    if (shared != keyRefs_.end()) {
        ref = shared->second;
    } else {
        ref = beginObject();
        writeStringObject(key);
        if (key.size() <= maxSharedKeyLength && keyRefs_.size() < maxSharedKeys) keyRefs_.emplace(key, ref);
    }
    open_.back().keys.push_back(ref);
    open_.back().keyPending = true;
}

void BinaryWriter::end() {
    if (!error_.empty()) return;
    if (open_.empty()) return fail("end without an open container");
    if (open_.back().keyPending) return fail("dictionary key without a value");
    // Popped before afterValue runs, so that the new reference goes to the parent container, or
    // becomes the root, and not to the container being closed.
    Open o = std::move(open_.back());
    open_.pop_back();
    const uint32_t ref = beginObject();
    writeMarker(o.dictionary ? 0xd : 0xa, o.values.size());
    // Keys and values have equal counts here, since beforeValue demands a key for each value and a
    // pending key was refused above. The one count in the marker serves both lists.
    for (uint32_t k : o.keys) appendBigEndian(out_, k, refSize);
    for (uint32_t v : o.values) appendBigEndian(out_, v, refSize);
    afterValue(ref);
}

void BinaryWriter::string(std::string_view utf8) {
    if (!beforeValue()) return;
    const uint32_t ref = beginObject();
    writeStringObject(utf8);
    afterValue(ref);
}

void BinaryWriter::integer(int64_t value) {
    if (!beforeValue()) return;
    const uint32_t ref = beginObject();
    // Negative numbers always take eight bytes; others the fewest of 1, 2, 4.
    const unsigned n = value < 0 ? 8 : bytesFor(uint64_t(value));
    // 200 becomes 10 C8 and -1 becomes 13 with eight FF bytes. BinaryReader zero-extends shorter
    // widths, so a negative number in fewer bytes would come back positive.
    out_.push_back(uint8_t(0x10 | std::countr_zero(n)));
    appendBigEndian(out_, uint64_t(value), n);
    afterValue(ref);
}

void BinaryWriter::real(double value) {
    if (!beforeValue()) return;
    const uint32_t ref = beginObject();
    out_.push_back(0x23);
    appendBigEndian(out_, std::bit_cast<uint64_t>(value), 8);
    afterValue(ref);
}

void BinaryWriter::boolean(bool value) {
    if (!beforeValue()) return;
    const uint32_t ref = beginObject();
    out_.push_back(value ? 0x09 : 0x08);
    afterValue(ref);
}

void BinaryWriter::null() {
    if (!beforeValue()) return;
    const uint32_t ref = beginObject();
    out_.push_back(0x00);
    afterValue(ref);
}

void BinaryWriter::data(std::span<const uint8_t> bytes) {
    if (!beforeValue()) return;
    const uint32_t ref = beginObject();
    writeMarker(0x4, bytes.size());
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    afterValue(ref);
}

Result<std::vector<uint8_t>> BinaryWriter::finish() {
    if (error_.empty() && !open_.empty()) fail("unclosed container");
    if (error_.empty() && !haveRoot_) fail("no value");
    if (!error_.empty()) return Error{writerMisuse, "property list writer: " + error_};
    const uint64_t tableOffset = out_.size();
    // Object offsets are all below tableOffset, so a width that holds it holds them too: at 70,000
    // bytes each entry takes four.
    const unsigned offsetSize = bytesFor(tableOffset);
    for (uint64_t off : offsets_) appendBigEndian(out_, off, offsetSize);
    out_.insert(out_.end(), 6, 0);  // unused, sort version
    out_.push_back(uint8_t(offsetSize));
    out_.push_back(uint8_t(refSize));
    appendBigEndian(out_, offsets_.size(), 8);
    appendBigEndian(out_, root_, 8);
    appendBigEndian(out_, tableOffset, 8);
    // A second finish returns this as an error, and further values are ignored.
    error_ = "finished";  // the writer is spent
    return std::move(out_);
}

}  // namespace plist
