#pragma once
// Feeds hosted terminals large byte streams in seeded random chunks, from a
// producer thread per host, while the main thread pumps events and takes
// snapshots; then compares each screen, scrollback and bell count with an
// unhosted terminal fed the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Ansiloom/Host/MainQueue.h"
#include "Ansiloom/Terminal/TerminalOptions.h"

namespace ansiloom::stress {

struct Options {
    int hosts = 8;
    std::size_t bytesPerHost = 50u << 20;
    std::uint64_t seed = 1;
    std::size_t largestChunk = 65536;
    TerminalOptions terminal;
};

struct Result {
    int identical = 0;
    int different = 0;
    std::size_t bytes = 0;
    double seconds = 0;
    std::vector<std::string> differences;  // one line per differing host
    // "N hosts, X MB each, T s" then "host-stress: N passed, M failed".
    std::string summary() const;
};

// Random runs of the corpora with control functions mixed in; same seed, same bytes.
std::vector<std::uint8_t> mixCorpora(const std::vector<std::string>& corpora, std::size_t size, std::uint64_t seed);
// Small corpora made in-process: plain, coloured and wide text, controls.
std::vector<std::string> sampleCorpora();

// Runs on the calling thread, which must be `main`'s owner.
Result run(const std::vector<std::string>& corpora, const Options& options, PumpMainQueue& main);

}  // namespace ansiloom::stress
