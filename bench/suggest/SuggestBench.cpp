// The secret guard over a history import (every imported line is tested at
// first use of the history) and the plain redaction of a recorder's 16 KiB
// tail, the two places where these rules meet bulk text.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "Tarnwick/Core/Secrets/Redactor.h"
#include "Tarnwick/Core/Secrets/SecretGuard.h"
#include "Tarnwick/Core/TypedLine/CommandOutcomeRecorder.h"

namespace {

// The fixed seed and the plain modulo give the same lines on each run, since the standard fixes
// the output of mt19937 but not that of its distributions.
std::vector<std::string> historyLines(std::size_t count) {
    static const char* words[] = {
        "git",  "status", "npm",     "run", "build",   "cd",  "src",  "ls",          "-la",  "make",
        "test", "docker", "compose", "up",  "kubectl", "get", "pods", "--namespace", "prod", "./scripts/deploy.sh"};
    std::mt19937 generator(1);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        std::string line;
        // The remainder is 0 to 5, so a line has 2 to 7 words.
        const int n = 2 + static_cast<int>(generator() % 6);
        for (int k = 0; k < n; ++k) line += std::string(k ? " " : "") + words[generator() % std::size(words)];
        lines.push_back(std::move(line));
    }
    return lines;
}

void GuardHistoryImport(benchmark::State& state) {
    const auto lines = historyLines(20000);
    for (auto _ : state) {
        int flagged = 0;
        // The results are summed and the sum handed to DoNotOptimize, so the calls can't be
        // dropped as unused.
        for (const auto& line : lines) flagged += tarnwick::SecretGuard::containsSecret(line);
        benchmark::DoNotOptimize(flagged);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(GuardHistoryImport)->Unit(benchmark::kMillisecond);

void RedactTail16KiB(benchmark::State& state) {
    const auto lines = historyLines(2000);
    std::string tail;
    // The loop doesn't check i against lines. The shortest line has 5 characters and the suffix
    // 20, so 656 lines at most reach 16384 bytes, well under 2000.
    for (std::size_t i = 0; tail.size() < 16384; ++i) tail += lines[i] + " in /home/u/project\n";
    for (auto _ : state) benchmark::DoNotOptimize(tarnwick::Redactor::redact(tail, "/home/u"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tail.size()));
}
BENCHMARK(RedactTail16KiB)->Unit(benchmark::kMillisecond);

// A finished command: decoding, stripping, splitting and redacting 16 KiB.
void RecorderFinish16KiB(benchmark::State& state) {
    const auto lines = historyLines(2000);
    std::string output;
    // Here the shortest piece is 5 + 5 + 4 + 2 = 16 bytes, so 1024 of the 2000 lines are enough.
    for (std::size_t i = 0; output.size() < 16384; ++i) output += "\x1b[32m" + lines[i] + "\x1b[0m\r\n";
    for (auto _ : state) {
        // A new recorder each round keeps one round's state out of the next; its construction is
        // timed as well.
        tarnwick::CommandOutcomeRecorder recorder;
        recorder.pendingCmd = "make";
        recorder.commandExecuted("/work");
        recorder.feed(output);
        recorder.finish(2);
        benchmark::DoNotOptimize(recorder.lastOutcome);
    }
}
BENCHMARK(RecorderFinish16KiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
