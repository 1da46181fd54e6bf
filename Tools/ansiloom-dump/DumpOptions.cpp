/*
 * Turns command-line arguments into a DumpOptions and builds the help text, both from the one
 * table kOptions. Each row pairs an option with the function that reads its value, and those
 * functions share no state except the DumpOptions they fill. The ones here that can refuse a value
 * do so before they write to it. Rules that span several options, such as a view that needs a
 * position, are settled after all arguments are parsed, so the order on the command line does not
 * matter to them.
 */
#include "DumpOptions.h"

#include <tuple>

#include "Ansiloom/Terminal/TerminalOptions.h"

namespace ansiloom::dump {

namespace {

// "C,R"
std::optional<Position> parsePosition(std::string_view text) {
    // Splits at the first comma: "5,2" gives column 5, row 2. Both count from 0, and there is no
    // upper bound here because the buffer's size is not known while parsing.
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    auto col = parseNumber<int>(text.substr(0, comma));
    auto row = parseNumber<int>(text.substr(comma + 1));
    if (!col || !row || *col < 0 || *row < 0) return std::nullopt;
    return Position{*col, *row};
}

// Keeps the order of first mention and ignores repeats. With "--show select,screen" and a
// --select, the select view keeps its first place instead of being printed again at the end.
void addView(DumpOptions& o, View view) {
    if (std::find(o.views.begin(), o.views.end(), view) == o.views.end()) o.views.push_back(view);
}

Result<void> applyChunk(DumpOptions& o, std::string_view value) {
    auto n = parseNumber<std::size_t>(value);
    if (!n || *n == 0) return usageError("--chunk needs a size of at least 1");
    // The kind set by an earlier option is the record of the conflict. applyChunkRandom makes the
    // mirror check, so the pair is refused in either order, while repeating the same option just
    // replaces its value.
    if (o.chunking.kind == Chunking::Kind::random)
        return usageError("--chunk and --chunk-random exclude each other");
    o.chunking = Chunking{.kind = Chunking::Kind::fixed, .size = *n};
    return {};
}

Result<void> applyChunkRandom(DumpOptions& o, std::string_view value) {
    auto seed = parseNumber<std::uint32_t>(value);
    // Unlike the size of --chunk, a seed of 0 is valid, so only a failed parse is refused.
    if (!seed) return usageError("--chunk-random needs a seed (0 to 4294967295)");
    if (o.chunking.kind == Chunking::Kind::fixed)
        return usageError("--chunk and --chunk-random exclude each other");
    o.chunking = Chunking{.kind = Chunking::Kind::random, .seed = *seed};
    return {};
}

// "none" stores an empty optional, which is not the same as 0: a count of 0 passes the range check
// below and is stored as a number.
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
    // The suffix has to come off before the offset is parsed. For "100x30@512:arm" this sets arm
    // and leaves "100x30@512", which then splits into the size 100x30 and the offset 512.
    if (value.ends_with(":arm")) {
        step.arm = true;
        value.remove_suffix(4);
    }
    const auto at = value.find('@');
    if (at == std::string_view::npos) return bad;
    const auto offset = parseNumber<std::size_t>(value.substr(at + 1));
    const auto size = parseGridSize(value.substr(0, at));
    if (!offset || !size) return bad;
    // Unpacks the parsed pair straight into the two fields, columns first, as in COLSxROWS.
    std::tie(step.cols, step.rows) = *size;
    step.offset = *offset;
    // Appends, so repeated options add up. Steps stay in command-line order and are not sorted by
    // offset here.
    o.resizes.push_back(step);
    return {};
}

Result<void> applyRestore(DumpOptions& o, std::string_view value) {
    // An empty name must not get through: an empty restore string is how the rest of the tool
    // knows that no checkpoint was asked for.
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
    // The range test is written as a negated "inside" test so that NaN is refused too: every
    // comparison with NaN is false, whereas "below 0 or above the limit" would let it pass. 0 and
    // 86400 themselves are accepted.
    if (!seconds || !offset || !(*seconds >= 0 && *seconds <= maxTickSeconds)) return bad;
    o.ticks.push_back(Tick{.seconds = *seconds, .offset = *offset});
    return {};
}

Result<void> applySelect(DumpOptions& o, std::string_view value) {
    const auto colon = value.find(':');
    auto start = parsePosition(value.substr(0, colon));
    // Without a colon the start is parsed from the whole value and the end stays empty, so a lone
    // "0,0" is refused. The order of the two positions is not checked here.
    auto end = colon == std::string_view::npos ? std::nullopt : parsePosition(value.substr(colon + 1));
    if (!start || !end) return usageError("--select needs C,R:C,R, for example 0,0:5,2");
    o.selection = std::pair(*start, *end);
    return {};
}

Result<void> applyLink(DumpOptions& o, std::string_view value) {
    const auto colon = value.find(':');
    auto at = parsePosition(value.substr(0, colon));
    const auto mode = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
    // A colon must be followed by exactly "implicit", so "3,4:" is an error and not a plain link
    // lookup. That leaves mode either empty or "implicit" below, which is why testing for
    // emptiness is enough.
    if (!at || (colon != std::string_view::npos && mode != "implicit"))
        return usageError("--link needs C,R or C,R:implicit");
    o.linkAt = *at;
    o.linkImplicit = !mode.empty();
    return {};
}

// "TERM" or "TERM:FLAGS" with FLAGS a comma list of case, regex and word; a
// suffix that is not such a list belongs to the term.
Result<void> applyFind(DumpOptions& o, std::string_view value) {
    SearchOptions options;
    std::string_view term = value;
    if (const auto colon = value.rfind(':'); colon != std::string_view::npos) {
        SearchOptions parsed;
        // Nothing after the colon means no flag list, so "note:" is searched for with its colon.
        bool flagsOnly = colon + 1 < value.size();
        // start may equal the size once, which happens after a trailing comma. The flag is then
        // empty and matches none, so "a:case," is taken as a term as a whole. After the last flag
        // start is size + 1 and the loop ends.
        for (std::size_t start = colon + 1; flagsOnly && start <= value.size();) {
            auto comma = value.find(',', start);
            if (comma == std::string_view::npos) comma = value.size();
            const auto flag = value.substr(start, comma - start);
            if (flag == "case")
                parsed.caseSensitive = true;
            else if (flag == "regex")
                parsed.regex = true;
            else if (flag == "word")
                parsed.wholeWord = true;
            else
                flagsOnly = false;
            start = comma + 1;
        }
        // Flags were gathered in a separate object, so a suffix like "case,foo" leaves no
        // half-applied options behind when it turns out to belong to the term.
        if (flagsOnly) {
            term = value.substr(0, colon);
            options = parsed;
        }
    }
    // Also catches ":case", where the flags parse but no term is left before the colon.
    if (term.empty()) return usageError("--find needs a term, for example needle or a+b:regex,case");
    o.findTerm = std::string(term);
    o.findOptions = options;
    return {};
}

Result<void> applyLookUp(DumpOptions& o, std::string_view value) {
    auto at = parsePosition(value);
    if (!at) return usageError("--look-up needs C,R (column and screen row)");
    o.lookUpAt = *at;
    return {};
}

// COUNT[:SKIP[:breaks]]
Result<void> applyTypedRun(DumpOptions& o, std::string_view value) {
    // A lambda, so that the error is built only on the paths that return it.
    const auto bad = [] { return usageError("--typed-run needs COUNT[:SKIP[:breaks]], for example 5:1:breaks"); };
    DumpOptions::TypedRun run;
    const auto first = value.find(':');
    const auto count = parseNumber<int>(value.substr(0, first));
    if (!count || *count < 1) return bad();
    run.count = *count;
    // Reads the optional parts left to right, so breaks can be given only after a skip.
    // "5:1:breaks" gives count 5, skip 1 and breaks; "5" alone keeps skip 0 and stays within the
    // line.
    if (first != std::string_view::npos) {
        const std::string_view rest = value.substr(first + 1);
        const auto second = rest.find(':');
        const auto skip = parseNumber<int>(rest.substr(0, second));
        if (!skip || *skip < 0) return bad();
        run.skip = *skip;
        if (second != std::string_view::npos) {
            if (rest.substr(second + 1) != "breaks") return bad();
            run.breaks = true;
        }
    }
    o.typedRun = run;
    return {};
}

Result<void> applyUntrusted(DumpOptions& o, std::string_view) {
    o.untrusted = true;
    return {};
}

Result<void> applyClipboard(DumpOptions& o, std::string_view value) {
    o.clipboard = std::string(value);
    return {};
}

// Columns are the option's name, the placeholder for its value (empty when it takes none), its
// help line and its handler. The defaults quoted in the help are typed by hand and must be kept
// equal to the initial values in DumpOptions.
constexpr OptionSpec<DumpOptions> kOptions[] = {
    {"--show", "VIEWS", "comma-separated views to print (default: events)", applyShow<DumpOptions>},
    {"--chunk", "N", "feed the input in pieces of N bytes", applyChunk},
    {"--chunk-random", "SEED", "feed the input in pieces of random sizes from SEED",
     applyChunkRandom},
    {"--size", "COLSxROWS", "terminal size for the terminal views (default 80x25)", applySize<DumpOptions>},
    {"--cell-size", "WxH", "a cell's size in pixels, for placing pictures (default 10x20)",
     applyCellSize<DumpOptions>},
    {"--scrollback", "N|none", "scrollback lines of the terminal (default 500)", applyScrollback},
    {"--resize", "CxR@OFFSET[:arm]",
     "resize to C columns and R rows after OFFSET input bytes; :arm arms repaint de-duplication (repeatable)",
     applyResize},
    {"--term", "NAME", "terminal name (default xterm-256color)", applyTerm<DumpOptions>},
    {"--restore", "FILE", "restore the terminal from a checkpoint (it takes that size); feed FILE only if given",
     applyRestore},
    {"--checkpoint-out", "FILE", "write a checkpoint of the terminal after feeding", applyCheckpointOut},
    {"--tick", "SECONDS@OFFSET",
     "after OFFSET input bytes, advance the terminal's virtual clock by SECONDS (repeatable)", applyTick},
    {"--select", "C,R:C,R", "show the text between two buffer positions (end column excluded)", applySelect},
    {"--link", "C,R[:implicit]", "show the link at a buffer position; implicit: URLs and paths too", applyLink},
    {"--find", "TERM[:case,regex,word]", "show every match of TERM in the buffer (scrollback included)", applyFind},
    {"--look-up", "C,R", "show what Look Up picks at a screen cell (selection, link or word)", applyLookUp},
    {"--typed-run", "COUNT[:SKIP[:breaks]]",
     "show the last COUNT UTF-16 units typed before the cursor, after SKIP blank units; breaks: across line ends",
     applyTypedRun},
    {"--untrusted", "", "the host does not trust the program (directory, clipboard reads)", applyUntrusted},
    {"--clipboard", "TEXT", "what the host's clipboard holds when the program reads it", applyClipboard},
    {"--help", "", "print this text", applyHelp<DumpOptions>},
};

}  // namespace

