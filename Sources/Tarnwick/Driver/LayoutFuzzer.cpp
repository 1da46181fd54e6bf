/*
 * Puts a terminal window through randomly drawn split, tab, close, zoom, resize and move
 * operations, and checks after each that every tab's root still fills its canvas. A started run is
 * a chain: a step draws and logs one operation and arms a timer, whose check either ends the run
 * or takes the next step. A caller may instead call step and check itself, and then no timer is
 * armed. The choices all come from one seeded engine, so the order and number of draws are part of
 * what a seed replays. A pass or a violation sets the finished flag, which stops steps and checks
 * alike.
 */
#include "Tarnwick/Driver/LayoutFuzzer.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include <QTimer>

#include "Tarnwick/Core/Basics/AppFolders.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/Controls/FrameText.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "TarnwickBase/AtomicFile.h"

namespace tarnwick {

namespace {

using Session = TerminalWindowController::Session;

// The "?" is reached for a value outside the four edges, since operate() makes its edge by casting
// a number.
const char* edgeName(PaneDropEdge edge) {
    switch (edge) {
        case PaneDropEdge::left: return "left";
        case PaneDropEdge::right: return "right";
        case PaneDropEdge::top: return "top";
        case PaneDropEdge::bottom: return "bottom";
    }
    return "?";
}

// Compares addresses without dereferencing s; -1 means the tab is not in the controller's list.
int indexOf(const TerminalWindowController& c, const Session* s) {
    const auto& sessions = c.sessions();
    for (std::size_t i = 0; i < sessions.size(); ++i)
        if (sessions[i].get() == s) return static_cast<int>(i);
    return -1;
}

}  // namespace

// The body reads logPath_ because the parameter has already been moved from. An empty path is
// logged as "-" and leaves the run without a file.
LayoutFuzzer::LayoutFuzzer(TerminalWindowController& target, std::uint64_t seed, std::string logPath, QObject* parent)
    : QObject(parent), target_(&target), random_(seed), logPath_(std::move(logPath)) {
    TWDebugLog::log("fuzz: seed " + std::to_string(seed) + " log " + (logPath_.empty() ? "-" : logPath_));
    // Without the debug log the seed would be lost with a failing run.
    if (!TWDebugLog::enabled())
        std::fprintf(stderr, "tarnwick: layout fuzzer seed %llu (TARNWICK_FUZZ_SEED replays it)\n",
                     static_cast<unsigned long long>(seed));
}

// The whole text must be a decimal number that fits 64 bits: "42" is taken, while "42x" stops
// before the end and "-1" does not parse, so both fall through to a drawn seed.
std::uint64_t LayoutFuzzer::seedFromEnvironment() {
    if (const char* text = std::getenv("TARNWICK_FUZZ_SEED")) {
        std::uint64_t seed = 0;
        const char* end = text + std::char_traits<char>::length(text);
        auto [at, ec] = std::from_chars(text, end, seed);
        if (ec == std::errc() && at == end && at != text) return seed;
        TWDebugLog::log("fuzz: TARNWICK_FUZZ_SEED is not a number; drawing one");
    }
    std::random_device device;
    // One call of the device yields 32 bits, so two are joined into the high and low halves.
    return (static_cast<std::uint64_t>(device()) << 32) | device();
}

std::string LayoutFuzzer::defaultLogPath() {
    auto folder = ensureAppFolder(AppFolder::state);
    if (!folder) {
        TWDebugLog::log("fuzz: no log folder: " + folder.error().detail);
        return {};
    }
    // The empty result above makes writeLog() return at once; the run itself still works and keeps
    // its lines in memory.
    return *folder + "/tw-fuzz.log";
}

// Both ends are included: draw(1) is a coin toss and draw(9) has ten outcomes. upTo must not be
// negative, so callers drawing an index make sure the list has an entry or clamp at 0.
int LayoutFuzzer::draw(int upTo) { return std::uniform_int_distribution<int>(0, upTo)(random_); }

// Two tabs with two panes and one pane give "[2, 1]". A length above 1 means a count already
// follows the bracket, so a comma is due.
std::string LayoutFuzzer::paneCounts() const {
    std::string out = "[";
    if (target_)
        for (const auto& s : target_->sessions()) out += (out.size() > 1 ? ", " : "") + std::to_string(s->panes.size());
    return out + "]";
}

void LayoutFuzzer::start() {
    if (!target_) return;
    // Set before the first step, which reads it to decide whether to arm the check timer.
    selfDriven_ = true;
    step();
}

void LayoutFuzzer::step() {
    // target_ turns null when the window controller is destroyed; the run then stops without a
    // PASS line.
    if (finished_ || !target_) return;
    // The pass is declared by the call after the 80th operation, so in a started run that last
    // operation has had its check too.
    if (counter_ >= stepCount) {
        lines_.push_back("PASS " + std::to_string(stepCount) + " ops");
        writeLog();
        finished_ = true;
        return;
    }
    ++counter_;
    // The ten numbers weight the operations: two split, three move a pane, and the other five
    // operations have one each.
    const std::string text = operate(draw(9));
    lines_.push_back("step" + std::to_string(counter_) + ": " + text + " panes=" + paneCounts());
    // Only a started run schedules its own checks: a caller stepping by hand
    // checks itself, and a late timer would add steps behind its back.
    if (!selfDriven_) return;
    // check() also returns nothing when the run is finished or the window is gone; the step() that
    // follows then returns at its own first test.
    QPointer<LayoutFuzzer> self(this);
    QTimer::singleShot(checkDelayMs, this, [self] {
        if (self && !self->check()) self->step();
    });
}

// Dereferences target_ untested, so the controller must be alive. A "skip-" text means nothing was
// changed, yet step() counts it as one of the 80.
std::string LayoutFuzzer::operate(int r) {
    TerminalWindowController& c = *target_;
    int total = 0;
    for (const auto& s : c.sessions()) total += static_cast<int>(s->panes.size());
    switch (r) {
        case 0:
        case 1: {
            // The limit counts panes over all tabs and is tested before the split: with 5 panes a
            // sixth is still made, with 6 the step is skipped.
            if (total > maxPanesToSplit) return "skip-split";
            Session* active = c.activeSession();
            // Drawn before the test for an active tab, so the random sequence moves on equally in
            // both cases.
            const bool sideBySide = draw(1) == 0;
            if (!active) return "split(?)";
            active->splitFocused(sideBySide);
            return "split(" + std::to_string(active->panes.size()) + ")";
        }
        case 2:
            // With two tabs a third is still added; from three on the step is skipped.
            if (static_cast<int>(c.sessions().size()) > maxTabsToAdd) return "skip-tab";
            c.addSession(std::nullopt, nullptr);
            return "newTab";
        case 3: {
            // Clamped at 0 because without tabs the upper bound would be -1, an invalid range for
            // the distribution.
            const int index = draw(std::max(static_cast<int>(c.sessions().size()) - 1, 0));
            c.selectSession(index);
            return "select s" + std::to_string(index);
        }
        case 4: {
            if (total < 2) return "skip-close";
            // Candidates are tabs with two or more panes, so this step does not pick a tab's last
            // pane. A total of two may still be two tabs of one pane each, hence the second skip.
            std::vector<Session*> several;
            for (const auto& s : c.sessions())
                if (s->panes.size() >= 2) several.push_back(s.get());
            if (several.empty()) return "skip-close";
            Session* tab = several[static_cast<std::size_t>(draw(static_cast<int>(several.size()) - 1))];
            Pane* pane = tab->panes[static_cast<std::size_t>(draw(static_cast<int>(tab->panes.size()) - 1))].get();
            // Read before the close, while the tab is known to be in the list.
            const int index = indexOf(c, tab);
            // Without asking: a dialog would hold the run (its shells run nothing).
            tab->requestClose(*pane, false);
            return "close pane in s" + std::to_string(index);
        }
        case 5:
            if (Session* active = c.activeSession()) {
                if (active->isZoomed())
                    active->unzoomIfNeeded();
                else if (Pane* focused = active->focusedPane())
                    active->zoom(*focused);
            }
            return "toggleZoom";
        case 6: {
            // Widths run from 900 to 1500 and heights from 500 to 900, both ends included.
            const int width = resizeMinWidth + draw(resizeWidthRange);
            const int height = resizeMinHeight + draw(resizeHeightRange);
            if (c.window()) c.window()->setGeometry(100, 100, width, height);
            return "resize " + std::to_string(width) + "x" + std::to_string(height);
        }
        default: {
            std::vector<std::pair<Session*, Pane*>> all;
            for (const auto& s : c.sessions())
                for (const auto& p : s->panes) all.emplace_back(s.get(), p.get());
            if (all.size() < 2) return "skip-move";
            const auto [sourceTab, moving] = all[static_cast<std::size_t>(draw(static_cast<int>(all.size()) - 1))];
            // The two draws are independent, so they can hit the same pane, which is skipped
            // below, or two panes of one tab, which is a move within it.
            const auto [targetTab, target] = all[static_cast<std::size_t>(draw(static_cast<int>(all.size()) - 1))];
            if (moving == target) return "skip-self";
            // Built before the move, so the line gives the tab numbers as they stood when the
            // operation was chosen.
            const std::string prefix =
                "move s" + std::to_string(indexOf(c, sourceTab)) + "\u2192s" + std::to_string(indexOf(c, targetTab));
            if (draw(1) == 0) {
                c.movePane(*moving, *targetTab, std::nullopt, nullptr);
                return prefix + " adopt";
            }
            // The cast relies on the four edges having the values 0 to 3.
            const auto edge = static_cast<PaneDropEdge>(draw(3));
            c.movePane(*moving, *targetTab, edge, target);
            return prefix + " edge=" + edgeName(edge);
        }
    }
}

// Empty means no violation was found, which includes a call after the run ended or the window went
// away. The log is rewritten in either outcome of a real check, so the file is current if the
// process dies later.
std::optional<std::string> LayoutFuzzer::check() {
    if (finished_ || !target_) return std::nullopt;
    for (const auto& s : target_->sessions()) s->unzoomIfNeeded();
    auto violation = anchoringViolation(*target_);
    if (violation) {
        lines_.push_back("VIOLATION after step " + std::to_string(counter_) + ": " + *violation);
        finished_ = true;
    }
    writeLog();
    return violation;
}

std::optional<std::string> LayoutFuzzer::anchoringViolation(const TerminalWindowController& controller) {
    const auto& sessions = controller.sessions();
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const std::string tab = "s" + std::to_string(i);
        CanvasView* canvas = sessions[i]->canvas();
        const auto roots = canvas->treeChildren();
        if (roots.size() != 1) return tab + " roots=" + std::to_string(roots.size());
        // Against the rectangle the canvas's layout gives its child (its
        // bounds less the insets), not the bounds themselves; a hidden tab's
        // canvas lays out again only once it shows.
        const QRect expected = canvas->isVisible() ? canvas->contentRect() : canvas->placedRect();
        const QRect frame = roots.front()->geometry();
        // The four differences add up: a root 2 px too narrow scores 2 and passes, but one also
        // shifted by 1 px scores 3 and is reported.
        const int off = std::abs(frame.width() - expected.width()) + std::abs(frame.height() - expected.height()) +
                        std::abs(frame.x() - expected.x()) + std::abs(frame.y() - expected.y());
        if (off > anchorTolerance) return tab + " root frame=" + frameText(frame) + " vs cv=" + frameText(expected);
    }
    return std::nullopt;
}

// Writes all lines afresh each time. A failed write goes to the debug log and does not stop the
// run.
void LayoutFuzzer::writeLog() const {
    if (logPath_.empty()) return;
    std::string text;
    for (std::size_t i = 0; i < lines_.size(); ++i) text += (i ? "\n" : "") + lines_[i];
    // A planted link is replaced, never followed; the file is 0600.
    if (auto written = tarnwick::base::writeFileAtomically(logPath_, text); !written)
        TWDebugLog::log("fuzz: log not written: " + written.error().detail);
}

}  // namespace tarnwick
