// TerminalView mouse: local selection by dragging, the wheel, and the
// payload of explicit links.

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string_view>
#include <tuple>
#include <vector>

#include "Ansiloom/View/TerminalView.h"

namespace ansiloom::view {

namespace {

// Wheel: lines per notch of a standard mouse wheel (120 eighths of a degree).
constexpr int linesPerWheelNotch = 3;
// Auto-scroll while a drag selection is outside the view.
constexpr int autoScrollIntervalMs = 50;

PointerButton pointerButton(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton: return PointerButton::left;
        case Qt::MiddleButton: return PointerButton::middle;
        case Qt::RightButton: return PointerButton::right;
        // Buttons the terminal has no name for here, such as back and forward, become none.
        default: return PointerButton::none;
    }
}

PointerModifiers pointerModifiers(Qt::KeyboardModifiers m) {
    return {.shift = (m & Qt::ShiftModifier) != 0, .meta = (m & Qt::AltModifier) != 0,
            .control = (m & Qt::ControlModifier) != 0};
}

// OSC 8 parameters, "k=v:k=v"; items without exactly one "=" are skipped.
std::map<std::string, std::string> linkParams(std::string_view text) {
    // Empty pieces are dropped, so "id=a:x=1=2:y=" yields id only: x splits into three pieces and
    // y into one. The pieces are views into the argument, which has to outlive them.
    auto split = [](std::string_view s, char sep) {
        std::vector<std::string_view> parts;
        // The bound includes the size itself, so a last piece without a separator is still taken;
        // start then moves past the end and stops the loop.
        for (std::size_t start = 0; start <= s.size();) {
            auto at = s.find(sep, start);
            if (at == std::string_view::npos) at = s.size();
            if (at > start) parts.push_back(s.substr(start, at - start));
            start = at + 1;
        }
        return parts;
    };
    std::map<std::string, std::string> params;
    for (auto item : split(text, ':')) {
        const auto kv = split(item, '=');
        // A key given twice keeps its last value.
        if (kv.size() == 2) params[std::string(kv[0])] = std::string(kv[1]);
    }
    return params;
}

}  // namespace

// --- Mouse: reports, selection gestures and the wheel

Position TerminalView::mouseGridPosition(const QPointF& point) {
    // Callers check cellDimension_ first, as it is read here unchecked. The result is a buffer
    // position, which selection and link lookup work with.
    const QSizeF cell = *cellDimension_;
    return withTerminalState([&] {
        Buffer& b = terminal_->buffer();
        const int col = std::clamp(static_cast<int>(point.x() / cell.width()), 0, terminal_->cols() - 1);
        // With cells 16 high, y 40 and yDisp 100 give row 102; a point above the view counts as
        // the top visible row. The inner max keeps the upper bound from dropping below zero on an
        // empty buffer, as std::clamp needs ordered bounds.
        const int row = std::clamp(static_cast<int>(std::max(point.y(), 0.0) / cell.height()) + b.yDisp(), 0,
                                   std::max(b.lines().count() - 1, 0));
        return Position{col, row};
    });
}

// Sends one mouse report to the program and returns whether a mouse mode was on. Cells are counted
// from the top of the screen, without the scroll offset that mouseGridPosition adds. A count above
// 1 comes from the wheel and repeats the event.
bool TerminalView::reportMouse(PointerButton button, bool release, bool motion, const QPointF& point,
                               Qt::KeyboardModifiers modifiers, int count) {
    if (!cellDimension_) return false;
    const QSizeF cell = *cellDimension_;
    return withTerminalState([&] {
        Terminal& t = *terminal_;
        const MouseMode mode = t.modes.mouseMode;
        // Callers have tested the mode already, but in a separate access to the terminal state;
        // the program may have switched reporting off since.
        if (mode == MouseMode::off) return false;
        int code = mouseButtonCode(button, pointerModifiers(modifiers), mode);
        // In the xterm mouse protocol, motion adds 32 to the button code, so a drag with the left
        // button, code 0, is sent as 32.
        if (motion) code += 32;
        const int col = std::clamp(static_cast<int>(point.x() / cell.width()), 0, t.cols() - 1);
        const int row = std::clamp(static_cast<int>(std::max(point.y(), 0.0) / cell.height()), 0, t.rows() - 1);
        // A drag can leave the widget, so the pixel position is held inside it just as the cell
        // position is.
        const int px = static_cast<int>(std::clamp(point.x(), 0.0, static_cast<double>(width())));
        const int py = static_cast<int>(std::clamp(point.y(), 0.0, static_cast<double>(height())));
        if (release)
            t.sendRelease(code, col, row, px, py);
        else if (count == 1)
            t.sendEvent(code, col, row, px, py);
        else
            t.sendEvents(code, col, row, px, py, count);
        return true;
    });
}

