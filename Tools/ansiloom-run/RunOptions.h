#pragma once
// Command line of ansiloom-run. Options are one table (RunOptions.cpp)
// built from the pieces ansiloom-dump uses too.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Ansiloom/BaseTypes.h"
#include "CommandLine.h"

namespace ansiloom::run {

using dump::View;

struct RunOptions {
    std::vector<View> views;  // in the order given, without repeats
    int cols = 80;
    int rows = 24;
    // A cell's size in pixels: what pictures are placed by.
    int cellWidth = 10;
    int cellHeight = 20;
    bool cellSizeGiven = false;  // --cell-size was on the command line
    std::string termName = "xterm-256color";
    // Whether the program may have trusted-only requests answered
    // (rectangle checksums, working directory reports).
    bool trusted = false;
    // Where a checkpoint of the terminal is written when the program ends.
    std::string checkpointOut;
    std::vector<std::string> program;  // name (looked up in PATH) and arguments
    bool help = false;
    bool operator==(const RunOptions&) const = default;

    // Views of the terminal's final state.
    static constexpr View offeredViews[] = {View::screen, View::cells, View::history,
                                            View::modes,  View::trace, View::images};
};

// Arguments without the program name. Errors carry a message for the user.
Result<RunOptions> parseRunOptions(std::span<const std::string_view> args);

std::string usageText();

}  // namespace ansiloom::run
