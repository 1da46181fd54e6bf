#pragma once
// Deterministic benchmark corpora made in memory, so the benchmarks need no
// script to run: dense ASCII, SGR-coloured and heavy Unicode text, runs of
// one script (CJK or emoji), and what tools print, CRLF line ends as a pty
// delivers them. Same kind, size and seed: same bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::bench {

// script: runs of CJK or emoji, one script a line. unicodeGrouped: the
// unicode corpus's units, each line's put in order of kind (its throughput
// beside unicode's is what the changes of kind cost). The rest as tools
// print: tools, compiler diagnostics, search hits, listings and history
// graphs, with an erase after every colour where those programs send one;
// progress, lines redrawn after a carriage return; frames, an agent's
// screen redrawn with cursor moves, erases and direct colours; wide, East
// Asian text, letters with marks, Indic clusters and emoji.
enum class CorpusKind { ascii, sgr, unicode, script, unicodeGrouped, tools, progress, frames, wide };

std::string_view corpusName(CorpusKind kind);

// About `size` bytes (whole lines; the last one may pass the size).
std::string makeCorpus(CorpusKind kind, std::size_t size, std::uint64_t seed = 1);

// The same corpus made once per process and kept.
const std::string& sharedCorpus(CorpusKind kind);

}  // namespace tarnwick::bench
