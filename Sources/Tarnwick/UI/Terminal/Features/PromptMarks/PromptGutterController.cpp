/*
 * Draws red bars beside failed commands and small labels at the right edge for completed ones, and
 * serves jumping between prompts, copying the last output and typing a command again. Everything
 * rests on one book of marks whose rows are global, counted from the first line the terminal ever
 * had. Prompt events change the book and queue a redraw, which takes a snapshot of the visible
 * window under the terminal's lock and turns global rows into pixels. Several requests in one turn
 * of the event loop end in a single redraw.
 */
#include "Tarnwick/UI/Terminal/Features/PromptMarks/PromptGutterController.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QPointer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/Grid/AgentGridReads.h"
#include "Tarnwick/UI/Controls/ColorAlpha.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureHost.h"

namespace tarnwick {

namespace {

using nlohmann::json;

// Bars lie this far left of column 0 when the view has room for them there;
// the view's own inset is none (the pane's padding lies outside it), so they
// sit at x 0, over the first pixels of column 0.
constexpr double barOffset = 6;
constexpr double barWidth = 3;
constexpr double viewInset = 0;
constexpr double barAlpha = 0.55;
constexpr double chipTextAlpha = 0.55;
constexpr double chipBackgroundAlpha = 0.82;
constexpr double chipRightMargin = 14;
// Added once to the text's width, so it is the room for both sides together.
constexpr double chipPadding = 8;

QColor systemRed(double alpha) {
    QColor red(255, 59, 48);
    red.setAlphaF(static_cast<float>(alpha));
    return red;
}

// A snapshot of plain values, copied out under the lock so that drawing and jumping can go on
// without holding it.
struct Window {
    bool alternate = false;
    std::int64_t top = 0;  // global row of the first visible line
    std::int64_t trimmed = 0;
    int rows = 0;
    int cols = 0;
    // Lines of scrollback; jump() uses it as the scroll position of the live screen.
    int history = 0;
};

// Under the terminal's lock.
Window readWindow(const ansiloom::Terminal& t) {
    // Lines dropped from the scrollback are added back, so a row keeps its number as old lines go.
    // With 1000 trimmed and a display offset of 250, the first visible row is 1250.
    const std::int64_t trimmed = t.buffer().totalLinesTrimmed();
    return Window{.alternate = t.isCurrentBufferAlternate(),
                  .top = trimmed + t.buffer().yDisp(),
                  .trimmed = trimmed,
                  .rows = t.rows(),
                  .cols = t.cols(),
                  .history = t.historyLineCount()};
}

Window window(TerminalFeatureHost& host) {
    Window w;
    host.readGrid([&](ansiloom::Terminal& t) { w = readWindow(t); });
    return w;
}

// The window now, or nothing while a parser holds the terminal.
std::optional<Window> windowIfFree(TerminalFeatureHost& host) {
    // Stays empty when the callback is not run, which is how redraw() learns that it has to try
    // later.
    std::optional<Window> w;
    host.tryReadGrid([&](ansiloom::Terminal& t) { w = readWindow(t); });
    return w;
}

std::string exitText(const std::optional<int>& exit) { return exit ? std::to_string(*exit) : std::string("-"); }

}  // namespace

PromptGutterController::PromptGutterController(TerminalFeatureHost& host) : host_(host) {
    gutter_ = new FailureGutterLayer(&host.surface());
    chips_ = new DurationChipHost(&host.surface());
    host.showOverlay(*gutter_);
    host.showOverlay(*chips_);
}

PromptGutterController::~PromptGutterController() = default;

std::uint64_t PromptGutterController::markTimeNs(const ansiloom::PromptEvent& event) {
    // Zero means the event carries no time. The steady clock stands in, as changes to the wall
    // clock do not disturb it.
    if (event.seenNs) return event.seenNs;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void PromptGutterController::apply(const ansiloom::PromptEvent& event, const PromptGutter::CommandStart& start,
                                   std::optional<std::uint64_t> endedNs) {
    book_.apply(event, start, endedNs);
    // Other markers just update the book; what is drawn waits for the end of the command.
    if (event.marker.kind == ansiloom::PromptMarker::Kind::commandFinished) updateGutter();
}

void PromptGutterController::bufferCleared() {
    // Drops the marks but leaves the width the book has stored.
    book_.marks.marks.clear();
    updateGutter();
}

bool PromptGutterController::showsAnything() const {
    return (gutter_ && !gutter_->isHidden()) || (chips_ && !chips_->isHidden());
}

void PromptGutterController::updateGutter() {
    // One queued call serves all requests made before it runs, because redraw() reads the book and
    // the window only then.
    if (updatePending_) return;
    updatePending_ = true;
    QPointer<QWidget> view(&host_.surface());
    QMetaObject::invokeMethod(
        &host_.surface(),
        [this, view] {
            if (!view) return;
            // Cleared before redraw(), so that a request made during the drawing queues another
            // pass and is not lost.
            updatePending_ = false;
            redraw();
        },
        Qt::QueuedConnection);
}

void PromptGutterController::redrawUnlessQueued() {
    // A queued redraw will read the state as it is then, so drawing now as well would be wasted
    // work.
    if (!updatePending_) redraw();
}

void PromptGutterController::hideAll() {
    if (gutter_) gutter_->setBars({}, QColor());
    if (chips_) chips_->setChips({}, QFont());
}

void PromptGutterController::redraw() {
    const double ch = host_.rowHeight();
    // When the terminal is busy the function returns before touching the layers, and they keep
    // what they last showed until the retry.
    const std::optional<Window> free = windowIfFree(host_);
    if (!free) {
        // Drawn a frame later rather than waiting for the parser; the timer
        // goes with the view, and the controller with it.
        retryPending_ = true;
        QTimer::singleShot(std::chrono::milliseconds(16), &host_.surface(), [this] {
            retryPending_ = false;
            updateGutter();
        });
        return;
    }
    const Window& w = *free;
    // A resize to another width reflowed the rows: the marks no longer match.
    book_.adoptWidth(w.cols);
    // Comes after adoptWidth, so that a change of width on the alternate screen reaches the book
    // too. The alternate screen has no prompt rows to mark, and without a height nothing can be
    // placed.
    if (w.alternate || host_.surface().height() == 0 || ch <= 0) {
        hideAll();
        return;
    }
    // One past the last visible row: a top of 1250 and 40 rows give 1290.
    const std::int64_t bottom = w.top + w.rows;

    std::vector<QRectF> bars;
    const double barX = viewInset >= barOffset ? viewInset - barOffset : 0;
    // Rows become pixels relative to the top of the view, with `end` exclusive. At 18 pixels a row
    // and a top of 1250, the range 1252 to 1255 gives y 36 and height 54.
    for (const PromptMarks::Range& r : PromptGutter::visibleBars(book_.marks.failedRanges(), w.top, bottom))
        bars.emplace_back(barX, ch * static_cast<double>(r.start - w.top), barWidth,
                          ch * static_cast<double>(r.end - r.start));
    gutter_->setBars(std::move(bars), systemRed(barAlpha));

    const QFont font = DurationChipHost::chipFont();
    const QFontMetricsF metrics(font);
    // The height of a label, taken from its own font and not from the terminal's row height.
    const double z = std::ceil(metrics.height()) + 2;
    std::vector<DurationChipHost::Chip> chips;
    for (const PromptMarks::Chip& chip : book_.marks.completedChips()) {
        if (chip.promptRow < w.top || chip.promptRow >= bottom) continue;
        const std::optional<PromptGutter::ChipLabel> label = PromptGutter::chipLabel(chip);
        // A command can be complete and still have no label, and is then left out.
        if (!label) continue;
        const QString text = QString::fromStdString(label->text);
        // In a view 800 wide, a text measuring 31.2 gives a width of 32 + 8 = 40. The label then
        // starts at x 746 and ends at 786, 14 short of the edge.
        const double width = std::ceil(metrics.horizontalAdvance(text)) + chipPadding;
        // Centres the label on its prompt's row. With rows of 20, a label height of 16 and the
        // prompt two rows below the top, y is 40 + 2 = 42. A label taller than the row sticks out
        // equally above and below.
        const double y = ch * static_cast<double>(chip.promptRow - w.top) + (ch - z) / 2;
        chips.push_back({.text = text,
                         .rect = QRectF(host_.surface().width() - width - chipRightMargin, y, width, z),
                         .textColor = label->failed ? systemRed(1) : withAlpha(host_.foregroundColor(), chipTextAlpha),
                         .background = withAlpha(host_.backgroundColor(), chipBackgroundAlpha),
                         .failed = label->failed});
    }
    chips_->setChips(std::move(chips), font);
}

void PromptGutterController::jump(int direction) {
    const Window w = window(host_);
    if (w.alternate) {
        QApplication::beep();
        return;
    }
    // The count of trimmed lines goes along because the marks hold global rows, while scrollTo()
    // counts from the oldest line still kept.
    const PromptGutter::Jump target = PromptGutter::jumpTarget(book_.marks, w.top, w.trimmed, direction);
    switch (target.kind) {
        case PromptGutter::Jump::Kind::scroll: host_.scrollTo(target.row); break;
        // With all of the history above the view, the live screen is what shows.
        case PromptGutter::Jump::Kind::live: host_.scrollTo(w.history); break;
        case PromptGutter::Jump::Kind::beep: QApplication::beep(); break;
    }
    updateGutter();
}

void PromptGutterController::copyLastOutput() {
    const std::optional<PromptMarks::Output> output = book_.marks.lastCompletedOutput();
    std::optional<std::string> text;
    host_.readGrid([&](ansiloom::Terminal& t) { text = AgentGridReads::readLastCommand(t, book_.marks); });
    // The clipboard is left as it was when there is no completed command or its text cannot be
    // read; the empty output below is treated likewise, but also logged.
    if (!output || !text) {
        QApplication::beep();
        return;
    }
    if (text->empty()) {
        host_.log("copyOutput: \u51fa\u529b\u306a\u3057(exit=" + exitText(output->exit) + ")");
        QApplication::beep();
        return;
    }
    // Newlines plus one: "a\nb" counts as 2 lines, and a newline at the end would add one more.
    const auto lines = std::count(text->begin(), text->end(), '\n') + 1;
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    // The mode is named so that the text goes to the clipboard proper and not to the X11 primary
    // selection.
    clipboard->setText(QString::fromStdString(*text), QClipboard::Clipboard);
    host_.log("copyOutput: " + std::to_string(lines) + " \u884c exit=" + exitText(output->exit));
}

void PromptGutterController::rerun(const QAction* item) {
    // The type is checked because toString() would also turn a number into text, which would then
    // be typed into the terminal.
    if (!item || item->data().typeId() != QMetaType::QString) return;
    // The keys that follow (Return, edits) belong to the line typed here.
    host_.surface().setFocus(Qt::OtherFocusReason);
    host_.typeAsPaste(item->data().toString().toStdString());
}

// Reports the book and the layers as last drawn, without redrawing. Rows under "marks" are global,
// those under "bars" and "chips" count from the top of the view, and a value not known is a JSON
// null.
json PromptGutterController::diagnostics() const {
    json marks = json::array();
    for (const PromptMarks::Mark& m : book_.marks.marks)
        marks.push_back({{"promptRow", m.promptRow},
                         {"outputStartRow", m.outputStartRow ? json(*m.outputStartRow) : json()},
                         {"outputEndRow", m.outputEndRow ? json(*m.outputEndRow) : json()},
                         {"exit", m.exit ? json(*m.exit) : json()},
                         {"command", m.command ? json(*m.command) : json()},
                         {"commandMasked", m.commandMasked},
                         {"timed", m.startedNs.has_value() && m.endedNs.has_value()}});
    const double ch = host_.rowHeight();
    // Turns pixels back into rows, for positions and heights alike: 54 at 18 pixels a row is 3.
    // Without a row height the answer is -1 and not a division by zero.
    auto row = [&](double y) { return ch > 0 ? static_cast<int>(std::lround(y / ch)) : -1; };
    json bars = json::array();
    if (gutter_ && !gutter_->isHidden())
        for (const QRectF& r : gutter_->bars())
            bars.push_back({{"x", r.x()}, {"width", r.width()}, {"row", row(r.y())}, {"rows", row(r.height())}});
    json chips = json::array();
    // The row is found from the label's centre less half a row, which undoes the centring in
    // redraw(): y 42 and height 16 have their centre at 50, and (50 - 10) / 20 is row 2.
    if (chips_ && !chips_->isHidden())
        for (const DurationChipHost::Chip& c : chips_->chips())
            chips.push_back({{"text", c.text.toStdString()},
                             {"row", row(c.rect.center().y() - ch / 2)},
                             {"x", c.rect.x()},
                             {"right", c.rect.right()},
                             {"y", c.rect.y()},
                             {"height", c.rect.height()},
                             {"failed", c.failed}});
    // Where the view lies on the screen, for checks that read a screenshot.
    const QPoint origin = host_.surface().mapToGlobal(QPoint(0, 0));
    return {{"marksCols", book_.cols}, {"marks", marks},   {"bars", bars},
            {"chips", chips},          {"cellHeight", ch}, {"origin", {{"x", origin.x()}, {"y", origin.y()}}}};
}

}  // namespace tarnwick
