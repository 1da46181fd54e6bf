// Link lookups on text that used to make the search slow: a very long
// soft-wrapped line, an unclosed IPv6 bracket, a long run of path segments
// and a URL of nothing but trailing punctuation. Each lookup must stay in
// the microsecond-to-millisecond range whatever the line's length.

#include <benchmark/benchmark.h>

#include <string>

#include "Ansiloom/Terminal/Terminal.h"

namespace {

using ansiloom::LinkLookupLocation;
using ansiloom::LinkLookupMode;
using ansiloom::Position;

struct Fixture {
    ansiloom::NullTerminalDelegate delegate;
    ansiloom::Terminal terminal;
    explicit Fixture(const std::string& text)
        : terminal(&delegate, [] {
              ansiloom::TerminalOptions o;
              o.cols = 80;
              o.rows = 50;
              o.scrollback = 1000;
              return o;
          }()) {
        terminal.feed(text);
    }
};

void lookup(benchmark::State& state, const std::string& text, Position at) {
    Fixture f(text);
    for (auto _ : state) {
        auto match =
            f.terminal.linkMatch(LinkLookupLocation::buffer(at), LinkLookupMode::explicitAndImplicit);
        benchmark::DoNotOptimize(match);
    }
}

// A 10,000-character URL soft-wrapped over 125 rows; asked in its middle.
void BM_LinkLookupLongWrappedUrl(benchmark::State& state) {
    lookup(state, "https://example.org/" + std::string(9980, 'a'), Position{40, 60});
}
BENCHMARK(BM_LinkLookupLongWrappedUrl);

// An IPv6 bracket that never closes, followed by hex digits.
void BM_LinkLookupUnclosedIpv6(benchmark::State& state) {
    lookup(state, "http://[" + std::string(40, 'a') + " x", Position{10, 0});
}
BENCHMARK(BM_LinkLookupUnclosedIpv6);

// A URL made of characters that may not end it: every split of the run fails.
void BM_LinkLookupTrailingPunctuation(benchmark::State& state) {
    lookup(state, "http://" + std::string(60, ','), Position{10, 0});
}
BENCHMARK(BM_LinkLookupTrailingPunctuation);

// 10,000 characters of path segments without a dot, wrapped.
void BM_LinkLookupLongPathRun(benchmark::State& state) {
    std::string text;
    while (text.size() < 10000) text += "ab/";
    lookup(state, text, Position{40, 60});
}
BENCHMARK(BM_LinkLookupLongPathRun);

// Short words after punctuation: every word start may begin a relative
// path, and each such start scans ahead for a dot.
void BM_LinkLookupPunctuatedWords(benchmark::State& state) {
    std::string text;
    while (text.size() < 10000) text += "-a";
    lookup(state, text, Position{40, 60});
}
BENCHMARK(BM_LinkLookupPunctuatedWords);

}  // namespace
