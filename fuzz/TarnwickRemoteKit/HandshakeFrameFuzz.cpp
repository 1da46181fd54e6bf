// Handshake frames arrive before the viewer is trusted, and the device file
// is read back from disk: neither may crash the reader, and what reads must
// write and read back equal.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "TarnwickRemoteKit/HandshakeFrame.h"

using namespace tarnwick::remotekit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto frame = HandshakeFrame::decode(text)) {
        auto encoded = frame->encode();
        if (!encoded) std::abort();
        auto again = HandshakeFrame::decode(*encoded);
        if (!again || *again != *frame) std::abort();
        if (auto* reg = std::get_if<HandshakeFrame::RegisterRequest>(&frame->value)) {
            (void)reg->device.hasWellFormedKey();
            (void)DeviceAuth::verifyRegistrationProof(reg->secretProof, "s", "h", reg->viewerNonce, reg->device);
        }
        if (auto* auth = std::get_if<HandshakeFrame::AuthRequest>(&frame->value))
            (void)DeviceAuth::verify(auth->signature, "auth|h|v|s", auth->signature);
    }
    if (auto device = RegisteredDevice::decode(text)) {
        auto encoded = device->encode();
        if (!encoded) std::abort();
        auto again = RegisteredDevice::decode(*encoded);
        if (!again || *again != *device) std::abort();
    }
    return 0;
}
