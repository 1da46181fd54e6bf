// One restyle of a paragraph in a 200 KB document held by the text view:
// the candidate is reset and re-attributed in one edit batch, so the cost
// should follow the paragraph, not the document.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>

#include "MarkdownDocument.h"
#include "Quillset/Parse/TextLines.h"
#include "Quillset/TextView/NativeTextView.h"
#include "Quillset/TextView/TextStylingService.h"
#include "Quillset/TextView/WikiLinkService.h"

using namespace quillset;

namespace {

void restyleOneParagraph(benchmark::State& state) {
    const QString doc = bench::makeDocument(200 * 1024);
    const MarkdownEditorConfiguration config = MarkdownEditorConfiguration::defaults();
    NativeTextView view;
    view.resize(700, 600);
    view.setPlainText(doc);
    view.setConfiguration(config);
    const auto base = TextStylingService::makeBaseFontAndStyle({}, 14, nullptr, config);
    TextStylingService::restyle(&view, nullptr, {{0, doc.size()}}, base.font, base.style, -1, {}, nullptr, std::nullopt,
                                config);
    const qsizetype at = doc.indexOf(u"Some *emphasis*", doc.size() / 2);
    const Range paragraph = TextLines::paragraphRange(doc, {at, 0});
    int64_t caret = at + 3;
    for (auto _ : state) {
        // The caret steps in and out of the emphasis, so the markers change each time.
        caret = caret == at + 3 ? at + 1 : at + 3;
        TextStylingService::restyle(&view, nullptr, {paragraph}, base.font, base.style, caret, {}, nullptr,
                                    std::nullopt, config);
    }
    state.counters["paragraph"] = double(paragraph.len);
}
BENCHMARK(restyleOneParagraph)->Unit(benchmark::kMicrosecond);

// Both wiki-link conversions of a line of N "[" with a link at its end:
// time should grow with N, not N squared.
void wikiLinkFormsOfABracketLine(benchmark::State& state) {
    const QString storage = QString(state.range(0), u'[') + QStringLiteral("x [[a|id]] [[b]]");
    for (auto _ : state) {
        const auto display = WikiLinkService::makeDisplayState(storage, nullptr);
        benchmark::DoNotOptimize(WikiLinkService::makeStorageState(display.display, display.metadata, nullptr));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(wikiLinkFormsOfABracketLine)
    ->RangeMultiplier(2)
    ->Range(10000, 320000)
    ->Complexity()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
