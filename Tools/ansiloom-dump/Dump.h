#pragma once
// The work of ansiloom-dump, apart from reading files and the command line.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Ansiloom/Terminal/Terminal.h"
#include "DumpOptions.h"

namespace ansiloom::dump {

// Calls `feed` with consecutive pieces of `input` cut as `chunking` says.
void feedInChunks(std::string_view input, const Chunking& chunking,
                  const std::function<void(std::string_view)>& feed);

// The text the tool prints for `input`: each view in turn, under a
// "== name" heading when more than one is shown.
std::string runDump(const DumpOptions& options, std::string_view input);

// The text of a view of the terminal's own state (screen, cells, history,
// modes, trace); nothing for the views of the input or of the replies.
std::optional<std::string> terminalView(View view, Terminal& terminal);
// The heading a view gets when more than one is shown.
std::string viewHeading(View view);

// Makes the terminal the terminal views feed; tests hand in their own.
using TerminalFactory = std::function<std::unique_ptr<Terminal>(TerminalDelegate&, const TerminalOptions&)>;
std::string runDump(const DumpOptions& options, std::string_view input, const TerminalFactory& makeTerminal);

// The same, on a terminal first restored from `checkpoint` when given; writes
// a checkpoint to options.checkpointOut after feeding when that is set.
Result<std::string> runDump(const DumpOptions& options, std::string_view input,
                            std::optional<std::span<const std::uint8_t>> checkpoint);

// Writes the terminal's checkpoint to `path` (replaced atomically; a new file
// is private to the user). Fails when the terminal cannot be checkpointed now.
Result<void> writeCheckpoint(Terminal& terminal, const std::string& path);

}  // namespace ansiloom::dump
