// Observer lines and meta files come from another process: decoding any line
// must never crash, and whatever decodes must encode and decode back equal.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "TarnwickCodexProto/CodexRelayProto.h"

using tarnwick::codexproto::CodexRelayProto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (auto event = CodexRelayProto::Event::decode(line)) {
        // Encoding refuses only JSON at the line limit; padding and escapes
        // in the input can make a line decode whose compact form is still long.
        if (auto encoded = event->encodedLine()) {
            auto again = CodexRelayProto::Event::decode(*encoded);
            if (!again || *again != *event) std::abort();
        }
    }
    if (auto meta = CodexRelayProto::Meta::decode(line)) {
        auto encoded = meta->encoded();
        if (!encoded) std::abort();
        auto again = CodexRelayProto::Meta::decode(*encoded);
        if (!again || *again != *meta) std::abort();
    }
    (void)CodexRelayProto::isSafePaneId(line);
    return 0;
}
