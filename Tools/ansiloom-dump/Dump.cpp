#include "Dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>

#include "Ansiloom/EscapeSequenceParser.h"
#include "Ansiloom/ParserEventRecorder.h"
#include "Ansiloom/Terminal.h"
#include "Ansiloom/TerminalCheckpoint.h"
#include "Ansiloom/TerminalDump.h"
#include "Ansiloom/UniqueFd.h"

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

std::unique_ptr<Terminal> makeTerminal(const DumpOptions& options, TerminalDelegate& delegate) {
    TerminalOptions terminalOptions;
    terminalOptions.cols = options.cols;
    terminalOptions.rows = options.rows;
    terminalOptions.scrollback = options.scrollback;
    terminalOptions.termName = options.termName;
    return std::make_unique<Terminal>(&delegate, terminalOptions);
}

Error fileError(int error, const char* what, const std::string& path) {
    return Error{error, std::string(what) + " " + path + ": " + std::strerror(error)};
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
    auto out = runDump(options, input, std::nullopt);
    return out ? std::move(out).value() : "error: " + out.error().detail + "\n";
}

Result<std::string> runDump(const DumpOptions& options, std::string_view input,
                            std::optional<std::span<const std::uint8_t>> checkpoint) {
    // One terminal serves every terminal view, made only when one needs it.
    NullTerminalDelegate delegate;
    std::unique_ptr<Terminal> terminal;
    std::optional<TerminalCheckpoint> restored;
    if (checkpoint) {
        auto decoded = TerminalCheckpoint::decode(*checkpoint);
        if (!decoded) return Error{decoded.error().code, "checkpoint refused: " + decoded.error().detail};
        restored = std::move(decoded).value();
    }
    auto fed = [&]() -> Terminal& {
        if (terminal) return *terminal;
        terminal = makeTerminal(options, delegate);
        if (restored) terminal->restoreCheckpoint(*restored, false);
        feedInChunks(input, options.chunking, [&](std::string_view piece) { terminal->feed(piece); });
        return *terminal;
    };
    std::string out;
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
    if (!options.checkpointOut.empty()) {
        if (auto written = writeCheckpoint(fed(), options.checkpointOut); !written) return written.error();
    }
    return out;
}

Result<void> writeCheckpoint(Terminal& terminal, const std::string& path) {
    auto checkpoint = terminal.makeCheckpoint();
    if (!checkpoint) return Error{EAGAIN, "the terminal cannot be checkpointed now"};
    auto bytes = checkpoint->encoded();
    if (!bytes) return bytes.error();
    // A checkpoint holds everything the screen and scrollback showed: a new
    // file is the user's alone; a replaced one keeps its mode.
    mode_t mode = 0600;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd) return fileError(errno, "cannot create", temporary);
    std::size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t n = ::write(fd.get(), bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    int error = errno;
    bool ok = done == bytes->size() && ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0;
    if (!ok) error = errno;
    fd.reset();
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) return {};
    if (ok) error = errno;
    ::unlink(temporary.c_str());
    return fileError(error, "cannot write", path);
}

}  // namespace ansiloom::dump
