// A scanned or typed pairing code is outside input: parsing never crashes,
// gives only valid payloads, and their JSON reads back to the same payload.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "TarnwickRemoteKit/Pairing.h"

using namespace tarnwick::remotekit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto payload = PairingPayload::parse(text, "wss://relay.example")) {
        if (!payload->isValid()) std::abort();
        auto json = payload->encodedJSON();
        if (!json) std::abort();
        auto again = PairingPayload::parse(*json, "wss://other.example");
        if (!again || *again != *payload) std::abort();
        (void)payload->hostPublicKey();
        (void)payload->signalingURL("host");
        (void)payload->turnCredentialsURL();
        (void)payload->compactCode();
    }
    (void)PairingPayload::decodeBase64URL(text);
    return 0;
}
