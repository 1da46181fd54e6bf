// Any input survives encode then decode, with either method.
#include "LZFSE/Lzfse.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> in(data, size);
    for (auto method : {lzfse::Method::automatic, lzfse::Method::lzvn}) {
        const std::vector<uint8_t> stream = lzfse::encode(in, method);
        // The limit equals the input size, so the output must fit exactly with no slack; empty
        // input is decoded with a limit of 0.
        auto out = lzfse::decode(stream, size);
        if (!out || *out != std::vector<uint8_t>(in.begin(), in.end())) abort();
    }
    return 0;
}
