// Hostile property lists (binary, or XML when the header is absent) must be
// read or refused cleanly; whatever reads is walked in full.
#include "PropertyList/Document.h"

namespace {

size_t walk(const plist::Value& v) {
    size_t n = 1;
    if (auto s = v.string()) n += s->size();
    for (size_t i = 0; i < v.size(); ++i) {
        if (v.kind() == plist::Kind::dictionary)
            n += walk(v.valueAt(i)) + v.keyAt(i).size();
        else
            n += walk(v.at(i));
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Small limits keep each run fast; the bounds themselves are under test.
    auto doc = plist::read(std::span(data, size), {.maxNodes = 1 << 16, .maxDepth = 32});
    if (doc) walk(doc->root());
    return 0;
}
