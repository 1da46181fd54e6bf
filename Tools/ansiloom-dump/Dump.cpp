#include "Dump.h"

#include "Ansiloom/Selection/LookUpTarget.h"
#include "Ansiloom/Selection/MendletGridSlice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>

#include "Ansiloom/Images/ImageDump.h"
#include "Ansiloom/Images/ImagePlacement.h"
#include "Ansiloom/Parser/EscapeSequenceParser.h"
#include "Ansiloom/Parser/EscapedText.h"
#include "Ansiloom/Parser/ParserEventRecorder.h"
#include "Ansiloom/Terminal/RecordingDelegate.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"
#include "Ansiloom/Terminal/TerminalDump.h"
#include "Ansiloom/BaseTypes.h"

namespace ansiloom::dump {

namespace {

// Random pieces are small so most sequences get cut somewhere.
constexpr std::size_t maxRandomPiece = 32;

std::string showEvents(const DumpOptions& options, std::string_view input) {
    ParserEventRecorder recorder;
    EscapeSequenceParser parser(recorder);
    feedInChunks(input, options.chunking, [&](std::string_view piece) { parser.parse(piece); });
    return recorder.text();
}

// Records every delegate call (the delegate view) and keeps every reply the
// terminal sends, escaped, one per line (the replies view).
class DumpDelegate : public RecordingDelegate {
public:
    std::string replies;
    // Pictures are placed as a view would, without pixels, with cells of
    // this size; the terminal is told the cell size only when it was given.
    PixelSize placementCell;
    void handle(Terminal& source, TerminalEvent&& event) override {
        if (const auto* send = std::get_if<events::Send>(&event)) {
            replies += escapedText(std::string_view(reinterpret_cast<const char*>(send->data.data()), send->data.size()));
            replies += '\n';
        }
        // Recorded first, placed after, as the trace reads.
        RecordingDelegate::handle(source, TerminalEvent(event));
        if (const auto* image = std::get_if<events::ImageBitmap>(&event))
            placeHeadlessBitmap(source, image->width, image->height, placementCell.width, placementCell.height);
        else if (const auto* image = std::get_if<events::InlineImage>(&event))
            placeHeadlessEncoded(source, image->data, image->width, image->height, image->preserveAspectRatio,
                                 placementCell.width, placementCell.height);
    }
};

// The terminal's clock only moves at the ticks, so output never depends on
// how fast the tool runs.
struct FedTerminal {
    DumpDelegate delegate;
    double clock = 0;
    std::unique_ptr<Terminal> terminal;
};

// A terminal restored from `restore` takes the checkpoint's size and
// scrollback, then the --size given, if any (restoring into any size).
std::unique_ptr<FedTerminal> feedTerminal(const DumpOptions& options, std::string_view input,
                                          const TerminalFactory& makeTerminal, const TerminalCheckpoint* restore) {
    TerminalOptions terminalOptions;
    terminalOptions.cols = options.cols;
    terminalOptions.rows = options.rows;
    terminalOptions.scrollback = options.scrollback.value_or(0);
    terminalOptions.termName = options.termName;
    auto fed = std::make_unique<FedTerminal>();
    fed->delegate.recordMotion = true;
    fed->delegate.trusted = !options.untrusted;
    fed->delegate.placementCell = PixelSize{options.cellWidth, options.cellHeight};
    if (options.cellSizeGiven) fed->delegate.cellSize = fed->delegate.placementCell;
    if (options.clipboard) fed->delegate.clipboard.emplace(options.clipboard->begin(), options.clipboard->end());
    fed->terminal = makeTerminal(fed->delegate, terminalOptions);
    Terminal& t = *fed->terminal;
    if (restore) {
        t.restoreCheckpoint(*restore, false);
        if (options.sizeGiven) t.resize(options.cols, options.rows, false);
    }
    else if (!options.scrollback)
        t.changeScrollback(std::nullopt);
    t.repaintOverflowClock = [clock = &fed->clock] { return *clock; };

    // Ticks and resizes share one timeline by input offset; at one offset
    // ticks come first, each kind in the order given.
    struct Step {
        std::size_t offset;
        const Tick* tick;
        const ResizeStep* resize;
    };
    std::vector<Step> steps;
    for (const Tick& tick : options.ticks) steps.push_back({tick.offset, &tick, nullptr});
    for (const ResizeStep& step : options.resizes) steps.push_back({step.offset, nullptr, &step});
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.offset < b.offset; });

