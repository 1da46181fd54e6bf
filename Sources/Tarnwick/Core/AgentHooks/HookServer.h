#pragma once
// The listener on the hook socket. Each connection carries one JSON line from
// the hook tool; nothing is ever written back. Lines are read and decoded on
// the server's own thread, so a busy main thread does not eat into a
// client's time budget; decoded events go to the sink on the thread that
// created the server.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "TarnwickBase/Result.h"
#include "Tarnwick/Core/AgentHooks/HookEventSink.h"

namespace tarnwick {

class HookServer {
public:
    // A hook line is small; the cap only stops a runaway writer from growing
    // a reader's buffer without bound.
    static constexpr std::size_t maxLineBytes = 1'000'001;
    // Counted from accept, so a client that connects and never writes (or
    // trickles bytes) is let go.
    static constexpr std::chrono::milliseconds lineBudget{2000};
    static constexpr int listenBacklog = 16;
    // Every open connection may hold up to a line of buffer; bounds the memory
    // and descriptors a misbehaving local client can pin. Connections beyond
    // it are closed at once.
    static constexpr std::size_t maxOpenConnections = 256;

    // Create on a thread with a Qt event loop (the main thread); the sink
    // must outlive the server.
    explicit HookServer(HookEventSink& sink);
    // Stops reading and closes every connection; events not yet delivered
    // are dropped. The socket file is left for the next start to replace.
    ~HookServer();
    HookServer(const HookServer&) = delete;
    HookServer& operator=(const HookServer&) = delete;

    // Binds HookProtocol::socketPath(), or `path`, and starts serving.
    // Failures are logged ("tarnwick: hook ...") and leave the server
    // unbound; there is no retry.
    tarnwick::base::Result<void> start();
    tarnwick::base::Result<void> start(const std::string& path);

    bool listening() const;
    const std::string& socketPath() const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace tarnwick
