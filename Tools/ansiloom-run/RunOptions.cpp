/*
 * Turns the command line into a RunOptions and prints the help for it. Each table row ties an
 * option to the function that stores its value; the shared parser walks the rows until it meets
 * the program's name, and parseRunOptions then adds the defaults and checks that span several
 * options. The help text is built from the same table.
 */
#include "RunOptions.h"

namespace ansiloom::run {

using dump::OptionSpec;
using dump::usageError;

namespace {

Result<void> applyTrusted(RunOptions& o, std::string_view) {
    o.trusted = true;
    return {};
}

Result<void> applyCheckpointOut(RunOptions& o, std::string_view value) {
    // An empty checkpointOut means no checkpoint to runProgram, so an empty name accepted here
    // would be ignored without a word.
    if (value.empty()) return dump::usageError("--checkpoint-out needs a file name");
    o.checkpointOut = std::string(value);
    return {};
}

constexpr OptionSpec<RunOptions> kOptions[] = {
    {"--size", "COLSxROWS", "terminal size (default 80x24)", dump::applySize<RunOptions>},
    {"--cell-size", "WxH", "a cell's size in pixels, for placing pictures (default 10x20)",
     dump::applyCellSize<RunOptions>},
    {"--term", "NAME", "terminal name, also the program's TERM (default xterm-256color)",
     dump::applyTerm<RunOptions>},
    {"--trusted", "", "answer trusted-only requests (rectangle checksums, directory reports)", applyTrusted},
    {"--show", "VIEWS", "comma-separated views printed when the program ends (default: screen)",
     dump::applyShow<RunOptions>},
    {"--checkpoint-out", "FILE", "write a checkpoint of the terminal when the program ends", applyCheckpointOut},
    {"--help", "", "print this text", dump::applyHelp<RunOptions>},
};

}  // namespace

Result<RunOptions> parseRunOptions(std::span<const std::string_view> args) {
    RunOptions o;
    // The program's name ends the options; all after it are its arguments.
    auto programStart = [](std::string_view) -> Result<bool> { return false; };
    auto parsed = dump::parseOptionArgs<RunOptions>(args, kOptions, o, programStart);
    if (!parsed) return parsed.error();
    // `*parsed` is the index where the options end. For "--trusted ls -l" it is 1, and the program
    // becomes "ls" with "-l".
    o.program.assign(args.begin() + static_cast<std::ptrdiff_t>(*parsed), args.end());
    // Added only when no view was chosen, so --show replaces the default instead of adding to it.
    if (o.views.empty()) o.views.push_back(View::screen);
    // Tells an explicit 10x20 from the default of the same size. Only the option part is searched,
    // so a --cell-size meant for the program does not count.
    for (std::string_view arg : std::span(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(*parsed)))
        if (arg == "--cell-size" || arg.starts_with("--cell-size=")) o.cellSizeGiven = true;
    if (o.program.empty() && !o.help) return usageError("no program given");
    // front() needs the emptiness test before it, as --help may come without a program.
    if (!o.program.empty() && o.program.front().empty()) return usageError("the program name is empty");
    return o;
}

std::string usageText() {
    std::string s = "usage: ansiloom-run [options] -- PROGRAM [ARGS...]\n"
                    "Runs PROGRAM on a pseudo-terminal inside a terminal with nothing drawn,\n"
                    "answers its terminal queries, passes it standard input when that is not a\n"
                    "terminal, prints the chosen views of the final state when it ends and exits\n"
                    "with its status (128+N when signal N ended it).\n\noptions:\n";
    s += dump::optionHelp<RunOptions>(kOptions);
    s += "\nviews:\n" + dump::viewHelp(RunOptions::offeredViews);
    return s;
}

}  // namespace ansiloom::run
