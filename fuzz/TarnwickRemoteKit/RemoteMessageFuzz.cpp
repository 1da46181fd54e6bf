// Viewer and host frames come from the other device: reading any text must
// never crash, and whatever reads must write and read back equal.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "TarnwickRemoteKit/ControlMessage.h"
#include "TarnwickRemoteKit/InputMessage.h"

using namespace tarnwick::remotekit;

namespace {

template <typename Message>
void roundTrip(std::string_view text) {
    auto message = Message::decode(text);
    if (!message) return;
    // Text of any bytes encodes and decoded numbers are finite, so writing
    // cannot fail.
    auto encoded = message->encode();
    if (!encoded) std::abort();
    auto again = Message::decode(*encoded);
    if (!again || *again != *message) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    roundTrip<HostMessage>(text);
    roundTrip<ViewerMessage>(text);
    roundTrip<InputMessage>(text);
    // The kinds of the two viewer families never overlap.
    if (ViewerMessage::decode(text) && InputMessage::decode(text)) std::abort();
    (void)isTypeableText(text);
    return 0;
}
