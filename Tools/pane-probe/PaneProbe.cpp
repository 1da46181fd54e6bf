/*
 * Turns recorded terminal bytes into JSON readings or a pattern-match result, and parses the sizes
 * and kind names that choose a reading. A screen reading feeds all its bytes to a terminal whose
 * delegate is the mark recorder, and only then queries the grid, the detectors and the recorded
 * marks, so the result describes the final state. Matching uses no terminal: it cuts the bytes
 * into numbered chunks and hands them to the matcher until one hits. No state outlives a call
 * except in the recorder, which keeps its marks and last width from event to event.
 */
#include "PaneProbe.h"

#include <charconv>
#include <random>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalOptions.h"
#include "Tarnwick/Core/AgentCLI/OutputMatcher.h"
#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/Core/Suggest/ApprovalOptionParser.h"
#include "Tarnwick/Core/Suggest/PromptBoxDetector.h"
#include "Tarnwick/Core/Suggest/QuestionDetector.h"

namespace tarnwick::paneprobe {

namespace {

// Keeps a key in the output when its value is absent, as null, so a reader can tell "no value"
// from 0, false or an empty string.
template <typename T>
Json orNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Accepts the text only if the number uses all of it: "24" gives 24, while "", "24x1" and " 24"
// give none. A value too large for int also gives none, through ec.
std::optional<int> parseInt(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// Splits at the first "x", so "80x24" gives 80 and 24, while "80x24x1" fails because "24x1" is not
// a whole number. Sizes outside the terminal's own limits are refused here, before a terminal is
// built from them.
std::optional<ScreenSize> parseSize(std::string_view text) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const auto cols = parseInt(text.substr(0, x));
    const auto rows = parseInt(text.substr(x + 1));
    if (!cols || !rows || *cols < ansiloom::TerminalOptions::minCols ||
        *cols > ansiloom::TerminalOptions::maxCols || *rows < ansiloom::TerminalOptions::minRows ||
        *rows > ansiloom::TerminalOptions::maxRows)
        return std::nullopt;
    return ScreenSize{*cols, *rows};
}

// The match is exact and case-sensitive. Keep these names in step with kindName, which prints them
// back.
std::optional<AgentKind> parseKind(std::string_view text) {
    if (text == "claude") return AgentKind::claude;
    if (text == "codex") return AgentKind::codex;
    if (text == "gemini") return AgentKind::gemini;
    return std::nullopt;
}

std::string_view kindName(AgentKind kind) {
    switch (kind) {
        case AgentKind::claude:
            return "claude";
        case AgentKind::codex:
            return "codex";
        case AgentKind::gemini:
            return "gemini";
    }
    // Reached only by a value outside the three enumerators; it keeps the function from ending
    // without a result.
    return "claude";
}

void PromptMarkRecorder::handle(ansiloom::Terminal&, ansiloom::TerminalEvent&& event) {
    if (const auto* prompt = std::get_if<ansiloom::events::Prompt>(&event)) note(prompt->event);
}

void PromptMarkRecorder::note(const ansiloom::PromptEvent& event) {
    // Comes before the width check, so an alternate-screen event of another width does not clear
    // the marks.
    if (event.alternate) return;
    // cols_ starts at 0, so the first event normally just records the width. Later a new width
    // drops the marks, as their rows were counted at the old one.
    if (event.cols != cols_) {
        marks.marks.clear();
        cols_ = event.cols;
    }
    using Kind = ansiloom::PromptMarker::Kind;
    switch (event.marker.kind) {
        case Kind::promptStart:
            marks.notePrompt(event.globalRow);
            break;
        case Kind::commandStart:
            break;
        case Kind::commandExecuted:
            // Only the newest mark is filled, and only once: a second such event before the next
            // prompt changes nothing, and one with no mark at all is ignored.
            if (!marks.marks.empty() && !marks.marks.back().outputStartRow) {
                PromptMarks::Mark& mark = marks.marks.back();
                // The output never starts above its prompt: with the prompt at row 12 and an event
                // at row 10, the start becomes 12.
                mark.outputStartRow = std::max(event.globalRow, mark.promptRow);
            }
            break;
        case Kind::commandFinished:
            marks.noteOutputEnd(event.globalRow, event.marker.exitCode, std::nullopt);
            break;
    }
}

// Every key is written even when there is nothing to report. Starting from Json::array() makes an
// empty list print as [] instead of null, and the ordered Json type keeps the keys in the order
// they are set here.
Json marksJson(const PromptMarks& marks) {
    Json out = Json::object();
    Json list = Json::array();
    for (const PromptMarks::Mark& mark : marks.marks)
        list.push_back(Json{{"promptRow", mark.promptRow},
                            {"outputStartRow", orNull(mark.outputStartRow)},
                            {"outputEndRow", orNull(mark.outputEndRow)},
                            {"exit", orNull(mark.exit)}});
    out["marks"] = std::move(list);
    if (auto last = marks.lastCompletedOutput())
        out["lastCompletedOutput"] =
            Json{{"start", last->start}, {"end", last->end}, {"exit", orNull(last->exit)}};
    else
        out["lastCompletedOutput"] = nullptr;
    Json failed = Json::array();
    for (const PromptMarks::Range& range : marks.failedRanges())
        failed.push_back(Json::array({range.start, range.end}));
    out["failedRanges"] = std::move(failed);
    Json chips = Json::array();
    for (const PromptMarks::Chip& chip : marks.completedChips())
        chips.push_back(Json{{"promptRow", chip.promptRow}, {"exit", orNull(chip.exit)}});
    out["completedChips"] = std::move(chips);
    return out;
}

Json readScreen(std::string_view bytes, ScreenSize size, AgentKind kind) {
    // Declared before the terminal, which holds a pointer to it, so it is destroyed after the
    // terminal.
    PromptMarkRecorder recorder;
    ansiloom::TerminalOptions options;
    options.cols = size.cols;
    options.rows = size.rows;
    ansiloom::Terminal terminal(&recorder, options);
    terminal.feed(bytes);

    // Two views of the same grid: the approval parser gets the visible lines, the prompt-box and
    // question detectors get the box lines.
    const ScreenLines visible = GridText::visibleLines(terminal);
    const ScreenLines box = GridText::promptBoxLines(terminal);
    Json out;
    out["kind"] = kindName(kind);
    out["visibleLines"] = visible;
    out["contentRows"] = GridText::contentRows(terminal);
    out["promptBoxLines"] = box;
    const auto probed = PromptBoxDetector::probe(box, kind);
    out["probe"] = probed ? Json{{"isEmpty", probed->isEmpty}} : Json(nullptr);
    out["content"] = orNull(PromptBoxDetector::content(box, kind));
    out["inputLineIndex"] = orNull(PromptBoxDetector::inputLineIndex(box, kind));
    out["claudeStashVisible"] = PromptBoxDetector::claudeStashVisible(box);
    out["exitHintVisible"] = PromptBoxDetector::exitHintVisible(box);
    out["codexComposerVisible"] = PromptBoxDetector::codexComposerVisible(box);
    out["codexComposerEmpty"] = orNull(PromptBoxDetector::codexComposerEmpty(box));
    Json options_ = Json::array();
    for (const ApprovalOption& option : ApprovalOptionParser::parse(visible))
        options_.push_back(
            Json{{"label", option.label}, {"number", orNull(option.number)}, {"selected", option.selected}});
    out["parse"] = std::move(options_);
    out["messageTail"] = QuestionDetector::messageTail(box, kind);
    out["endsWithQuestion"] = QuestionDetector::endsWithQuestion(box, kind);
    out["promptMarks"] = marksJson(recorder.marks);
    return out;
}

MatchOutcome matchStream(std::string_view pattern, std::string_view bytes, const Chunking& chunking) {
    OutputMatcher matcher(pattern, 0);
    MatchOutcome outcome;
    std::mt19937 random(chunking.random.value_or(0));
    // At least 1, because a chunk of 0 bytes would never move the loop forward.
    const std::size_t most = std::max<std::size_t>(chunking.size, 1);
    std::uint64_t seq = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t n = most;
        // The generator is seeded once per call, so the same seed cuts the same bytes at the same
        // places on each run of a build.
        if (chunking.random) n = std::uniform_int_distribution<std::size_t>(1, most)(random);
        // The last chunk takes what is left: 10000 bytes in chunks of 4096 go as 4096, 4096 and
        // 1808, numbered 1 to 3.
        n = std::min(n, bytes.size() - at);
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
        at += n;
        auto hit = matcher.consume(std::span<const std::uint8_t>(data, n), ++seq);
        // Measured before the hit is looked at, so the matching chunk counts too.
        outcome.largestWindow = std::max(outcome.largestWindow, matcher.window().size());
        if (hit) {
            outcome.context = std::move(hit);
            outcome.chunkSeq = seq;
            break;
        }
    }
    outcome.observedNewlines = matcher.observedNewlines();
    return outcome;
}

}  // namespace tarnwick::paneprobe
