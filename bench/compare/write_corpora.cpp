// Writes corpora of the engine bench to files, for the other engines'
// drivers: OUTDIR/KIND.txt for each kind named, about SIZE bytes each.
// usage: write_corpora OUTDIR SIZE [--seed N] KIND...

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "support/Corpus.h"

namespace {

// Walks the arguments once from left to right and writes a file for each kind name as it meets it.
// A name is matched against corpusName of the kinds in this table and then also names the file. An
// unknown name ends the run, but files for the names before it are already written.
constexpr tarnwick::bench::CorpusKind writableKinds[] = {
    tarnwick::bench::CorpusKind::ascii,  tarnwick::bench::CorpusKind::sgr,   tarnwick::bench::CorpusKind::unicode,
    tarnwick::bench::CorpusKind::script, tarnwick::bench::CorpusKind::tools, tarnwick::bench::CorpusKind::progress,
    tarnwick::bench::CorpusKind::frames, tarnwick::bench::CorpusKind::wide};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUTDIR SIZE [--seed N] KIND...\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const auto size = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
    std::uint64_t seed = 1;
    for (int i = 3; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A seed holds for the kinds after it: in "ascii --seed 5 sgr", ascii is made with 1 and
        // sgr with 5. A --seed in last place has no value and is looked up as a kind name.
        if (arg == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
            continue;
        }
        bool known = false;
        for (const auto kind : writableKinds) {
            if (tarnwick::bench::corpusName(kind) != arg) continue;
            known = true;
            const std::string path = dir + "/" + std::string(arg) + ".txt";
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            const std::string text = tarnwick::bench::makeCorpus(kind, size, seed);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            // This also catches a failed open, for instance when OUTDIR does not exist: the stream
            // is then already in a failed state.
            if (!out) {
                std::perror(path.c_str());
                return 1;
            }
            std::printf("%s: %zu bytes\n", path.c_str(), text.size());
        }
        if (!known) {
            std::fprintf(stderr, "write_corpora: no corpus named %s\n", argv[i]);
            return 2;
        }
    }
    return 0;
}
