// Decodes arbitrary bytes as a request line (and as a response line); what
// decodes must encode and decode back to the same record. A decoded device
// string goes through the device catalogue too, and the bytes are read as an
// error token.
#include <cstdlib>
#include <string_view>

#include "TarnwickCLIProto/BrowserDeviceCatalog.h"
#include "TarnwickCLIProto/CLIProto.h"

using namespace tarnwick::cliproto;

namespace {
template <typename Record>
void roundTrip(std::string_view bytes, std::size_t limit) {
    auto record = decodeLine<Record>(bytes, limit);
    if (!record) return;
    auto line = encodeLine(*record);
    if (!line) std::abort();  // any bytes encode
    auto again = decodeLine<Record>(*line, SIZE_MAX);
    if (!again || !(*again == *record)) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    roundTrip<CLIRequest>(bytes, maxRequestBytes);
    roundTrip<CLIResponse>(bytes, maxResponseBytes);
    if (auto token = decodeErrorToken(bytes); token && decodeErrorToken(encodeErrorToken(*token)) != token)
        std::abort();
    auto accepted = acceptRequestLine(bytes);
    if (accepted.request) {
        if (auto choice = BrowserDeviceCatalog::parse(accepted.request->device)) {
            auto again = BrowserDeviceCatalog::parse(BrowserDeviceCatalog::encode(choice->preset, choice->landscape));
            // "ipad" resolves through its alias, so a round trip may move it.
            if (!again || (again->landscape != choice->landscape)) std::abort();
        }
    } else if (accepted.refusal.ok || !accepted.refusal.error) {
        std::abort();
    }
    return 0;
}
