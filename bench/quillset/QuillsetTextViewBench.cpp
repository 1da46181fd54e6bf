// One restyle of a paragraph in a 200 KB document held by the text view:
// the candidate is reset and re-attributed in one edit batch, so the cost
// should follow the paragraph, not the document.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <cstdlib>

#include "MarkdownDocument.h"
#include "Quillset/Parse/TextLines.h"
#include "Quillset/TextView/MarkdownEditorView.h"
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

// One keystroke through the editor widget as a host drives it: the key, the
// restyle, the write-back and the host's render, and the paint that lays the
// line out. The lines hold N "[" (nothing for the tokenizer to close) with
// the caret at the end, or a normal document with the caret in a paragraph.
struct TypingHost {
    QString text;
    std::unique_ptr<MarkdownEditorView> editor;

    explicit TypingHost(QString initial) : text(std::move(initial)) {
        editor = std::make_unique<MarkdownEditorView>(wrapper());
        editor->scrollView()->resize(900, 700);
        editor->scrollView()->show();
        settle();
    }
    NativeTextViewWrapper wrapper() {
        NativeTextViewWrapper w;
        w.text = Binding<QString>([this] { return text; },
                                  [this](const QString& v) {
                                      text = v;
                                      QMetaObject::invokeMethod(
                                          qApp, [this] { editor->update(wrapper()); }, Qt::QueuedConnection);
                                  });
        w.isWikiLinkActive = Binding<bool>::stored(false);
        w.pendingInlineReplacement = Binding<std::optional<InlineReplacementRequest>>::stored({});
        w.fontSize = 15;
        w.documentId = QStringLiteral("bench");
        return w;
    }
    void settle() {
        for (int i = 0; i < 8; ++i) QCoreApplication::sendPostedEvents();
        editor->textView()->viewport()->repaint();
    }
    void key(Qt::Key k, const QString& s) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, s);
        QApplication::sendEvent(editor->textView(), &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, s);
        QApplication::sendEvent(editor->textView(), &release);
        settle();
    }
    // Types "x" at `caret` each round, timed; its deletion is not.
    void typeRounds(benchmark::State& state, int64_t caret) {
        editor->textView()->setSelectedRange({caret, 0});
        settle();
        for (auto _ : state) {
            key(Qt::Key_X, QStringLiteral("x"));
            state.PauseTiming();
            key(Qt::Key_Backspace, QString());
            state.ResumeTiming();
        }
    }
};

void keystrokeOnABracketLine(benchmark::State& state) {
    TypingHost host(QString(state.range(0), u'['));
    host.typeRounds(state, state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(keystrokeOnABracketLine)
    ->RangeMultiplier(4)
    ->Range(12500, 200000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void keystrokeInADocument(benchmark::State& state) {
    const QString doc = bench::makeDocument(200 * 1024);
    TypingHost host(doc);
    const qsizetype at = doc.indexOf(u"without any markup", doc.size() / 2);
    host.typeRounds(state, at);
}
BENCHMARK(keystrokeInADocument)->Unit(benchmark::kMillisecond);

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
