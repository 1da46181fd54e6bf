// ansiloom-run: runs a program on a pseudo-terminal inside the terminal
// engine and prints what its terminal looks like when it ends. See
// usageText() for the options.

#include <cstdio>
#include <string_view>
#include <vector>

#include "Run.h"
#include "RunOptions.h"

int main(int argc, char** argv) {
    using namespace ansiloom::run;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    auto options = parseRunOptions(args);
    if (!options) {
        std::fprintf(stderr, "ansiloom-run: %s\n%s", options.error().detail.c_str(), usageText().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    const RunOutcome outcome = runProgram(*options, 0);
    std::fwrite(outcome.views.data(), 1, outcome.views.size(), stdout);
    if (outcome.checkpointError) {
        std::fprintf(stderr, "ansiloom-run: %s\n", outcome.checkpointError->detail.c_str());
        return 1;
    }
    if (std::fflush(stdout) != 0 && outcome.exitStatus == 0) return 1;
    return outcome.exitStatus;
}
