// usage: ansiloom-host-stress CORPUS_DIR [--hosts N] [--bytes N] [--seed N]
// CORPUS_DIR holds the *.txt corpora of bench/corpus/generate.py. Prints one
// line per differing host and a closing summary; exits 1 when any differs.

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "HostStress.h"

namespace {
// Accepts the text only if all of it is a number. "12x" fails because reading stops before the
// end, "-1" because an unsigned parse takes no sign, and a value too large for 64 bits sets an
// error.
bool parseNumber(std::string_view text, std::uint64_t& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}
}  // namespace

int main(int argc, char** argv) {
    using namespace ansiloom;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [--hosts N] [--bytes N] [--seed N]\n", argv[0]);
        return 2;
    }
    stress::Options options;
    // Takes a flag and its value as a pair, and all three options expect a number, so the value is
    // parsed before the flag is looked at.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        std::uint64_t value = 0;
        if (!parseNumber(argv[i + 1], value)) {
            std::fprintf(stderr, "not a number: %s\n", argv[i + 1]);
            return 2;
        }
        // The cap of 256 makes the cast to int fit and bounds the threads, as run starts one
        // producer per host.
        if (flag == "--hosts")
            options.hosts = static_cast<int>(std::min<std::uint64_t>(value, 256));
        else if (flag == "--bytes")
            options.bytesPerHost = static_cast<std::size_t>(value);
        else if (flag == "--seed")
            options.seed = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    std::vector<std::string> corpora;
    std::error_code ec;
    // With the error code passed in, a directory that cannot be opened gives an empty loop and
    // sets ec instead of throwing; the check below reports it.
    for (const auto& entry : std::filesystem::directory_iterator(argv[1], ec)) {
        if (entry.path().extension() != ".txt") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        corpora.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (ec || corpora.empty()) {
        std::fprintf(stderr, "no corpora in %s (make them with bench/corpus/generate.py)\n", argv[1]);
        return 2;
    }
    // Created and installed on this thread, the same one that then calls run and pumps the queue.
    auto main = std::make_shared<PumpMainQueue>();
    MainQueue::install(main);
    const auto result = stress::run(corpora, options, *main);
    for (const auto& line : result.differences) std::printf("%s\n", line.c_str());
    std::printf("%s\n", result.summary().c_str());
    MainQueue::install(nullptr);
    return result.different == 0 ? 0 : 1;
}
