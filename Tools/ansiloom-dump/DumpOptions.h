#pragma once
// Command line of ansiloom-dump. Options and views are tables: a new option
// is one row in kOptions, a new view one row in kViews (DumpOptions.cpp).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Ansiloom/Position.h"
#include "Ansiloom/Result.h"

namespace ansiloom::dump {

// What to print; `--show` takes a comma-separated list of their names.
enum class View { events, screen, cells, history, delegate, select, link };

// How the input is cut before it is fed; the output must not depend on it.
struct Chunking {
    enum class Kind { whole, fixed, random };
    Kind kind = Kind::whole;
    std::size_t size = 0;     // fixed: bytes per piece
    std::uint32_t seed = 0;   // random: seed of the piece sizes
    bool operator==(const Chunking&) const = default;
};

struct DumpOptions {
    std::vector<View> views;  // in the order given, without repeats
    Chunking chunking;
    std::string input = "-";  // a file, or "-" for standard input
    // The terminal the screen, cells and history views feed.
    int cols = 80;
    int rows = 25;
    int scrollback = 500;  // "none" keeps no scrollback: 0
    std::string termName = "xterm-256color";
    // --select: start and end as column,row of the buffer (scrollback included).
    std::optional<std::pair<Position, Position>> selection;
    // --link: a column,row of the buffer and whether URLs in the text count.
    std::optional<Position> linkAt;
    bool linkImplicit = false;
    // What the recording delegate answers: process trust and clipboard text.
    bool untrusted = false;
    std::optional<std::string> clipboard;
    bool help = false;
    bool operator==(const DumpOptions&) const = default;
};

// Arguments without the program name. Errors carry a message for the user.
Result<DumpOptions> parseDumpOptions(std::span<const std::string_view> args);

std::string usageText();

}  // namespace ansiloom::dump
