#include "Dump.h"

#include <algorithm>
#include <memory>
#include <random>

#include "Ansiloom/EscapeSequenceParser.h"
#include "Ansiloom/EscapedText.h"
#include "Ansiloom/ParserEventRecorder.h"
#include "Ansiloom/RecordingDelegate.h"
#include "Ansiloom/Terminal.h"
#include "Ansiloom/TerminalDump.h"

namespace ansiloom::dump {

namespace {

// Random pieces are small so most sequences get cut somewhere.
constexpr std::size_t maxRandomPiece = 32;

std::string showEvents(const DumpOptions& options, std::string_view input) {
    ParserEventRecorder recorder;
    EscapeSequenceParser parser(recorder);
    feedInChunks(input, options.chunking, [&](std::string_view piece) { parser.parse(piece); });
    return recorder.text();
}

// Records every delegate call (the delegate view) and keeps every reply the
// terminal sends, escaped, one per line (the replies view).
class DumpDelegate : public RecordingDelegate {
public:
    std::string replies;
    void send(Terminal& source, std::span<const std::uint8_t> data) override {
        RecordingDelegate::send(source, data);
        replies += escapedText(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        replies += '\n';
    }
};

// The terminal's clock only moves at the ticks, so output never depends on
// how fast the tool runs.
struct FedTerminal {
    DumpDelegate delegate;
    double clock = 0;
    std::unique_ptr<Terminal> terminal;
};

std::unique_ptr<FedTerminal> feedTerminal(const DumpOptions& options, std::string_view input,
                                          const TerminalFactory& makeTerminal) {
    TerminalOptions terminalOptions;
    terminalOptions.cols = options.cols;
    terminalOptions.rows = options.rows;
    terminalOptions.scrollback = options.scrollback.value_or(0);
    terminalOptions.termName = options.termName;
    auto fed = std::make_unique<FedTerminal>();
    fed->delegate.recordMotion = true;
    fed->delegate.trusted = !options.untrusted;
    if (options.clipboard) fed->delegate.clipboard.emplace(options.clipboard->begin(), options.clipboard->end());
    fed->terminal = makeTerminal(fed->delegate, terminalOptions);
    Terminal& t = *fed->terminal;
    if (!options.scrollback) t.changeScrollback(std::nullopt);
    t.repaintOverflowClock = [clock = &fed->clock] { return *clock; };

    // Ticks and resizes share one timeline by input offset; at one offset
    // ticks come first, each kind in the order given.
    struct Step {
        std::size_t offset;
        const Tick* tick;
        const ResizeStep* resize;
    };
    std::vector<Step> steps;
    for (const Tick& tick : options.ticks) steps.push_back({tick.offset, &tick, nullptr});
    for (const ResizeStep& step : options.resizes) steps.push_back({step.offset, nullptr, &step});
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.offset < b.offset; });

    std::size_t at = 0;
    auto feedUpTo = [&](std::size_t end) {
        end = std::min(end, input.size());
        if (end <= at) return;
        feedInChunks(input.substr(at, end - at), options.chunking, [&](std::string_view piece) { t.feed(piece); });
        at = end;
    };
    for (const Step& step : steps) {
        feedUpTo(step.offset);
        if (step.tick) {
            fed->clock += step.tick->seconds;
            t.tick();
        } else {
            t.resize(step.resize->cols, step.resize->rows, step.resize->arm);
        }
    }
    feedUpTo(input.size());
    return fed;
}

}  // namespace

std::optional<std::string> terminalView(View view, Terminal& terminal) {
    switch (view) {
        case View::screen:
            return dumpScreen(terminal);
        case View::cells:
            return dumpCells(terminal);
        case View::history:
            return dumpHistory(terminal);
        case View::modes:
            return dumpModes(terminal);
        case View::trace: {
            const auto diagnostics = terminal.repaintOverflowDiagnostics();
            std::string out = "state " + diagnostics.state + "\n";
            for (const auto& line : diagnostics.trace) out += line + "\n";
            return out;
        }
        case View::events:
        case View::replies:
        case View::delegate:
        case View::select:
        case View::link:
            break;
    }
    return std::nullopt;
}

namespace {

std::string showSelection(Terminal& t, Position start, Position end) {
    std::string out = "text " + escapedText(t.getText(start, end)) + "\n";
    if (start > end) std::swap(start, end);
    const int count = t.buffer().lines().count();
    if (start == end || start.row >= count) return out;
    end.row = std::min(end.row, count - 1);
    for (const Line& line : t.getSelectedLines(start, end, t.buffer())) out += "line " + line.debugDescription() + "\n";
    return out;
}

std::string showLink(Terminal& t, Position at, bool implicit) {
    const auto match = t.linkMatch(LinkLookupLocation::buffer(at),
                                   implicit ? LinkLookupMode::explicitAndImplicit : LinkLookupMode::explicitOnly);
    if (!match) return "no link\n";
    auto span = [](const ColumnRange& r) { return std::to_string(r.start) + ".." + std::to_string(r.end); };
    std::string out = std::string(match->isExplicit ? "explicit" : "implicit") + " " + escapedText(match->text) +
                      " row " + std::to_string(match->row) + " columns " + span(match->range) + "\n";
    for (const auto& r : match->rowRanges) out += "  row " + std::to_string(r.row) + " columns " + span(r.range) + "\n";
    return out;
}

}  // namespace

std::string viewHeading(View view) { return "== " + std::string(viewName(view)) + "\n"; }

void feedInChunks(std::string_view input, const Chunking& chunking,
                  const std::function<void(std::string_view)>& feed) {
    switch (chunking.kind) {
        case Chunking::Kind::whole:
            feed(input);
            return;
        case Chunking::Kind::fixed:
            for (std::size_t at = 0; at < input.size(); at += chunking.size)
                feed(input.substr(at, chunking.size));
            return;
        case Chunking::Kind::random: {
            // mt19937's output is fixed by the standard (its distributions are
            // not), so a seed cuts the same way everywhere.
            std::mt19937 random(chunking.seed);
            for (std::size_t at = 0; at < input.size();) {
                const std::size_t size = 1 + random() % maxRandomPiece;
                feed(input.substr(at, size));
                at += size;
            }
            return;
        }
    }
}

std::string runDump(const DumpOptions& options, std::string_view input) {
    return runDump(options, input, [](TerminalDelegate& delegate, const TerminalOptions& terminalOptions) {
        return std::make_unique<Terminal>(&delegate, terminalOptions);
    });
}

std::string runDump(const DumpOptions& options, std::string_view input, const TerminalFactory& makeTerminal) {
    std::string out;
    // One terminal serves every terminal view.
    std::unique_ptr<FedTerminal> terminal;
    auto fedTerminal = [&]() -> FedTerminal& {
        if (!terminal) terminal = feedTerminal(options, input, makeTerminal);
        return *terminal;
    };
    auto fed = [&]() -> Terminal& { return *fedTerminal().terminal; };
    for (View view : options.views) {
        if (options.views.size() > 1) out += viewHeading(view);
        switch (view) {
            case View::events:
                out += showEvents(options, input);
                break;
            case View::replies:
                out += fedTerminal().delegate.replies;
                break;
            case View::delegate:
                fed();
                out += fedTerminal().delegate.trace();
                break;
            case View::select:
                out += showSelection(fed(), options.selection->first, options.selection->second);
                break;
            case View::link:
                out += showLink(fed(), *options.linkAt, options.linkImplicit);
                break;
            default:
                out += terminalView(view, fed()).value_or("");
                break;
        }
    }
    return out;
}

}  // namespace ansiloom::dump
