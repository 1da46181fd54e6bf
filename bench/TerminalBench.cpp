// Engine benchmarks: throughput per corpus and screen size, latency of one
// pty-sized slice, full-screen repaint frames, scrolling inside a region,
// steady-state heap allocations and resident memory of a long scrollback.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/AllocationCounter.h"
#include "support/Corpus.h"
#include "support/HostFeed.h"

namespace tarnwick::bench {
namespace {

constexpr int scrollbackLines = 1000;
constexpr double megabyte = 1e6;

struct Size {
    int cols;
    int rows;
};
constexpr Size screenSizes[] = {{80, 24}, {160, 50}};
constexpr CorpusKind corpusKinds[] = {
    CorpusKind::ascii, CorpusKind::sgr,      CorpusKind::unicode, CorpusKind::script, CorpusKind::unicodeGrouped,
    CorpusKind::tools, CorpusKind::progress, CorpusKind::frames,  CorpusKind::wide};

std::string sizeName(Size s) { return std::to_string(s.cols) + "x" + std::to_string(s.rows); }

// Bytes per second, and operator new calls per megabyte once the terminal is
// warm (its scrollback full, its tables built).
void throughput(benchmark::State& state, CorpusKind kind, Size size) {
    const std::string& corpus = sharedCorpus(kind);
    HostedTerminal host(size.cols, size.rows, scrollbackLines);
    host.feedAll(corpus);
    const std::uint64_t before = heapAllocations();
    for (auto _ : state) host.feedAll(corpus);
    const auto allocations = static_cast<double>(heapAllocations() - before);
    const auto bytes = static_cast<double>(corpus.size()) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["allocs_per_MB"] = allocations / (bytes / megabyte);
}

// One 16 KiB write at a time, as a program trickling output would be seen:
// the time from handing the slice over until the terminal is done with it.
void sliceLatency(benchmark::State& state, CorpusKind kind, Size size) {
    constexpr std::size_t slice = 16 * 1024;
    const std::string& corpus = sharedCorpus(kind);
    HostedTerminal host(size.cols, size.rows, scrollbackLines);
    host.feedAll(corpus);
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(std::min<benchmark::IterationCount>(state.max_iterations, 1 << 22)));
    std::size_t off = 0;
    for (auto _ : state) {
        if (off + slice > corpus.size()) off = 0;
        const auto start = std::chrono::steady_clock::now();
        host.feedBatch(std::string_view(corpus).substr(off, slice));
        const auto end = std::chrono::steady_clock::now();
        if (micros.size() < micros.capacity())
            micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        off += slice;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(slice) * state.iterations());
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))]; };
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
}

// A full-screen program's frame: synchronized output around one cursor
// position, the row's text and an erase to the end of line for every row.
std::string repaintFrame(Size size, int frame) {
    static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789 .,;:-_=+()[]{}";
    std::string out = "\x1b[?2026h";
    for (int row = 0; row < size.rows; ++row) {
        out += "\x1b[" + std::to_string(row + 1) + ";1H";
        const int len = size.cols - (row * 7 + frame) % 12;
        for (int c = 0; c < len; ++c) out += alphabet[static_cast<std::size_t>(row * 31 + c * 7 + frame) % alphabet.size()];
        out += "\x1b[K";
    }
    out += "\x1b[?2026l";
    return out;
}

void repaint(benchmark::State& state, Size size) {
    std::vector<std::string> frames;
    for (int f = 0; f < 8; ++f) frames.push_back(repaintFrame(size, f));
    HostedTerminal host(size.cols, size.rows, scrollbackLines);
    for (const auto& f : frames) host.feedBatch(f);
    std::size_t bytes = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const std::string& f = frames[next];
        next = (next + 1) % frames.size();
        host.feedBatch(f);
        bytes += f.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations());  // frames
}

