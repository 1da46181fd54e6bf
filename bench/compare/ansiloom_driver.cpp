// Feeds a corpus to a terminal of this engine (1,000-line scrollback, fed as
// the terminal view feeds it) in 64 KiB writes and prints the throughput in
// MB/s, the best of REPEAT runs, each on a new terminal.
// usage: ansiloom_driver FILE COLS ROWS [REPEAT]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/HostFeed.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FILE COLS ROWS [REPEAT]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    // One read: a profile of the feed then shows no byte-by-byte copy.
    in.seekg(0, std::ios::end);
    std::string data(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    const int cols = std::atoi(argv[2]);
    const int rows = std::atoi(argv[3]);
    const int repeat = argc > 4 ? std::atoi(argv[4]) : 1;

    double best = 0;
    for (int r = 0; r < repeat; ++r) {
        tarnwick::bench::HostedTerminal host(cols, rows, 1000);
        const auto start = std::chrono::steady_clock::now();
        host.feedAll(data);
        const std::chrono::duration<double> secs = std::chrono::steady_clock::now() - start;
        best = std::max(best, static_cast<double>(data.size()) / secs.count() / 1e6);
    }
    std::printf("%.2f\n", best);
    return 0;
}
