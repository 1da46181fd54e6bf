// TerminalViewCore: the byte runner and the terminal callbacks answered on
// the host's executor, and the journaled callbacks it forwards to the view on
// the main thread.

#include <mutex>

#include "Ansiloom/View/TerminalView.h"
#include "Ansiloom/View/TerminalViewInternal.h"

namespace ansiloom::view {

namespace {

using detail::synchronizedOutputActive;

}  // namespace

// --- Core: executor side

void TerminalViewCore::setClipboardSnapshot(std::optional<std::vector<std::uint8_t>> contents) {
    std::lock_guard lock(clipboardLock_);
    clipboardSnapshot_ = std::move(contents);
}

std::optional<std::vector<std::uint8_t>> TerminalViewCore::clipboardRead(Terminal&) {
    // The clipboard belongs to the main thread; programs see the copy the
    // view keeps of it, and only when reading is allowed.
    if (!allowClipboardRead.load()) return std::nullopt;
    std::lock_guard lock(clipboardLock_);
    return clipboardSnapshot_;
}

std::optional<PixelSize> TerminalViewCore::cellSizeInPixels(Terminal&) {
    auto h = host.lock();
    if (!h) return std::nullopt;
    return h->uiCache().cellSizePx();
}

std::optional<std::vector<std::uint8_t>> TerminalViewCore::windowCommand(Terminal& source,
                                                                          const WindowManipulationCommand& command) {
    auto h = host.lock();
    if (!h) return std::nullopt;
    return windowReport(command, h->uiCache(), source.cols(), source.rows(), source.cc.send8bit);
}

void TerminalViewCore::dropSelectionForBufferSwitch(Terminal&) {
    if (selection) selection->setActive(false);
}

void TerminalViewCore::feedBytesNow(std::span<const std::uint8_t> slice) {
    auto h = host.lock();
    if (!h || !h->terminalRef) return;
    Terminal& terminal = *h->terminalRef;
    ++hostManagedFeedDepth;
    std::weak_ptr<TerminalViewCore> weak = weak_from_this();
    auto parse = [&] {
        feedStartLinesTop = terminal.buffer().linesTop;
        feedStartOnAltBuffer = terminal.isCurrentBufferAlternate();
        terminal.scrollNotificationBatching = true;
        terminal.parse(slice);
        if (terminal.feedDidFinish) terminal.feedDidFinish();
        return feedCoreEnd(terminal);
    };
    if (h->isOffMain()) {
        mainQueue->post([weak] {
            if (auto core = weak.lock(); core && core->view) core->view->search_.invalidate();
        });
        const FeedResult result = h->stateLock().executorEntry(parse);
        h->sliceEpilogue(terminal);
        mainQueue->post([weak, result] {
            if (auto core = weak.lock(); core && core->view)
                core->view->presentationStep(result.synchronizedOutput);
        });
    } else {
        if (view) view->search_.invalidate();
        const FeedResult result = parse();
        h->sliceEpilogue(terminal);
        if (view) view->presentationStep(result.synchronizedOutput);
    }
    --hostManagedFeedDepth;
}

TerminalViewCore::FeedResult TerminalViewCore::feedCoreEnd(Terminal& terminal) {
    if (selection && selection->active() && terminal.isCurrentBufferAlternate() == feedStartOnAltBuffer) {
        const std::int64_t d = terminal.buffer().linesTop - feedStartLinesTop;
        if (d > 0)
            selection->scrollbackTrimmed(static_cast<int>(d));
        else if (d < 0)
            selection->selectNone();
    }
    const bool pending = terminal.scrollNotificationPending;
    terminal.scrollNotificationBatching = false;
    terminal.scrollNotificationPending = false;
    if (pending) {
        if (auto h = host.lock(); h && h->relay) h->relay->scrolled(terminal, terminal.buffer().yDisp());
    }
    return {synchronizedOutputActive(terminal)};
}

// --- Core: main-thread callbacks, forwarded while the view lives

void TerminalViewCore::showCursor(Terminal&) {
    if (view) view->showCursor();
}
void TerminalViewCore::hideCursor(Terminal&) {
    if (view) view->hideCursor();
}
void TerminalViewCore::setTerminalTitle(Terminal&, const std::string& title) {
    if (view) view->terminalSetTitle(title);
}
void TerminalViewCore::applySizeChanged(Terminal&, int cols, int rows, std::uint64_t generation) {
    if (view) view->applySizeChanged(cols, rows, generation);
}
void TerminalViewCore::send(Terminal&, std::span<const std::uint8_t> data) {
    if (view) view->terminalSend(data);
}
void TerminalViewCore::scrolled(Terminal&, int yDisp) {
    if (view) view->terminalScrolled(yDisp);
}
void TerminalViewCore::synchronizedOutputChanged(Terminal&, bool active) {
    if (view) view->synchronizedOutputChanged(active);
}
void TerminalViewCore::bell(Terminal&) {
    if (view) view->terminalBell();
}
void TerminalViewCore::selectionChanged(Terminal&) {
    if (view) view->selectionChanged();
}
void TerminalViewCore::cursorStyleChanged(Terminal&, CursorStyle newStyle) {
    if (view) view->cursorStyleChanged(newStyle);
}
void TerminalViewCore::applyDirectory(Terminal&, const std::optional<std::string>& directory) {
    if (view) view->terminalDirectoryChanged(directory);
}
void TerminalViewCore::colorChanged(Terminal&, std::optional<int> idx) {
    if (view) view->colorChanged(idx);
}
void TerminalViewCore::setForegroundColor(Terminal&, const Color& color) {
    if (view) view->setForegroundColorFromTerminal(color);
}
void TerminalViewCore::setBackgroundColor(Terminal&, const Color& color) {
    if (view) view->setBackgroundColorFromTerminal(color);
}
void TerminalViewCore::setCursorColor(Terminal&, const std::optional<Color>& color) {
    if (view) view->setCursorColorFromTerminal(color);
}
void TerminalViewCore::iTermContent(Terminal&, std::span<const std::uint8_t> content) {
    if (view && view->terminalDelegate) view->terminalDelegate->iTermContent(*view, content);
}
void TerminalViewCore::clipboardCopy(Terminal&, std::span<const std::uint8_t> content) {
    if (view) view->terminalClipboardCopy(content);
}

}  // namespace ansiloom::view
