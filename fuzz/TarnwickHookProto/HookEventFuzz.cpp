// Hook socket lines come from any process of the user: decoding must never
// crash, and what decodes must survive a round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "TarnwickHookProto/HookEvent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    tarnwick::HookEvent::peekNames(line);
    auto event = tarnwick::HookEvent::decode(line);
    if (event) {
        auto again = tarnwick::HookEvent::decode(event->encode());
        if (!again) std::abort();
    }
    return 0;
}