// Output scrolling inside DECSTBM margins that leave a header and a status
// row, as pagers and status-line shells do.
void regionScroll(benchmark::State& state, Size size) {
    constexpr int linesPerBatch = 1000;
    HostedTerminal host(size.cols, size.rows, scrollbackLines);
    host.feedBatch("\x1b[2;" + std::to_string(size.rows - 1) + "r\x1b[" + std::to_string(size.rows - 1) + ";1H");
    const std::string corpus = makeCorpus(CorpusKind::ascii, 512 * 1024, 7);
    std::string batch;
    for (std::size_t pos = 0, n = 0; n < linesPerBatch; ++n) {
        const std::size_t eol = corpus.find("\r\n", pos);
        batch.append(corpus, pos, std::min<std::size_t>(eol - pos, static_cast<std::size_t>(size.cols - 1)));
        batch += "\r\n";
        pos = eol + 2;
    }
    host.feedBatch(batch);
    for (auto _ : state) host.feedBatch(batch);
    state.SetBytesProcessed(static_cast<std::int64_t>(batch.size()) * state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(linesPerBatch) * state.iterations());  // lines
}

long residentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// A program printing one short line after another (`yes` through a pty):
// every line feed scrolls, and the line recycled is the oldest of a
// scrollback as long as the application keeps by default, long out of cache.
void shortLines(benchmark::State& state, Size size) {
    constexpr int appScrollback = 10000;
    constexpr std::string_view line = "y\r\n";
    std::string text;
    while (text.size() < 4 * 1024 * 1024) text += line;
    HostedTerminal host(size.cols, size.rows, appScrollback);
    host.feedAll(text);
    for (auto _ : state) host.feedAll(text);
    const auto bytes = static_cast<double>(text.size()) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["lines_per_s"] =
        benchmark::Counter(bytes / static_cast<double>(line.size()), benchmark::Counter::kIsRate);
}

// What 100,000 lines of 200 full columns cost in resident memory.
void residentScrollback(benchmark::State& state) {
    constexpr int cols = 200;
    constexpr int lines = 100'000;
    std::string line(cols, 'x');
    for (int c = 0; c < cols; ++c) line[static_cast<std::size_t>(c)] = static_cast<char>('!' + (c * 13) % 90);
    line += "\r\n";
    std::string text;
    for (int i = 0; i < 1000; ++i) text += line;
    for (auto _ : state) {
        const long before = residentBytes();
        HostedTerminal host(cols, 50, lines);
        for (int i = 0; i < lines / 1000; ++i) host.feedAll(text);
        const long after = residentBytes();
        state.counters["MB_per_100k_lines"] = static_cast<double>(after - before) / megabyte;
        state.counters["bytes_per_line"] = static_cast<double>(after - before) / lines;
        benchmark::DoNotOptimize(host.terminal->absoluteLineCount());
    }
}

// Reflow of 100,000 full lines of 200 columns to 80 columns and back; each
// direction in its own counter, the fill outside the timing (freeing the
// terminal is inside it).
void reflowRoundTrip(benchmark::State& state) {
    constexpr int cols = 200;
    constexpr int rows = 50;
    constexpr int lines = 100'000;
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        for (int c = 0; c < cols; ++c) text += static_cast<char>('!' + (i + c * 7) % 90);
        text += "\r\n";
    }
    for (auto _ : state) {
        state.PauseTiming();
        HostedTerminal host(cols, rows, lines);
        for (int i = 0; i < lines / 1000; ++i) host.feedAll(text);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        host.terminal->resize(80, rows);
        const auto middle = std::chrono::steady_clock::now();
        host.terminal->resize(cols, rows);
        const auto end = std::chrono::steady_clock::now();
        state.counters["narrow_ms"] = std::chrono::duration<double, std::milli>(middle - start).count();
        state.counters["widen_ms"] = std::chrono::duration<double, std::milli>(end - middle).count();
    }
}

[[maybe_unused]] const bool registered = [] {
    for (Size size : screenSizes) {
        for (CorpusKind kind : corpusKinds) {
            const std::string suffix = std::string(corpusName(kind)) + "/" + sizeName(size);
            benchmark::RegisterBenchmark(("Throughput/" + suffix).c_str(), throughput, kind, size)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("SliceLatency16K/" + suffix).c_str(), sliceLatency, kind, size)
                ->Unit(benchmark::kMicrosecond);
        }
        benchmark::RegisterBenchmark(("RepaintFrame/" + sizeName(size)).c_str(), repaint, size)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("RegionScroll/" + sizeName(size)).c_str(), regionScroll, size)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("ShortLines/" + sizeName(size)).c_str(), shortLines, size)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("ResidentPer100kLines/200cols", residentScrollback)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Reflow100kLines/200to80to200", reflowRoundTrip)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
}  // namespace tarnwick::bench
