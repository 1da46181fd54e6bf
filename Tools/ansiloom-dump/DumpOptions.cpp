#include "DumpOptions.h"

#include <tuple>

#include "Ansiloom/TerminalOptions.h"

namespace ansiloom::dump {

namespace {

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

constexpr OptionSpec<DumpOptions> kOptions[] = {
    {"--show", "VIEWS", "comma-separated views to print (default: events)", applyShow<DumpOptions>},
    {"--chunk", "N", "feed the input in pieces of N bytes", applyChunk},
    {"--chunk-random", "SEED", "feed the input in pieces of random sizes from SEED",
     applyChunkRandom},
    {"--size", "COLSxROWS", "terminal size for the terminal views (default 80x25)", applySize<DumpOptions>},
    {"--scrollback", "N|none", "scrollback lines of the terminal (default 500)", applyScrollback},
    {"--resize", "CxR@OFFSET[:arm]",
     "resize to C columns and R rows after OFFSET input bytes; :arm arms repaint de-duplication (repeatable)",
     applyResize},
    {"--term", "NAME", "terminal name (default xterm-256color)", applyTerm<DumpOptions>},
    {"--tick", "SECONDS@OFFSET",
     "after OFFSET input bytes, advance the terminal's virtual clock by SECONDS (repeatable)", applyTick},
    {"--help", "", "print this text", applyHelp<DumpOptions>},
};

}  // namespace

Result<DumpOptions> parseDumpOptions(std::span<const std::string_view> args) {
    DumpOptions o;
    bool haveInput = false;
    auto input = [&](std::string_view arg) -> Result<bool> {
        if (haveInput) return usageError("more than one input file");
        o.input = std::string(arg);
        haveInput = true;
        return true;
    };
    if (auto parsed = parseOptionArgs<DumpOptions>(args, kOptions, o, input); !parsed) return parsed.error();
    if (o.views.empty()) o.views.push_back(View::events);
    return o;
}

std::string usageText() {
    std::string s = "usage: ansiloom-dump [options] [FILE|-]\n"
                    "Feeds FILE (standard input when absent or -) to the terminal engine and\n"
                    "prints what it made of it.\n\noptions:\n";
    s += optionHelp<DumpOptions>(kOptions);
    s += "\nviews:\n" + viewHelp(DumpOptions::offeredViews);
    return s;
}

}  // namespace ansiloom::dump
