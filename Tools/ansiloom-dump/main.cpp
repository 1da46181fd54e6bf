// ansiloom-dump: feeds a byte file to the terminal engine and prints stable,
// diffable text about what it did. See usageText() for the options.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Dump.h"
#include "DumpOptions.h"

namespace {

bool readAll(std::FILE* f, std::string& out) {
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    return !std::ferror(f);
}

}  // namespace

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
    } else {
        std::FILE* f = std::fopen(options->input.c_str(), "rb");
        if (f == nullptr) {
            std::fprintf(stderr, "ansiloom-dump: cannot open %s: %s\n", options->input.c_str(),
                         std::strerror(errno));
            return 1;
        }
        const bool ok = readAll(f, input);
        std::fclose(f);
        if (!ok) {
            std::fprintf(stderr, "ansiloom-dump: cannot read %s\n", options->input.c_str());
            return 1;
        }
    }

    const std::string out = runDump(*options, input);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