    std::size_t at = 0;
    auto feedUpTo = [&](std::size_t end) {
        end = std::min(end, input.size());
        if (end <= at) return;
        feedInChunks(input.substr(at, end - at), options.chunking, [&](std::string_view piece) { t.feed(piece); });
        at = end;
    };
    for (const Step& step : steps) {
        feedUpTo(step.offset);
        if (step.tick) {
            fed->clock += step.tick->seconds;
            t.tick();
        } else {
            t.resize(step.resize->cols, step.resize->rows, step.resize->arm);
        }
    }
    feedUpTo(input.size());
    return fed;
}

Error fileError(int error, const char* what, const std::string& path) {
    return Error{error, std::string(what) + " " + path + ": " + std::strerror(error)};
}

}  // namespace

std::optional<std::string> terminalView(View view, Terminal& terminal) {
    switch (view) {
        case View::screen:
            return dumpScreen(terminal);
        case View::cells:
            return dumpCells(terminal);
        case View::history:
            return dumpHistory(terminal);
        case View::modes:
            return dumpModes(terminal);
        case View::images:
            return dumpImages(terminal);
        case View::trace: {
            const auto diagnostics = terminal.repaintOverflowDiagnostics();
            std::string out = "state " + diagnostics.state + "\n";
            for (const auto& line : diagnostics.trace) out += line + "\n";
            return out;
        }
        case View::events:
        case View::replies:
        case View::delegate:
        case View::select:
        case View::link:
        case View::find:
        case View::lookUp:
        case View::typedRun:
            break;
    }
    return std::nullopt;
}

namespace {

std::string showSelection(Terminal& t, Position start, Position end) {
    std::string out = "text " + escapedText(t.getText(start, end)) + "\n";
    if (start > end) std::swap(start, end);
    const int count = t.buffer().lines().count();
    if (start == end || start.row >= count) return out;
    end.row = std::min(end.row, count - 1);
    for (const Line& line : t.getSelectedLines(start, end, t.buffer())) out += "line " + line.debugDescription() + "\n";
    return out;
}

// Enough for any screen a test feeds; the search itself is bounded in time.
constexpr int maxFindMatches = 100'000;

std::string showFind(Terminal& t, const std::string& term, const SearchOptions& options) {
    SearchService search(t);
    std::string out;
    for (const SearchResult& r : search.findAll(term, options, maxFindMatches))
        out += "match row=" + std::to_string(r.row) + " col=" + std::to_string(r.col) +
               " size=" + std::to_string(r.size) + "\n";
    if (search.badPattern()) out += "error: the regular expression does not compile\n";
    if (search.timedOut()) out += "error: the search stopped at its time budget\n";
    return out;
}

std::string showTypedRun(Terminal& t, const DumpOptions::TypedRun& run) {
    const auto slice = mendletGridSlice(t, run.count, run.skip, run.breaks);
    if (!slice) return "nothing\n";
    std::string out = "text " + escapedText(slice->text) + "\n";
    for (const auto& s : slice->segments)
        out += "segment row=" + std::to_string(s.row) + " cols=" + std::to_string(s.cols.start) + ".." +
               std::to_string(s.cols.end) + "\n";
    out += std::string("exact ") + (slice->exact ? "yes" : "no") + " sawWide " + (slice->sawWide ? "yes" : "no") + "\n";
    return out;
}

std::string showLink(Terminal& t, Position at, bool implicit) {
    const auto match = t.linkMatch(LinkLookupLocation::buffer(at),
                                   implicit ? LinkLookupMode::explicitAndImplicit : LinkLookupMode::explicitOnly);
    if (!match) return "no link\n";
    auto span = [](const ColumnRange& r) { return std::to_string(r.start) + ".." + std::to_string(r.end); };
    std::string out = std::string(match->isExplicit ? "explicit" : "implicit") + " " + escapedText(match->text) +
                      " row " + std::to_string(match->row) + " columns " + span(match->range) + "\n";
    for (const auto& r : match->rowRanges) out += "  row " + std::to_string(r.row) + " columns " + span(r.range) + "\n";
    return out;
}

}  // namespace

std::string viewHeading(View view) { return "== " + std::string(viewName(view)) + "\n"; }

