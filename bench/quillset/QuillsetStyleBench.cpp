// The styler over a 200 KB document: the whole text (a full rebuild of the
// text storage) against one paragraph's scope (what a keystroke restyles),
// which should cost in proportion to that paragraph, not to the document.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QString>
#include <cstdlib>

#include "MarkdownDocument.h"
#include "Quillset/Parse/TextLines.h"
#include "Quillset/Style/MarkdownASTStyler.h"

using namespace quillset;

namespace {

// The text is generated on the first call and kept for the life of the process, so both benchmarks
// style the same string and neither times its making.
const QString& document() {
    static const QString doc = bench::makeDocument(200 * 1024);
    return doc;
}

void styleWholeDocument(benchmark::State& state) {
    const QString& doc = document();
    const MarkdownEditorConfiguration config = MarkdownEditorConfiguration::defaults();
    size_t runs = 0;
    for (auto _ : state) {
        const auto out = MarkdownASTStyler::styleAttributes(doc, {}, 14, doc.size() / 2, nullptr, std::nullopt, config);
        runs = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["runs"] = double(runs);
    // A QString holds UTF-16 code units of two bytes, so its size is doubled to give bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.size() * 2);
}
BENCHMARK(styleWholeDocument)->Unit(benchmark::kMillisecond);

void styleOneParagraph(benchmark::State& state) {
    const QString& doc = document();
    const MarkdownEditorConfiguration config = MarkdownEditorConfiguration::defaults();
    // makeDocument has to place this phrase in the second half of the text, because indexOf
    // returns -1 when it finds nothing.
    const qsizetype at = doc.indexOf(u"Some *emphasis*", doc.size() / 2);
    const Range paragraph = TextLines::paragraphRange(doc, {at, 0});
    const std::optional<std::vector<Range>> scope = std::vector<Range>{paragraph};
    size_t runs = 0;
    for (auto _ : state) {
        // The caret at + 3 falls inside "Some", two places before the asterisk at offset 5.
        const auto out = MarkdownASTStyler::styleAttributes(doc, {}, 14, at + 3, nullptr, scope, config);
        runs = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["runs"] = double(runs);
}
BENCHMARK(styleOneParagraph)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Qt chooses its platform plugin while the application object is constructed, so this has to
    // come first; the final 1 overrides a value already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
