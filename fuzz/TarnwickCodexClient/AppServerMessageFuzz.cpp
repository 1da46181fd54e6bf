// App-server messages as the observer and the one-shot calls read them, and
// the client's frame header parser: nothing may crash on any input.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Codex/Client/CodexAppServer.h"
#include "Tarnwick/Core/Codex/Client/CodexAppServerRPC.h"
#include "Tarnwick/Core/Codex/Client/CodexWebSocketConnection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto observation = tarnwick::CodexAppServer::observe(text))
        (void)tarnwick::describe(*observation);
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_object()) {
        (void)tarnwick::CodexAppServerRPC::threadFromResult(json);
        (void)tarnwick::CodexAppServerRPC::accountFromResult(json);
    }
    auto peek = tarnwick::CodexWebSocketConnection::peekFrame(std::span(data, size));
    (void)peek;
    return 0;
}
