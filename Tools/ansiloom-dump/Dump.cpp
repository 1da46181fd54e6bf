#include "Dump.h"

#include <algorithm>
#include <memory>
#include <random>

#include "Ansiloom/EscapeSequenceParser.h"
#include "Ansiloom/EscapedText.h"
#include "Ansiloom/ParserEventRecorder.h"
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

std::string_view viewName(View view) {
    switch (view) {
        case View::events:
            return "events";
        case View::screen:
            return "screen";
        case View::cells:
            return "cells";
        case View::history:
            return "history";
        case View::modes:
            return "modes";
        case View::replies:
            return "replies";
    }
    return "";
}

// Keeps every reply the terminal sends, in order.
class ReplyRecorder : public NullTerminalDelegate {
public:
    std::string text;
    void send(Terminal&, std::span<const std::uint8_t> data) override {
        text += escapedText(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        text += '\n';
    }
};

// The terminal's clock only moves at the ticks, so output never depends on
// how fast the tool runs.
struct FedTerminal {
    ReplyRecorder replies;
    double clock = 0;
    std::unique_ptr<Terminal> terminal;
};

std::unique_ptr<FedTerminal> feedTerminal(const DumpOptions& options, std::string_view input) {
    TerminalOptions terminalOptions;
    terminalOptions.cols = options.cols;
    terminalOptions.rows = options.rows;
    terminalOptions.scrollback = options.scrollback;
    terminalOptions.termName = options.termName;
    auto fed = std::make_unique<FedTerminal>();
    fed->terminal = std::make_unique<Terminal>(&fed->replies, terminalOptions);
    Terminal& t = *fed->terminal;
    t.repaintOverflowClock = [clock = &fed->clock] { return *clock; };
    std::vector<Tick> ticks = options.ticks;
    std::stable_sort(ticks.begin(), ticks.end(), [](const Tick& a, const Tick& b) { return a.offset < b.offset; });
    std::size_t at = 0;
    auto feedUpTo = [&](std::size_t end) {
        end = std::min(end, input.size());
        if (end <= at) return;
        feedInChunks(input.substr(at, end - at), options.chunking, [&](std::string_view piece) { t.feed(piece); });
        at = end;
    };
    for (const Tick& tick : ticks) {
        feedUpTo(tick.offset);
        fed->clock += tick.seconds;
        t.tick();
    }
    feedUpTo(input.size());
    return fed;
}

}  // namespace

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
    std::string out;
    // One terminal serves every terminal view.
    std::unique_ptr<FedTerminal> terminal;
    auto fedTerminal = [&]() -> FedTerminal& {
        if (!terminal) terminal = feedTerminal(options, input);
        return *terminal;
    };
    auto fed = [&]() -> Terminal& { return *fedTerminal().terminal; };
    for (View view : options.views) {
        if (options.views.size() > 1) out += "== " + std::string(viewName(view)) + "\n";
        switch (view) {
            case View::events:
                out += showEvents(options, input);
                break;
            case View::screen:
                out += dumpScreen(fed());
                break;
            case View::cells:
                out += dumpCells(fed());
                break;
            case View::history:
                out += dumpHistory(fed());
                break;
            case View::modes:
                out += dumpModes(fed());
                break;
            case View::replies:
                out += fedTerminal().replies.text;
                break;
        }
    }
    return out;
}

}  // namespace ansiloom::dump
