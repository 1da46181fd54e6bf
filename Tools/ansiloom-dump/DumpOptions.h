#pragma once
// Command line of ansiloom-dump. Options and views are tables: a new option
// is one row in kOptions (DumpOptions.cpp), a new view one row in kViews
// (CommandLine.cpp).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Ansiloom/Screen/Position.h"
#include "Ansiloom/Selection/SearchService.h"
#include "Ansiloom/BaseTypes.h"
#include "CommandLine.h"

namespace ansiloom::dump {

// How the input is cut before it is fed; the output must not depend on it.
struct Chunking {
    enum class Kind { whole, fixed, random };
    Kind kind = Kind::whole;
    std::size_t size = 0;     // fixed: bytes per piece
    std::uint32_t seed = 0;   // random: seed of the piece sizes
    bool operator==(const Chunking&) const = default;
};

// Advances the terminal's virtual clock by `seconds` once `offset` input
// bytes have been fed, then lets it act on deadlines that passed.
struct Tick {
    double seconds = 0;
    std::size_t offset = 0;
    bool operator==(const Tick&) const = default;
};

// A resize of the terminal once `offset` bytes of the input have been fed.
struct ResizeStep {
    int cols = 0;
    int rows = 0;
    std::size_t offset = 0;
    bool arm = false;  // arm the repaint-overflow de-duplication
    bool operator==(const ResizeStep&) const = default;
};

struct DumpOptions {
    std::vector<View> views;  // in the order given, without repeats
    Chunking chunking;
    // A file, or "-" for standard input; empty (nothing fed) when a
    // checkpoint is restored and no input is named.
    std::string input = "-";
    // The terminal the screen, cells and history views feed.
    int cols = 80;
    int rows = 25;
    // A cell's size in pixels: what pictures are cut and placed by.
    int cellWidth = 10;
    int cellHeight = 20;
    bool cellSizeGiven = false;  // --cell-size was on the command line
    bool sizeGiven = false;  // --size was on the command line
    std::optional<int> scrollback = 500;  // "none": no scrollback and no reflow
    std::vector<ResizeStep> resizes;      // in the order given
    std::string termName = "xterm-256color";
    std::vector<Tick> ticks;  // in the order given
    // --select: start and end as column,row of the buffer (scrollback included).
    std::optional<std::pair<Position, Position>> selection;
    // --link: a column,row of the buffer and whether URLs in the text count.
    std::optional<Position> linkAt;
    bool linkImplicit = false;
    // --find: a term and its options.
    std::optional<std::string> findTerm;
    SearchOptions findOptions;
    // --look-up: a column and display row of the screen.
    std::optional<Position> lookUpAt;
    // --typed-run: UTF-16 units to collect before the cursor, blank units to
    // skip first, and whether a hard line end may be crossed.
    struct TypedRun {
        int count = 0;
        int skip = 0;
        bool breaks = false;
        bool operator==(const TypedRun&) const = default;
    };
    std::optional<TypedRun> typedRun;
    // What the recording delegate answers: process trust and clipboard text.
    bool untrusted = false;
    std::optional<std::string> clipboard;
    // A checkpoint file the terminal is restored from before feeding; it
    // then has the checkpoint's size. Without an input file nothing is fed.
    std::string restore;
    // Where a checkpoint of the terminal is written after feeding.
    std::string checkpointOut;
    bool help = false;
    bool operator==(const DumpOptions&) const = default;

    static constexpr View offeredViews[] = {View::events,  View::screen, View::cells,    View::history,
                                            View::modes,   View::replies, View::trace,   View::delegate,
                                            View::select,  View::link,    View::images, View::find, View::lookUp,
                                            View::typedRun};
};

// Arguments without the program name. Errors carry a message for the user.
Result<DumpOptions> parseDumpOptions(std::span<const std::string_view> args);

std::string usageText();

}  // namespace ansiloom::dump