std::optional<std::pair<std::string, std::map<std::string, std::string>>> TerminalView::linkForClick(
    Position at, bool command) {
    // The match is taken before rowBuildLock_ is locked below, so this method never waits for the
    // terminal state while holding that lock.
    const auto match = withTerminalState([&] {
        return terminal_->linkMatch(LinkLookupLocation::buffer(at), LinkLookupMode::explicitAndImplicit);
    });
    if (!match || match->text.empty()) return std::nullopt;
    bool visible = false;
    // A link counts as clickable only while it is shown as one. Links found in plain text are not
    // explicit, so they can be clicked in the hover modes only.
    switch (linkHighlightMode_) {
        case LinkHighlightMode::always: visible = match->isExplicit; break;
        case LinkHighlightMode::alwaysWithModifier: visible = match->isExplicit && command; break;
        case LinkHighlightMode::hover:
        case LinkHighlightMode::hoverWithModifier: {
            if (linkHighlightMode_ == LinkHighlightMode::hoverWithModifier && !command) break;
            std::lock_guard lock(rowBuildLock_);
            // Compares with the ranges last set by updateHoverLink, so that method has to run for
            // the same position before this one. Both build their ranges with linkRowRanges and
            // compare like with like.
            visible = linkHighlightRange_ && *linkHighlightRange_ == linkRowRanges(*match);
            break;
        }
    }
    if (!visible) return std::nullopt;
    return std::make_pair(match->text, linkParams(match->params));
}

std::vector<LinkRowRange> TerminalView::linkRowRanges(const LinkMatch& match) {
    std::vector<LinkRowRange> ranges;
    for (const auto& r : match.rowRanges) ranges.push_back({r.row, {r.range.start, r.range.end}});
    return ranges;
}

// Works out which link should be lit at a position and stores its ranges for drawing. Press and
// release pass the modifier state of their own event; others pass nothing and get commandActive_,
// which must then be up to date.
void TerminalView::updateHoverLink(Position at, std::optional<bool> commandOverride) {
    const bool hoverMode =
        linkHighlightMode_ == LinkHighlightMode::hover || linkHighlightMode_ == LinkHighlightMode::hoverWithModifier;
    const bool command = commandOverride.value_or(commandActive_);
    std::optional<std::vector<LinkRowRange>> next;
    if (hoverMode && (linkHighlightMode_ == LinkHighlightMode::hover || command)) {
        const auto match = withTerminalState([&] {
            return terminal_->linkMatch(LinkLookupLocation::buffer(at), LinkLookupMode::explicitAndImplicit);
        });
        if (match) {
            next = linkRowRanges(*match);
            // An explicit link's text may say anything: show where it goes.
            setToolTip(match->isExplicit ? QString::fromStdString(match->text) : QString());
        } else {
            setToolTip(QString());
        }
    }
    {
        // The lock covers only the comparison and the swap. Tooltip and redraw come after it is
        // released.
        std::lock_guard lock(rowBuildLock_);
        // Moving within one link ends here, so it causes no redraw.
        if (next == linkHighlightRange_) return;
        linkHighlightRange_ = next;
    }
    // Needed where the lookup above was skipped, for instance when Ctrl has been let go and the
    // old link's tooltip is still set.
    if (!next) setToolTip(QString());
    requestFullRedraw();
}

std::optional<std::vector<LinkRowRange>> TerminalView::linkHighlight() {
    // Returns a copy made under the lock, so the caller can use it while the highlight changes.
    std::lock_guard lock(rowBuildLock_);
    return linkHighlightRange_;
}

