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
    }
    return "";
}

std::unique_ptr<Terminal> feedTerminal(const DumpOptions& options, std::string_view input,
                                       TerminalDelegate& delegate) {
    TerminalOptions terminalOptions;
    terminalOptions.cols = options.cols;
    terminalOptions.rows = options.rows;
    terminalOptions.scrollback = options.scrollback;
    terminalOptions.termName = options.termName;
    auto terminal = std::make_unique<Terminal>(&delegate, terminalOptions);
    feedInChunks(input, options.chunking, [&](std::string_view piece) { terminal->feed(piece); });
    return terminal;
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
    NullTerminalDelegate delegate;
    std::unique_ptr<Terminal> terminal;
    auto fed = [&]() -> Terminal& {
        if (!terminal) terminal = feedTerminal(options, input, delegate);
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
        }
    }
    return out;
}

}  // namespace ansiloom::dump
