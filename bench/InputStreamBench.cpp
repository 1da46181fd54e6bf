// The hand-over of work to a terminal's input stream: a submit and its
// completion on one thread, and a window thread submitting while a parser
// thread completes each operation (both touch the stream at the same time,
// which is where a submit could once wait for the parser).

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "Ansiloom/Host/TerminalInputStream.h"

namespace {

using ansiloom::BytesOp;
using ansiloom::InputOp;
using ansiloom::TerminalInputStream;

const ansiloom::SharedBytes& someBytes() {
    static const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(4096, 'x');
    return bytes;
}

void BM_InputStreamSubmitAndComplete(benchmark::State& state) {
    TerminalInputStream stream;
    stream.setRunner([&](std::uint64_t seq, InputOp) { stream.markDone(seq, true); });
    for (auto _ : state) benchmark::DoNotOptimize(stream.submit(BytesOp{someBytes(), {}}));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InputStreamSubmitAndComplete);

// The runner hands each started operation to a parser thread, which
// completes it; the timed thread only submits.
void BM_InputStreamSubmitWhileAParserCompletes(benchmark::State& state) {
    TerminalInputStream stream;
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::uint64_t> started;
    bool stop = false;
    stream.setRunner([&](std::uint64_t seq, InputOp) {
        {
            std::lock_guard lock(m);
            started.push_back(seq);
        }
        cv.notify_one();
    });
    std::thread parser([&] {
        std::unique_lock lock(m);
        for (;;) {
            cv.wait(lock, [&] { return stop || !started.empty(); });
            if (started.empty()) return;
            const auto seq = started.front();
            started.pop_front();
            lock.unlock();
            stream.markDone(seq, true);
            lock.lock();
        }
    });
    for (auto _ : state) benchmark::DoNotOptimize(stream.submit(BytesOp{someBytes(), {}}));
    // Let the parser finish what is queued before the stream goes away.
    const auto last = stream.submit(BytesOp{someBytes(), {}}).value_or(0);
    while (stream.completedThrough() < last) std::this_thread::yield();
    {
        std::lock_guard lock(m);
        stop = true;
    }
    cv.notify_one();
    parser.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InputStreamSubmitWhileAParserCompletes)->UseRealTime();

}  // namespace