void TerminalView::clearLinkHighlight() {
    {
        std::lock_guard lock(rowBuildLock_);
        // With nothing lit there is no redraw, so callers need not check first.
        if (!linkHighlightRange_) return;
        linkHighlightRange_.reset();
    }
    setToolTip(QString());
    requestFullRedraw();
}

void TerminalView::linkModifierChanged(bool down) {
    // Letting go has its own method because leaving the widget and moving without Ctrl end the
    // preview in the same way.
    if (!down) return turnOffUrlPreview();
    // Set before updateHoverLink, which gets no override here and reads this flag.
    commandActive_ = true;
    // A key event carries no pointer position, so the cursor is asked. A pointer outside the view
    // lights nothing, though the flag stays set.
    const QPoint pointer = mapFromGlobal(QCursor::pos());
    if (cellDimension_ && rect().contains(pointer)) updateHoverLink(mouseGridPosition(pointer), std::nullopt);
    // Every explicit link lights up while the modifier is held.
    if (linkHighlightMode_ == LinkHighlightMode::alwaysWithModifier) requestFullRedraw();
}

void TerminalView::turnOffUrlPreview() {
    if (!commandActive_) return;
    commandActive_ = false;
    // The always and plain hover modes don't depend on Ctrl, so their links stay as they are.
    if (linkHighlightMode_ == LinkHighlightMode::hoverWithModifier)
        clearLinkHighlight();
    else if (linkHighlightMode_ == LinkHighlightMode::alwaysWithModifier)
        requestFullRedraw();
}

// Key events reach only the focused widget; while the pointer rests here the
// view watches the application's keys so Ctrl pressed in another pane still
// lights up the link under the pointer.
void TerminalView::enterEvent(QEnterEvent* event) {
    // On the application object the filter sees the events of every widget, so eventFilter tests
    // narrowly. leaveEvent takes it off again.
    qApp->installEventFilter(this);
    QWidget::enterEvent(event);
}

bool TerminalView::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    // With the focus here, Ctrl already reaches linkModifierChanged through applyModifierKey;
    // handling it again would repeat the work.
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched != this && !hasFocus()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Control && !key->isAutoRepeat()) linkModifierChanged(type == QEvent::KeyPress);
    }
    // The event is only watched, not used up, so the focused widget still gets its key.
    return QWidget::eventFilter(watched, event);
}

void TerminalView::leaveEvent(QEvent* event) {
    qApp->removeEventFilter(this);
    turnOffUrlPreview();
    // turnOffUrlPreview leaves plain hover alone and does nothing when Ctrl was not held, so both
    // hover modes are cleared here as well.
    if (linkHighlightMode_ == LinkHighlightMode::hover || linkHighlightMode_ == LinkHighlightMode::hoverWithModifier)
        clearLinkHighlight();
    QWidget::leaveEvent(event);
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
    int clickCount = 1;
    // A press soon after a double click, near it, is the third click.
    const auto now = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
    // Qt delivers the second click as a double click event and the third as an ordinary press.
    // With an interval of 400 ms, a press 300 ms after the double click counts as 3 and one after
    // 500 ms as 1.
    if (event->button() == Qt::LeftButton && clickCount_ == 2 &&
        now - lastDoubleClickMs_ <= static_cast<std::uint64_t>(QApplication::doubleClickInterval()) &&
        (event->position() - lastDoubleClickPoint_).manhattanLength() <= QApplication::startDragDistance())
        clickCount = 3;
    // Storing 3 makes the test above fail for the next press, so one double click leads to at most
    // one triple click.
    clickCount_ = clickCount;
    mousePress(event, clickCount);
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        clickCount_ = 2;
        lastDoubleClickMs_ = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
        lastDoubleClickPoint_ = event->position();
    }
    mousePress(event, 2);
}

