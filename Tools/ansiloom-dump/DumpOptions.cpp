#include "DumpOptions.h"

#include <algorithm>
#include <charconv>
#include <tuple>

#include "Ansiloom/TerminalOptions.h"

namespace ansiloom::dump {

namespace {

struct ViewSpec {
    std::string_view name;
    View view;
    std::string_view help;
};

constexpr ViewSpec kViews[] = {
    {"events", View::events, "what the parser dispatched, one event per line"},
    {"screen", View::screen, "screen rows (+| marks a wrapped row), cursor, alt screen, yBase, yDisp, linesTop"},
    {"cells", View::cells, "every cell that is not a blank: code, width, colours, style"},
    {"history", View::history, "the scrollback rows, oldest first"},
    {"modes", View::modes, "terminal modes, cursor style, keyboard flags, titles: one per line"},
    {"replies", View::replies, "every reply the terminal sent to the program, escaped, one per line"},
    {"trace", View::trace, "repaint-overflow state of the normal screen, then its trace"},
};

struct OptionSpec {
    std::string_view name;
    std::string_view valueName;  // empty: the option takes no value
    std::string_view help;
    Result<void> (*apply)(DumpOptions&, std::string_view value);
};

Error usageError(std::string message) { return Error{.code = 2, .detail = std::move(message)}; }

template <typename T>
std::optional<T> parseNumber(std::string_view text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

Result<void> applyShow(DumpOptions& o, std::string_view list) {
    o.views.clear();
    while (true) {
        const auto comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        auto spec = std::find_if(std::begin(kViews), std::end(kViews),
                                 [&](const ViewSpec& v) { return v.name == name; });
        if (spec == std::end(kViews)) return usageError("unknown view \"" + std::string(name) + "\"");
        if (std::find(o.views.begin(), o.views.end(), spec->view) == o.views.end())
            o.views.push_back(spec->view);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return {};
}

Result<void> applyChunk(DumpOptions& o, std::string_view value) {
    auto n = parseNumber<std::size_t>(value);
    if (!n || *n == 0) return usageError("--chunk needs a size of at least 1");
    if (o.chunking.kind == Chunking::Kind::random)
        return usageError("--chunk and --chunk-random exclude each other");
    o.chunking = Chunking{.kind = Chunking::Kind::fixed, .size = *n};
    return {};
}

Result<void> applyChunkRandom(DumpOptions& o, std::string_view value) {
    auto seed = parseNumber<std::uint32_t>(value);
    if (!seed) return usageError("--chunk-random needs a seed (0 to 4294967295)");
    if (o.chunking.kind == Chunking::Kind::fixed)
        return usageError("--chunk and --chunk-random exclude each other");
    o.chunking = Chunking{.kind = Chunking::Kind::random, .seed = *seed};
    return {};
}

// Bounds a terminal can be made with; TerminalOptions clamps beyond them anyway.
constexpr int maxDumpCols = TerminalOptions::maxCols;
constexpr int maxDumpRows = TerminalOptions::maxRows;

// "COLSxROWS" within the bounds above.
std::optional<std::pair<int, int>> parseGridSize(std::string_view value) {
    const auto x = value.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const auto cols = parseNumber<int>(value.substr(0, x));
    const auto rows = parseNumber<int>(value.substr(x + 1));
    if (!cols || !rows) return std::nullopt;
    if (*cols < 1 || *rows < 1 || *cols > maxDumpCols || *rows > maxDumpRows) return std::nullopt;
    return std::pair{*cols, *rows};
}

Result<void> applySize(DumpOptions& o, std::string_view value) {
    const auto size = parseGridSize(value);
    if (!size) return usageError("--size needs COLSxROWS, for example 80x25");
    std::tie(o.cols, o.rows) = *size;
    return {};
}

Result<void> applyScrollback(DumpOptions& o, std::string_view value) {
    if (value == "none") {
        o.scrollback = std::nullopt;
        return {};
    }
    auto n = parseNumber<int>(value);
    if (!n || *n < 0 || *n > TerminalOptions::maxScrollback)
        return usageError("--scrollback needs a line count or none");
    o.scrollback = *n;
    return {};
}

Result<void> applyResize(DumpOptions& o, std::string_view value) {
    const Error bad = usageError("--resize needs COLSxROWS@OFFSET or COLSxROWS@OFFSET:arm");
    ResizeStep step;
    if (value.ends_with(":arm")) {
        step.arm = true;
        value.remove_suffix(4);
    }
    const auto at = value.find('@');
    if (at == std::string_view::npos) return bad;
    const auto offset = parseNumber<std::size_t>(value.substr(at + 1));
    const auto size = parseGridSize(value.substr(0, at));
    if (!offset || !size) return bad;
    std::tie(step.cols, step.rows) = *size;
    step.offset = *offset;
    o.resizes.push_back(step);
    return {};
}

Result<void> applyTerm(DumpOptions& o, std::string_view value) {
    if (value.empty()) return usageError("--term needs a terminal name");
    o.termName = std::string(value);
    return {};
}

Result<void> applyRestore(DumpOptions& o, std::string_view value) {
    if (value.empty()) return usageError("--restore needs a checkpoint file");
    o.restore = std::string(value);
    return {};
}

Result<void> applyCheckpointOut(DumpOptions& o, std::string_view value) {
    if (value.empty()) return usageError("--checkpoint-out needs a file name");
    o.checkpointOut = std::string(value);
    return {};
}

// A day of virtual time is far more than any timeout the terminal keeps.
constexpr double maxTickSeconds = 86400;

Result<void> applyTick(DumpOptions& o, std::string_view value) {
    const auto at = value.find('@');
    const auto bad = usageError("--tick needs SECONDS@OFFSET, for example 1.5@120");
    if (at == std::string_view::npos) return bad;
    auto seconds = parseNumber<double>(value.substr(0, at));
    auto offset = parseNumber<std::size_t>(value.substr(at + 1));
    if (!seconds || !offset || !(*seconds >= 0 && *seconds <= maxTickSeconds)) return bad;
    o.ticks.push_back(Tick{.seconds = *seconds, .offset = *offset});
    return {};
}

Result<void> applyHelp(DumpOptions& o, std::string_view) {
    o.help = true;
    return {};
}

constexpr OptionSpec kOptions[] = {
    {"--show", "VIEWS", "comma-separated views to print (default: events)", applyShow},
    {"--chunk", "N", "feed the input in pieces of N bytes", applyChunk},
    {"--chunk-random", "SEED", "feed the input in pieces of random sizes from SEED",
     applyChunkRandom},
    {"--size", "COLSxROWS", "terminal size for the terminal views (default 80x25)", applySize},
    {"--scrollback", "N|none", "scrollback lines of the terminal (default 500)", applyScrollback},
    {"--resize", "CxR@OFFSET[:arm]",
     "resize to C columns and R rows after OFFSET input bytes; :arm arms repaint de-duplication (repeatable)",
     applyResize},
    {"--term", "NAME", "terminal name (default xterm-256color)", applyTerm},
    {"--restore", "FILE", "restore the terminal from a checkpoint (it takes that size); feed FILE only if given",
     applyRestore},
    {"--checkpoint-out", "FILE", "write a checkpoint of the terminal after feeding", applyCheckpointOut},
    {"--tick", "SECONDS@OFFSET",
     "after OFFSET input bytes, advance the terminal's virtual clock by SECONDS (repeatable)", applyTick},
    {"--help", "", "print this text", applyHelp},
};

}  // namespace

Result<DumpOptions> parseDumpOptions(std::span<const std::string_view> args) {
    DumpOptions o;
    bool haveInput = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg.size() < 2 || arg.substr(0, 2) != "--") {
            if (haveInput) return usageError("more than one input file");
            o.input = std::string(arg);
            haveInput = true;
            continue;
        }
        // Both "--name value" and "--name=value".
        std::optional<std::string_view> inlineValue;
        if (auto eq = arg.find('='); eq != std::string_view::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        auto spec = std::find_if(std::begin(kOptions), std::end(kOptions),
                                 [&](const OptionSpec& s) { return s.name == arg; });
        if (spec == std::end(kOptions)) return usageError("unknown option " + std::string(arg));
        std::string_view value;
        if (!spec->valueName.empty()) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return usageError(std::string(arg) + " needs a value");
            }
        } else if (inlineValue) {
            return usageError(std::string(arg) + " takes no value");
        }
        if (auto applied = spec->apply(o, value); !applied) return applied.error();
    }
    if (o.views.empty()) o.views.push_back(View::events);
    if (!haveInput && !o.restore.empty()) o.input.clear();
    return o;
}

std::string usageText() {
    std::string s = "usage: ansiloom-dump [options] [FILE|-]\n"
                    "Feeds FILE (standard input when absent or -) to the terminal engine and\n"
                    "prints what it made of it.\n\noptions:\n";
    for (const auto& o : kOptions) {
        std::string head = "  " + std::string(o.name);
        if (!o.valueName.empty()) head += " " + std::string(o.valueName);
        head.resize(std::max<std::size_t>(head.size() + 1, 24), ' ');
        s += head + std::string(o.help) + "\n";
    }
    s += "\nviews:\n";
    for (const auto& v : kViews) {
        std::string head = "  " + std::string(v.name);
        head.resize(std::max<std::size_t>(head.size() + 1, 24), ' ');
        s += head + std::string(v.help) + "\n";
    }
    return s;
}

}  // namespace ansiloom::dump
