// ansiloom-dump: feeds a byte file to the terminal engine and prints stable,
// diffable text about what it did. See usageText() for the options.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Ansiloom/Checkpoint/CheckpointContainer.h"
#include "Dump.h"
#include "DumpOptions.h"

namespace {

// Stops once more than `limit` bytes were read.
bool readAll(std::FILE* f, std::string& out, std::size_t limit = SIZE_MAX) {
    // Reads in blocks of 65536 bytes. The limit is tested before each block, so the result can
    // pass it by up to one block.
    char buffer[1 << 16];
    std::size_t n;
    while (out.size() <= limit && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    // fread returns 0 both at the end and on failure; only ferror tells them apart. Stopping at
    // the limit counts as success.
    return !std::ferror(f);
}

// Prints its own message on failure, so callers only have to exit.
bool readFile(const std::string& path, std::string& out, std::size_t limit = SIZE_MAX) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "ansiloom-dump: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    const bool ok = readAll(f, out, limit);
    std::fclose(f);
    if (!ok) std::fprintf(stderr, "ansiloom-dump: cannot read %s\n", path.c_str());
    return ok;
}

}  // namespace

// Exit status is 2 for a bad command line, 1 when reading, running or flushing fails, and 0
// otherwise.
int main(int argc, char** argv) {
    using namespace ansiloom::dump;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    auto options = parseDumpOptions(args);
    if (!options) {
        std::fprintf(stderr, "ansiloom-dump: %s\n%s", options.error().detail.c_str(),
                     usageText().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }

    std::string input;
    if (options->input == "-") {
        if (!readAll(stdin, input)) {
            std::fprintf(stderr, "ansiloom-dump: cannot read standard input: %s\n", std::strerror(errno));
            return 1;
        }
    } else if (!options->input.empty() && !readFile(options->input, input)) {
        return 1;
    }
    // Must outlive the runDump call, because restoreFrom below only points into its bytes.
    std::string checkpoint;
    // Anything longer is refused by the decoder; reading stops just past that.
    if (!options->restore.empty() &&
        !readFile(options->restore, checkpoint, ansiloom::CheckpointContainer::maxContainerBytes))
        return 1;

    // Set whenever --restore was given, even for an empty file, which is passed on as a checkpoint
    // of length 0 and not as none.
    std::optional<std::span<const std::uint8_t>> restoreFrom;
    if (!options->restore.empty())
        restoreFrom = std::span(reinterpret_cast<const std::uint8_t*>(checkpoint.data()), checkpoint.size());
    auto out = runDump(*options, input, restoreFrom);
    if (!out) {
        std::fprintf(stderr, "ansiloom-dump: %s\n", out.error().detail.c_str());
        return 1;
    }
    std::fwrite(out->data(), 1, out->size(), stdout);
    // Output may still sit in the buffer, so flushing here lets a late write error reach the exit
    // status.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