// Picks a route for the left button: link, program or local selection. mouseMoveEvent and
// mouseReleaseEvent follow that route until the button goes up, even if the program changes its
// mouse mode meanwhile. A lit link comes before the program; Shift skips links.
void TerminalView::mousePress(QMouseEvent* event, int clickCount) {
    setFocus(Qt::MouseFocusReason);
    if (!cellDimension_) return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = mods & Qt::ShiftModifier;
    // Read in one access so that the two values belong to the same moment.
    const auto [mode, shiftCapture] =
        withTerminalState([&] { return std::pair(terminal_->modes.mouseMode, terminal_->modes.mouseShiftCapture); });
    if (event->button() != Qt::LeftButton) {
        // Other buttons only ever go to the program.
        if (reportsPress(mode, allowMouseReporting, shift, shiftCapture))
            reportMouse(pointerButton(event->button()), false, false, event->position(), mods);
        return;
    }
    const Position at = mouseGridPosition(event->position());
    didSelectionDrag_ = false;
    pressedLink_.reset();
    const bool command = mods & Qt::ControlModifier;
    // Has to come before linkForClick, which in the hover modes accepts only the link that is lit.
    // The event's own Ctrl state is passed because the key press may have gone to another widget.
    updateHoverLink(at, command);
    std::weak_ptr<TerminalViewCore> weak = core_;
    if (!shift) {
        if (auto link = linkForClick(at, command)) {
            leftMouseRoute_ = LeftMouseRoute::link;
            pressedLink_ = std::move(link);
            host_->submitUser([weak] {
                if (auto core = weak.lock(); core && core->selection) core->selection->selectNone();
            });
            return;
        }
    }
    if (reportsPress(mode, allowMouseReporting, shift, shiftCapture)) {
        leftMouseRoute_ = LeftMouseRoute::application;
        reportMouse(PointerButton::left, false, false, event->position(), mods);
        return;
    }
    leftMouseRoute_ = LeftMouseRoute::local;
    // The value ties the later drags and the final release to this press.
    currentSelectionGesture_ = host_->beginSelectionGesture();
    pressPosition_ = at;
    dragAnchored_ = false;
    // The selection is changed in a queued closure, so everything it needs is copied in now.
    host_->submitUser([weak, at, clickCount, shift] {
        auto core = weak.lock();
        if (!core || !core->selection) return;
        SelectionService& selection = *core->selection;
        // Two clicks take a word or expression, three or more the whole row. A single click
        // extends an active selection with Shift and puts it away without. With no active
        // selection it changes nothing here, and a drag starts one.
        if (clickCount == 2) {
            selection.selectWordOrExpression(at);
        } else if (clickCount >= 3) {
            selection.selectRow(at.row);
        } else if (selection.active()) {
            if (shift)
                selection.shiftExtend(at);
            else
                selection.setActive(false);
        }
    });
    // A word or row selection is extended by the drag; a plain drag starts anew.
    dragAnchored_ = clickCount >= 2 || shift;
    requestFullRedraw();
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
    if (!cellDimension_) return QWidget::mouseMoveEvent(event);
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool leftHeld = event->buttons() & Qt::LeftButton;
    // No route or no held left button means plain hovering: links are lit, and the program gets
    // motion if its mode asks for it.
    if (!leftMouseRoute_ || !leftHeld) {
        const Position at = mouseGridPosition(event->position());
        // Ctrl held over the view shows the links it would open; the key
        // events may have gone to another widget.
        const bool control = mods & Qt::ControlModifier;
        // Corrects a missed key press or release. The flag is set directly, without
        // linkModifierChanged, because updateHoverLink runs just below anyway.
        if (control != commandActive_) {
            if (control) {
                commandActive_ = true;
                if (linkHighlightMode_ == LinkHighlightMode::alwaysWithModifier) requestFullRedraw();
            } else {
                turnOffUrlPreview();
            }
        }
        updateHoverLink(at, std::nullopt);
        const MouseMode mode = withTerminalState([&] { return terminal_->modes.mouseMode; });
        const bool held = event->buttons() != Qt::NoButton;
        if (reportsMotion(mode, allowMouseReporting, held)) {
            // A report names a single button, so middle wins when middle and right are both held.
            const PointerButton button = event->buttons() & Qt::MiddleButton  ? PointerButton::middle
                                         : event->buttons() & Qt::RightButton ? PointerButton::right
                                                                              : PointerButton::none;
            reportMouse(button, false, true, event->position(), mods);
        }
        return;
    }
    switch (*leftMouseRoute_) {
        case LeftMouseRoute::link:
            // Any movement after pressing on a link marks a drag, and the release then opens
            // nothing.
            didSelectionDrag_ = true;
            return;
        case LeftMouseRoute::application: {
            // The mode is read on each move because the program can change it during a drag.
            const MouseMode mode = withTerminalState([&] { return terminal_->modes.mouseMode; });
            if (reportsMotion(mode, allowMouseReporting, true))
                reportMouse(PointerButton::left, false, true, event->position(), mods);
            return;
        }
        case LeftMouseRoute::local:
            break;
    }
    const Position at = mouseGridPosition(event->position());
    // Taken before the flag is set below, so only the first move of a plain drag carries false and
    // sets the start.
    const bool anchored = dragAnchored_;
    const Position press = pressPosition_;
    dragAnchored_ = true;
    std::weak_ptr<TerminalViewCore> weak = core_;
    host_->submitSelectionDrag(currentSelectionGesture_, [weak, at, anchored, press] {
        auto core = weak.lock();
        if (!core || !core->selection) return;
        SelectionService& selection = *core->selection;
        // The second test covers a Shift press without a selection, and one put away during the
        // drag, for example by a key. Both start again from the press position.
        if (!anchored || !selection.active()) {
            // The anchor is where the button went down: a fast drag loses no cells.
            selection.setSoftStart(press);
            if (selection.selectionMode() != SelectionService::SelectionMode::character) selection.startSelection();
        }
        selection.dragExtend(at);
    });
    didSelectionDrag_ = true;
    lastSelectionDragPoint_ = event->position();
    // The screen row under the pointer, negative above the view.
    const int rows = withTerminalState([&] { return terminal_->rows(); });
    // floor, not a plain cast: with cells 16 high, y -5 gives row -1, where a cast would give 0
    // and look like the first row.
    const int screenRow = static_cast<int>(std::floor(event->position().y() / cellDimension_->height()));
    // The sign is the direction: above zero scrolls down, below zero scrolls up, and zero stops
    // the timer.
    autoScrollDelta_ = autoScrollDelta(screenRow, rows);
    if (autoScrollDelta_ != 0) {
        if (!autoScrollTimer_) {
            autoScrollTimer_ = new QTimer(this);
            connect(autoScrollTimer_, &QTimer::timeout, this, [this] { autoScrollTick(); });
        }
        // A running timer is left alone. Restarting it on each move would push the next tick back,
        // and a moving pointer could hold up the scrolling.
        if (!autoScrollTimer_->isActive()) autoScrollTimer_->start(autoScrollIntervalMs);
    } else {
        stopAutoScroll();
    }
    requestFullRedraw();
}

