// Arbitrary pane output: stripped whole and in slices cut by the first byte,
// the text must be the same; the matcher never keeps more than its cap; every
// screen reader runs over the screen the bytes draw, for each agent.
#include <cstdlib>
#include <string_view>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalOptions.h"
#include "Tarnwick/Core/AgentCLI/AnsiStripper.h"
#include "Tarnwick/Core/AgentCLI/OutputMatcher.h"
#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/Core/Suggest/ApprovalOptionParser.h"
#include "Tarnwick/Core/Suggest/PromptBoxDetector.h"
#include "Tarnwick/Core/Suggest/QuestionDetector.h"
#include "Tarnwick/Core/TypedLine/PasteNormalizer.h"

using namespace tarnwick;

// Feeds the bytes after the first down two paths. One runs them through two strippers and a
// matcher; the other draws them on a 40 by 12 terminal whose lines go to the screen readers. A
// broken promise aborts, while readers whose result is dropped run just to show that they return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // Ranges from 1 to 7, so the loop below always advances: a first byte of 9 gives slices of 3.
    const std::size_t slice = data[0] % 7 + 1;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);

    AnsiStripper whole;
    const std::string once = whole.feed(bytes);
    AnsiStripper sliced;
    OutputMatcher matcher("done", 0);
    std::string pieces;
    for (std::size_t at = 0; at < bytes.size(); at += slice) {
        const auto chunk = bytes.subspan(at, std::min(slice, bytes.size() - at));
        pieces += sliced.feed(chunk);
        // A slice may complete no line, so an empty result passes; a returned line must hold the
        // word the matcher was built with.
        if (auto line = matcher.consume(chunk, at + 1); line && line->find("done") == std::string::npos)
            std::abort();
        if (matcher.window().size() > matcher.windowCap()) std::abort();
    }
    if (once != pieces) std::abort();

    ansiloom::TerminalOptions options;
    options.cols = 40;
    options.rows = 12;
    ansiloom::Terminal terminal(nullptr, options);
    terminal.feed(bytes);
    const ScreenLines lines = GridText::visibleLines(terminal);
    const ScreenLines box = GridText::promptBoxLines(terminal);
    // The box lines must match the visible lines in number, but the content may have more rows
    // than are visible.
    if (box.size() != lines.size() || GridText::contentRows(terminal) < static_cast<int>(lines.size()))
        std::abort();
    for (AgentKind kind : {AgentKind::claude, AgentKind::codex, AgentKind::gemini}) {
        // No index is a valid answer; with an empty box it is the only one.
        const auto index = PromptBoxDetector::inputLineIndex(box, kind);
        if (index && (*index < 0 || *index >= static_cast<int>(box.size()))) std::abort();
        PromptBoxDetector::probe(box, kind);
        QuestionDetector::endsWithQuestion(box, kind);
    }
    PromptBoxDetector::codexComposerEmpty(box);
    PromptBoxDetector::claudeStashVisible(box);
    PromptBoxDetector::exitHintVisible(box);
    ApprovalOptionParser::parse(lines);
    // Here the raw bytes form one single line, with line feeds and escapes the terminal would have
    // acted on.
    ApprovalOptionParser::parse(
        ScreenLines{std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())});
    PasteNormalizer::collapseContinuations(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return 0;
}
