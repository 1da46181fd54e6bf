// Relay frames and the relay's ICE server answers are outside input: reading
// never crashes, and what reads writes and reads back equal.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "TarnwickBase/JsonFields.h"
#include "TarnwickRemoteKit/IceServer.h"
#include "TarnwickRemoteKit/SignalMessage.h"

using namespace tarnwick::remotekit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto message = SignalMessage::decode(text)) {
        auto encoded = message->encode();
        if (!encoded) std::abort();
        auto again = SignalMessage::decode(*encoded);
        if (!again || *again != *message) std::abort();
    }
    if (auto response = IceServersResponse::decode(text)) {
        auto encoded = tarnwick::base::dumpCompact(response->toJson());
        if (!encoded) std::abort();
        auto again = IceServersResponse::decode(*encoded);
        if (!again || *again != *response) std::abort();
    }
    return 0;
}
