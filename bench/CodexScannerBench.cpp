// The frame scanner runs on the relay's data path, once per socket read (up
// to 32 KiB), in both directions of every Codex connection. Bytes must be
// consumed from the front of its buffer without moving the rest once per
// frame, and a frame too large to keep must pass at memory speed.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "TarnwickCodexProto/BridgeMessages.h"
#include "TarnwickCodexProto/WebSocketFrameScanner.h"

namespace {

using tarnwick::codexproto::WebSocketFrameScanner;

constexpr std::size_t relayRead = 32 * 1024;
constexpr std::string_view handshake = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n";

std::string serverFrame(std::size_t size) {
    std::string out;
    out.push_back(static_cast<char>(0x81));
    if (size <= 125) {
        out.push_back(static_cast<char>(size));
    } else if (size <= 0xFFFF) {
        out.push_back(static_cast<char>(126));
        out.push_back(static_cast<char>(size >> 8));
        out.push_back(static_cast<char>(size));
    } else {
        out.push_back(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(size >> shift));
    }
    std::string payload = R"({"method":"item/agentMessage/delta","params":{"delta":")";
    payload.resize(size - 3, 'x');
    out += payload + "\"}}";
    return out;
}

// Feeds `stream` in relay-sized reads; counts bytes and messages.
void feedInReads(benchmark::State& state, const std::string& stream) {
    std::size_t messages = 0;
    for (auto _ : state) {
        WebSocketFrameScanner scanner;
        (void)scanner.feed(handshake);
        for (std::size_t at = 0; at < stream.size(); at += relayRead)
            messages += scanner.feed(std::string_view(stream).substr(at, relayRead)).size();
        benchmark::DoNotOptimize(scanner.canInsertMessage());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.counters["messages"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
}

// Streaming deltas: thousands of small frames per read.
void BM_ScannerSmallFrames(benchmark::State& state) {
    std::string stream;
    while (stream.size() < 8 * 1024 * 1024) stream += serverFrame(static_cast<std::size_t>(state.range(0)));
    feedInReads(state, stream);
}
BENCHMARK(BM_ScannerSmallFrames)->Arg(80)->Arg(200)->Arg(2000);

// A resumed thread's history in one message.
void BM_ScannerLargeMessage(benchmark::State& state) {
    feedInReads(state, serverFrame(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ScannerLargeMessage)->Arg(1 << 20)->Arg(16 << 20);

// Over the frame limit: passed by length, only its first 64 KiB kept.
void BM_ScannerOversizeFramePassedOver(benchmark::State& state) {
    feedInReads(state, serverFrame(WebSocketFrameScanner::frameLimit + relayRead));
}
BENCHMARK(BM_ScannerOversizeFramePassedOver)->Unit(benchmark::kMillisecond);

// The client direction is masked; the bridge unmasks it too.
void BM_ScannerMaskedClientFrames(benchmark::State& state) {
    std::string stream;
    const std::string payload = R"({"id":12,"method":"turn/start","params":{"threadId":"019a","input":[{"type":"text","text":"hello"}]}})";
    while (stream.size() < 8 * 1024 * 1024) stream += tarnwick::codexproto::clientFrame(payload);
    feedInReads(state, stream);
}
BENCHMARK(BM_ScannerMaskedClientFrames);

}  // namespace