// Keeps scrolling and extending while the pointer rests outside the view, when no move events
// arrive.
void TerminalView::autoScrollTick() {
    if (autoScrollDelta_ == 0) return;
    if (autoScrollDelta_ > 0)
        scrollDown(autoScrollDelta_);
    else
        scrollUp(-autoScrollDelta_);
    if (lastSelectionDragPoint_ && cellDimension_) {
        // The same pixel is looked up again after the scroll and now lies on another buffer row:
        // if yDisp went from 100 to 98, the top of the view is row 98. Without this the selection
        // would stay behind.
        const Position at = mouseGridPosition(*lastSelectionDragPoint_);
        std::weak_ptr<TerminalViewCore> weak = core_;
        host_->submitSelectionDrag(currentSelectionGesture_, [weak, at] {
            // A tick only extends. If the selection was put away meanwhile, it takes a real move
            // to start a new one.
            if (auto core = weak.lock(); core && core->selection && core->selection->active())
                core->selection->dragExtend(at);
        });
    }
    requestFullRedraw();
}

void TerminalView::stopAutoScroll() {
    if (autoScrollTimer_) autoScrollTimer_->stop();
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
    if (!cellDimension_) return QWidget::mouseReleaseEvent(event);
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Releasing another button leaves the left button's route alone, so a drag in progress goes
    // on.
    if (event->button() != Qt::LeftButton) {
        const MouseMode mode = withTerminalState([&] { return terminal_->modes.mouseMode; });
        if (allowMouseReporting && reportsRelease(mode))
            reportMouse(pointerButton(event->button()), true, false, event->position(), mods);
        return;
    }
    // Done before the gesture is finished, so no tick can add a drag to it afterwards.
    stopAutoScroll();
    autoScrollDelta_ = 0;
    lastSelectionDragPoint_.reset();
    const Position at = mouseGridPosition(event->position());
    const bool command = commandActive_ || (mods & Qt::ControlModifier);
    // Brings the highlight up to the release position, since linkForClick below compares against
    // it.
    updateHoverLink(at, command);
    if (leftMouseRoute_) {
        switch (*leftMouseRoute_) {
            case LeftMouseRoute::local:
                host_->finishSelectionGesture(currentSelectionGesture_, {});
                break;
            case LeftMouseRoute::application: {
                const MouseMode mode = withTerminalState([&] { return terminal_->modes.mouseMode; });
                // The program was sent the press, so it gets the release whenever its current mode
                // reports releases.
                if (reportsRelease(mode)) reportMouse(PointerButton::left, true, false, event->position(), mods);
                break;
            }
            case LeftMouseRoute::link:
                if (!didSelectionDrag_ && pressedLink_) {
                    // Opens only if the pointer did not move and the same link, by text and
                    // parameters, is still there; output may have replaced it since the press.
                    if (auto link = linkForClick(at, mods & Qt::ControlModifier); link && *link == *pressedLink_) {
                        // A delegate decides what opening means. Only without one does the view
                        // open the link itself.
                        if (terminalDelegate)
                            terminalDelegate->requestOpenLink(*this, link->first, link->second);
                        else
                            openLink(link->first);
                    }
                }
                break;
        }
    }
    // Without a route, later moves count as hovering again.
    leftMouseRoute_.reset();
    pressedLink_.reset();
    didSelectionDrag_ = false;
}