void feedInChunks(std::string_view input, const Chunking& chunking,
                  const std::function<void(std::string_view)>& feed) {
    switch (chunking.kind) {
        case Chunking::Kind::whole:
            feed(input);
            return;
        case Chunking::Kind::fixed:
            for (std::size_t at = 0; at < input.size(); at += chunking.size)
                feed(input.substr(at, chunking.size));
            return;
        case Chunking::Kind::random: {
            // mt19937's output is fixed by the standard (its distributions are
            // not), so a seed cuts the same way everywhere.
            std::mt19937 random(chunking.seed);
            for (std::size_t at = 0; at < input.size();) {
                const std::size_t size = 1 + random() % maxRandomPiece;
                feed(input.substr(at, size));
                at += size;
            }
            return;
        }
    }
}

Result<std::string> dumpWith(const DumpOptions& options, std::string_view input, const TerminalFactory& makeTerminal,
                             const TerminalCheckpoint* restore);

std::string runDump(const DumpOptions& options, std::string_view input) {
    return runDump(options, input, [](TerminalDelegate& delegate, const TerminalOptions& terminalOptions) {
        return std::make_unique<Terminal>(&delegate, terminalOptions);
    });
}

std::string runDump(const DumpOptions& options, std::string_view input, const TerminalFactory& makeTerminal) {
    auto out = dumpWith(options, input, makeTerminal, nullptr);
    return out ? std::move(out).value() : "error: " + out.error().detail + "\n";
}

Result<std::string> runDump(const DumpOptions& options, std::string_view input,
                            std::optional<std::span<const std::uint8_t>> checkpoint) {
    std::optional<TerminalCheckpoint> restored;
    if (checkpoint) {
        auto decoded = TerminalCheckpoint::decode(*checkpoint);
        if (!decoded) return Error{decoded.error().code, "checkpoint refused: " + decoded.error().detail};
        restored = std::move(decoded).value();
    }
    return dumpWith(
        options, input,
        [](TerminalDelegate& delegate, const TerminalOptions& terminalOptions) {
            return std::make_unique<Terminal>(&delegate, terminalOptions);
        },
        restored ? &*restored : nullptr);
}

Result<std::string> dumpWith(const DumpOptions& options, std::string_view input, const TerminalFactory& makeTerminal,
                             const TerminalCheckpoint* restore) {
    std::string out;
    // One terminal serves every terminal view.
    std::unique_ptr<FedTerminal> terminal;
    auto fedTerminal = [&]() -> FedTerminal& {
        if (!terminal) terminal = feedTerminal(options, input, makeTerminal, restore);
        return *terminal;
    };
    auto fed = [&]() -> Terminal& { return *fedTerminal().terminal; };
    for (View view : options.views) {
        if (options.views.size() > 1) out += viewHeading(view);
        switch (view) {
            case View::events:
                out += showEvents(options, input);
                break;
            case View::replies:
                out += fedTerminal().delegate.replies;
                break;
            case View::delegate:
                fed();
                out += fedTerminal().delegate.trace();
                break;
            case View::select:
                out += showSelection(fed(), options.selection->first, options.selection->second);
                break;
            case View::link:
                out += showLink(fed(), *options.linkAt, options.linkImplicit);
                break;
            case View::find:
                out += showFind(fed(), *options.findTerm, options.findOptions);
                break;
            case View::lookUp: {
                const auto target = lookUpTarget(fed(), nullptr, options.lookUpAt->col, options.lookUpAt->row);
                out += target ? "text " + escapedText(target->text) + " col=" + std::to_string(target->col) +
                                    " row=" + std::to_string(target->row) + "\n"
                              : std::string("nothing\n");
                break;
            }
            case View::typedRun:
                out += showTypedRun(fed(), *options.typedRun);
                break;
            default:
                out += terminalView(view, fed()).value_or("");
                break;
        }
    }
    if (!options.checkpointOut.empty()) {
        if (auto written = writeCheckpoint(fed(), options.checkpointOut); !written) return written.error();
    }
    return out;
}

Result<void> writeCheckpoint(Terminal& terminal, const std::string& path) {
    auto checkpoint = terminal.makeCheckpoint();
    if (!checkpoint) return Error{EAGAIN, "the terminal cannot be checkpointed now"};
    auto bytes = checkpoint->encoded();
    if (!bytes) return bytes.error();
    // A checkpoint holds everything the screen and scrollback showed: a new
    // file is the user's alone; a replaced one keeps its mode.
    mode_t mode = 0600;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd) return fileError(errno, "cannot create", temporary);
    std::size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t n = ::write(fd.get(), bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    int error = errno;
    bool ok = done == bytes->size() && ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0;
    if (!ok) error = errno;
    fd.reset();
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) return {};
    if (ok) error = errno;
    ::unlink(temporary.c_str());
    return fileError(error, "cannot write", path);
}

}  // namespace ansiloom::dump
