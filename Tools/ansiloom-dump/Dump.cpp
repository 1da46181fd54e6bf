#include "Dump.h"

#include <algorithm>
#include <memory>
#include <random>

#include "Ansiloom/EscapeSequenceParser.h"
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
        case View::trace:
            return "trace";
    }
    return "";
}

std::unique_ptr<Terminal> feedTerminal(const DumpOptions& options, std::string_view input,
                                       TerminalDelegate& delegate, const TerminalFactory& makeTerminal) {
    TerminalOptions terminalOptions;
    terminalOptions.cols = options.cols;
    terminalOptions.rows = options.rows;
    terminalOptions.scrollback = options.scrollback.value_or(0);
    terminalOptions.termName = options.termName;
    auto terminal = makeTerminal(delegate, terminalOptions);
    if (!options.scrollback) terminal->changeScrollback(std::nullopt);
    auto resizes = options.resizes;
    std::stable_sort(resizes.begin(), resizes.end(),
                     [](const ResizeStep& a, const ResizeStep& b) { return a.offset < b.offset; });
    std::size_t at = 0;
    for (const ResizeStep& step : resizes) {
        const std::size_t until = std::min(step.offset, input.size());
        if (until > at) {
            feedInChunks(input.substr(at, until - at), options.chunking,
                         [&](std::string_view piece) { terminal->feed(piece); });
            at = until;
        }
        terminal->resize(step.cols, step.rows, step.arm);
    }
    feedInChunks(input.substr(at), options.chunking, [&](std::string_view piece) { terminal->feed(piece); });
    return terminal;
}

std::string dumpTrace(const Terminal& terminal) {
    const auto diagnostics = terminal.repaintOverflowDiagnostics();
    std::string out = "state " + diagnostics.state + "\n";
    for (const auto& line : diagnostics.trace) out += line + "\n";
    return out;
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
    return runDump(options, input, [](TerminalDelegate& delegate, const TerminalOptions& terminalOptions) {
        return std::make_unique<Terminal>(&delegate, terminalOptions);
    });
}

std::string runDump(const DumpOptions& options, std::string_view input, const TerminalFactory& makeTerminal) {
    std::string out;
    // One terminal serves every terminal view.
    NullTerminalDelegate delegate;
    std::unique_ptr<Terminal> terminal;
    auto fed = [&]() -> Terminal& {
        if (!terminal) terminal = feedTerminal(options, input, delegate, makeTerminal);
        return *terminal;
    };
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
            case View::trace:
                out += dumpTrace(fed());
                break;
        }
    }
    return out;
}

}  // namespace ansiloom::dump