void TerminalView::wheelEvent(QWheelEvent* event) {
    if (!cellDimension_ || cellDimension_->height() <= 0) return;
    const bool precise = !event->pixelDelta().isNull();
    // The two sources differ in unit: pixelDelta is in pixels, while angleDelta is turned into
    // lines. 120 gives 3 lines and 60 gives 1.5, so wheel_ is told which kind it gets and returns
    // whole lines.
    const double delta = precise ? event->pixelDelta().y() : event->angleDelta().y() / 120.0 * linesPerWheelNotch;
    const int lines = wheel_.lines(delta, precise, cellDimension_->height());
    // A small movement may not make a whole line, and then nothing is sent or scrolled.
    if (lines == 0) return;
    const int n = std::abs(lines);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const auto [mode, shiftCapture, alternate] = withTerminalState([&] {
        return std::tuple(terminal_->modes.mouseMode, terminal_->modes.mouseShiftCapture,
                          terminal_->isCurrentBufferAlternate());
    });
    // The program comes first if it takes presses. The whole movement goes out as one call with n
    // as its count.
    if (reportsPress(mode, allowMouseReporting, shift, shiftCapture)) {
        reportMouse(lines > 0 ? PointerButton::wheelUp : PointerButton::wheelDown, false, false, event->position(),
                    event->modifiers(), n);
        return;
    }
    // The alternate screen has no scrollback: the program gets cursor keys.
    if (alternate) {
        // One cursor key per line, so a notch of 3 lines sends three. Each call asks for the
        // cursor key mode itself.
        for (int i = 0; i < n; ++i) lines > 0 ? sendKeyUp() : sendKeyDown();
        return;
    }
    if (lines > 0)
        scrollUp(n);
    else
        scrollDown(n);
}

// --- Links

std::optional<std::pair<std::string, std::map<std::string, std::string>>> TerminalView::urlAndParamsFrom(
    std::string_view payload) {
    // Splits at each semicolon and keeps empty fields, because position matters here: ";u" has
    // empty parameters and the target "u".
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const auto semi = payload.find(';', start);
        fields.push_back(
            payload.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
        // The last field is stored before this test, so a payload without a semicolon still gives
        // one field and is turned down below.
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    if (fields.size() < 2) return std::nullopt;
    // The parameters come first in the payload but second in the result.
    return std::make_pair(std::string(fields[1]), linkParams(fields[0]));
}

}  // namespace ansiloom::view
