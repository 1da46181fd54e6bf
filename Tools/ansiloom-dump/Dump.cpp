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
        case View::delegate:
            return "delegate";
        case View::select:
            return "select";
        case View::link:
            return "link";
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
    // One terminal serves every terminal view; its recorder is the delegate view.
    RecordingDelegate delegate;
    delegate.recordMotion = true;
    delegate.trusted = !options.untrusted;
    if (options.clipboard) delegate.clipboard.emplace(options.clipboard->begin(), options.clipboard->end());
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
            case View::delegate:
                fed();
                out += delegate.trace();
                break;
            case View::select:
                out += showSelection(fed(), options.selection->first, options.selection->second);
                break;
            case View::link:
                out += showLink(fed(), *options.linkAt, options.linkImplicit);
                break;
        }
    }
    return out;
}

}  // namespace ansiloom::dump