Result<DumpOptions> parseDumpOptions(std::span<const std::string_view> args) {
    DumpOptions o;
    bool haveInput = false;
    // Receives the arguments that are not options. The flag is needed because o.input starts as
    // "-", so its value cannot tell whether a file was named.
    auto input = [&](std::string_view arg) -> Result<bool> {
        if (haveInput) return usageError("more than one input file");
        o.input = std::string(arg);
        haveInput = true;
        return true;
    };
    if (auto parsed = parseOptionArgs<DumpOptions>(args, kOptions, o, input); !parsed) return parsed.error();
    // The parsed size alone cannot show that it was asked for, since "--size=80x25" equals the
    // default. Both spellings count, with the value attached or as the next argument.
    for (std::string_view arg : args)
        if (arg == "--size" || arg.substr(0, 7) == "--size=") o.sizeGiven = true;
    for (std::string_view arg : args)
        if (arg == "--cell-size" || arg.starts_with("--cell-size=")) o.cellSizeGiven = true;
    // The position options show their view whatever --show says.
    if (o.selection) addView(o, View::select);
    if (o.linkAt) addView(o, View::link);
    if (o.findTerm) addView(o, View::find);
    if (o.lookUpAt) addView(o, View::lookUp);
    if (o.typedRun) addView(o, View::typedRun);
    // Runs after the additions above, so "--select 0,0:5,2" alone prints just the selection and
    // not the events as well.
    if (o.views.empty()) o.views.push_back(View::events);
    auto shown = [&](View v) { return std::find(o.views.begin(), o.views.end(), v) != o.views.end(); };
    // The reverse case: a view named in --show whose option is absent has no position or term to
    // work with. These checks must follow the additions above, which guarantee that the option
    // implies the view.
    if (shown(View::select) && !o.selection) return usageError("the select view needs --select");
    if (shown(View::link) && !o.linkAt) return usageError("the link view needs --link");
    if (shown(View::lookUp) && !o.lookUpAt) return usageError("the look-up view needs --look-up");
    if (shown(View::find) && !o.findTerm) return usageError("the find view needs --find");
    if (shown(View::typedRun) && !o.typedRun) return usageError("the typed-run view needs --typed-run");
    // Replaces the default "-" so that restoring a checkpoint does not wait on standard input. An
    // input that was named is kept and fed after the restore.
    if (!haveInput && !o.restore.empty()) o.input.clear();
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
