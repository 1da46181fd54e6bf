// The markdown engine: one keystroke in a 200 KB document through the cached
// entry points, the full parse of that document, its HTML, and lines that
// were once quadratic (their time should grow linearly with the length).
#include <benchmark/benchmark.h>

#include <QString>

#include "MarkdownDocument.h"
#include "Quillset/Parse/BlockParser.h"
#include "Quillset/Parse/DocumentAST.h"
#include "Quillset/Parse/InlineParser.h"
#include "Quillset/Parse/MarkdownTokenizer.h"
#include "Quillset/Render/MarkdownHTMLRenderer.h"

using namespace quillset;

namespace {

const QString& document() {
    static const QString doc = bench::makeDocument(200 * 1024);
    return doc;
}

void keystroke(benchmark::State& state) {
    QString doc = document();
    const qsizetype at = doc.indexOf(u"paragraph number", doc.size() / 2) + 4;
    MarkdownTokenizer::parseTokensViaAST(doc);
    bool inserted = false;
    for (auto _ : state) {
        if (inserted)
            doc.remove(at, 1);
        else
            doc.insert(at, u'x');
        inserted = !inserted;
        benchmark::DoNotOptimize(MarkdownTokenizer::parseTokensViaAST(doc));
    }
    state.counters["window"] = double(BlockParser::lastWindow());
    state.counters["retok"] = double(MarkdownTokenizer::lastRetok());
}
BENCHMARK(keystroke);

// Blocks and the inline work of every block, without any cache.
void fullParse(benchmark::State& state) {
    const QString& doc = document();
    for (auto _ : state) {
        std::vector<MarkdownToken> tokens;
        for (const Block& b : BlockParser::computeBlocks(doc)) {
            for (const InlineNode& n : InlineParser::parse(QStringView(doc).sliced(b.range.loc, b.range.len)))
                InlineASTAdapter::append(n, tokens);
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.size() * 2);
}
BENCHMARK(fullParse);

// A full tokenization whose block texts come from the block cache (what a
// fallback from the incremental path costs).
void fullTokensCachedBlocks(benchmark::State& state) {
    const QString& doc = document();
    for (auto _ : state) benchmark::DoNotOptimize(MarkdownTokenizer::fullTokens(BlockParser::computeBlocks(doc), doc));
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.size() * 2);
}
BENCHMARK(fullTokensCachedBlocks);

void html(benchmark::State& state) {
    const QString& doc = document();
    for (auto _ : state) benchmark::DoNotOptimize(MarkdownHTMLRenderer::html(doc));
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.size() * 2);
}
BENCHMARK(html);

QString repeat(const QString& piece, int64_t count) {
    QString s;
    s.reserve(piece.size() * count);
    for (int64_t i = 0; i < count; ++i) s += piece;
    return s;
}

// state.range(0) repetitions; shape 0: "[", 1: "*a " then "b_ ", 2: "*a* ",
// 3: nested "*a " ... " a*".
void pathologicalLine(benchmark::State& state) {
    const int64_t n = state.range(0);
    QString line;
    switch (state.range(1)) {
        case 0: line = repeat(u"["_qs, n); break;
        case 1: line = repeat(u"*a "_qs, n / 2) + repeat(u"b_ "_qs, n / 2); break;
        case 2: line = repeat(u"*a* "_qs, n); break;
        case 3: line = repeat(u"*a "_qs, n / 2) + repeat(u" a*"_qs, n / 2); break;
    }
    for (auto _ : state) benchmark::DoNotOptimize(InlineParser::parse(line));
    state.SetComplexityN(n);
}
BENCHMARK(pathologicalLine)
    ->ArgsProduct({{10000, 20000, 40000, 80000, 160000}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
