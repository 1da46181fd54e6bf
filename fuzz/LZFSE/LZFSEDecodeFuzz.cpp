// Hostile streams: decoding must stay in bounds, and a cut-short decode must
// give exactly the prefix of the full one.
#include "LZFSE/Lzfse.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> in(data, size);
    constexpr size_t maxOutput = 1 << 20;
    auto full = lzfse::decode(in, maxOutput);
    std::vector<uint8_t> small(size % 97);
    auto cut = lzfse::decodeInto(in, small);
    if (full && cut && full->size() < maxOutput) {
        const size_t n = cut->size;
        if (n != std::min(small.size(), full->size())) abort();
        if (n && std::memcmp(small.data(), full->data(), n) != 0) abort();
    }
    return 0;
}
