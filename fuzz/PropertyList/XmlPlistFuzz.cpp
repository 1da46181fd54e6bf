// Hostile XML property lists (checkpoints may be given as XML) must be read
// or refused cleanly. What reads is walked in full, written as a binary list
// and read back: the two trees must match, so a reader that builds a tree
// its own document type cannot hold is caught.
#include <algorithm>
#include <bit>
#include <cstdlib>

#include "PropertyList/BinaryWriter.h"
#include "PropertyList/Document.h"

namespace {

// False for what the writer has no form for (integers above INT64_MAX).
bool write(const plist::Value& v, plist::BinaryWriter& out) {
    switch (v.kind()) {
    case plist::Kind::boolean: out.boolean(*v.boolean()); return true;
    case plist::Kind::integer:
        if (!v.integer()) return false;
        out.integer(*v.integer());
        return true;
    case plist::Kind::real: out.real(*v.real()); return true;
    case plist::Kind::date: out.real(*v.date()); return true;  // the writer has no dates
    case plist::Kind::string: out.string(*v.string()); return true;
    case plist::Kind::data: out.data(*v.data()); return true;
    case plist::Kind::array:
        out.beginArray();
        for (size_t i = 0; i < v.size(); ++i)
            if (!write(v.at(i), out)) return false;
        out.end();
        return true;
    case plist::Kind::dictionary:
        out.beginDictionary();
        for (size_t i = 0; i < v.size(); ++i) {
            out.key(v.keyAt(i));
            if (!write(v.valueAt(i), out)) return false;
        }
        out.end();
        return true;
    default: std::abort();  // XML has no other kinds
    }
}

bool same(const plist::Value& a, const plist::Value& b) {
    if (a.kind() == plist::Kind::date)
        return b.kind() == plist::Kind::real && std::bit_cast<uint64_t>(*a.date()) == std::bit_cast<uint64_t>(*b.real());
    if (a.kind() != b.kind() || a.size() != b.size()) return false;
    switch (a.kind()) {
    case plist::Kind::boolean: return a.boolean() == b.boolean();
    case plist::Kind::integer: return a.integer() == b.integer();
    case plist::Kind::real: return std::bit_cast<uint64_t>(*a.real()) == std::bit_cast<uint64_t>(*b.real());
    case plist::Kind::string: return a.string() == b.string();
    case plist::Kind::data: return std::ranges::equal(*a.data(), *b.data());
    case plist::Kind::array:
        for (size_t i = 0; i < a.size(); ++i)
            if (!same(a.at(i), b.at(i))) return false;
        return true;
    case plist::Kind::dictionary:
        for (size_t i = 0; i < a.size(); ++i)
            if (a.keyAt(i) != b.keyAt(i) || !same(a.valueAt(i), b.valueAt(i))) return false;
        return true;
    default: return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Small limits keep each run fast; the bounds themselves are under test.
    const plist::Limits limits{.maxNodes = 1 << 16, .maxDepth = 32};
    auto doc = plist::readXml(std::span(data, size), limits);
    if (!doc) return 0;
    plist::BinaryWriter out;
    if (!write(doc->root(), out)) return 0;
    auto bytes = out.finish();
    if (!bytes) std::abort();
    auto again = plist::readBinary(*bytes, limits);
    if (!again || !same(doc->root(), again->root())) std::abort();
    return 0;
}
