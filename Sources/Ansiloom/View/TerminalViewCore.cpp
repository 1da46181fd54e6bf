// TerminalViewCore: the byte runner and the terminal callbacks answered on
// the host's executor, and the journaled events it forwards to the view on
// the main thread.

#include <QCoreApplication>
#include <QEvent>

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

#include "Ansiloom/Host/EchoTrace.h"
#include "Ansiloom/View/InlineImages.h"
#include "Ansiloom/View/TerminalView.h"
#include "Ansiloom/View/TerminalViewInternal.h"

namespace ansiloom::view {

namespace {

// Slices parsed but not yet presented on the main thread. Each off-main host
// parses on a thread of its own, so the executor thread keeps its view's
// record; a thread that feeds another view starts a fresh one.
struct PendingPresentation {
    std::weak_ptr<TerminalViewCore> core;
    std::atomic<bool> queued{false};
    std::atomic<bool> synchronizedOutput{false};
};

std::shared_ptr<PendingPresentation> pendingPresentation(const std::weak_ptr<TerminalViewCore>& core) {
    thread_local std::shared_ptr<PendingPresentation> pending;
    if (!pending || pending->core.owner_before(core) || core.owner_before(pending->core)) {
        pending = std::make_shared<PendingPresentation>();
        pending->core = core;
    }
    return pending;
}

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

std::shared_ptr<const PreparedPicture> TerminalViewCore::preparePicture(const PictureRequest& picture) {
    // The metrics change only by an ordered resize, which waits for the
    // bytes being parsed: they are the ones the picture is placed with.
    auto h = host.lock();
    return h ? view::preparePicture(h->uiCache(), picture) : nullptr;
}

std::optional<std::vector<std::uint8_t>> TerminalViewCore::windowCommand(Terminal& source,
                                                                          const WindowManipulationCommand& command) {
    if (const std::optional<std::string> line = windowRequestLine(command)) {
        // One write for the whole line: parsers of other panes may write theirs at once.
        const std::string out = *line + "\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
        return std::nullopt;
    }
    auto h = host.lock();
    if (!h) return std::nullopt;
    return windowReport(command, h->uiCache(), source.cols(), source.rows(), source.cc.send8bit);
}

void TerminalViewCore::dropSelectionForBufferSwitch(Terminal&) {
    if (selection) selection->setActive(false);
}

std::size_t TerminalViewCore::feedBytesNow(std::span<const std::uint8_t> slice) {
    auto h = host.lock();
    if (!h || !h->terminalRef) return slice.size();
    Terminal& terminal = *h->terminalRef;
    std::size_t taken = 0;
    ++hostManagedFeedDepth;
    EchoTrace::mark(EchoStage::parseStart);
    std::weak_ptr<TerminalViewCore> weak = weak_from_this();
    auto parse = [&] {
        feedStartLinesTop = terminal.buffer().linesTop;
        feedStartOnAltBuffer = terminal.isCurrentBufferAlternate();
        terminal.scrollNotificationBatching = true;
        taken = terminal.parseOrDefer(slice);
        if (terminal.feedDidFinish) terminal.feedDidFinish();
        return feedCoreEnd(terminal);
    };
    if (h->isOffMain() && mainQueue->isMainThread()) {
        // An echo parsed on the window thread in the idle parser's place is
        // shown at once.
        const FeedResult result = h->stateLock().executorEntry(parse);
        h->sliceEpilogue(terminal);
        EchoTrace::mark(EchoStage::model);
        if (view) {
            view->search_.invalidate();
            view->presentationStep(result.synchronizedOutput);
            // Painted now: the paint request waits at low priority behind the
            // output's hooks and events, which are queued ahead of it.
            if (QWidget* window = view ? view->window() : nullptr)
                QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
        }
    } else if (h->isOffMain()) {
        const FeedResult result = h->stateLock().executorEntry(parse);
        h->sliceEpilogue(terminal);
        EchoTrace::mark(EchoStage::model);
        // One main-queue visit presents every slice parsed before it runs:
        // sixteen printing panes posting two per 16 KiB slice flooded the
        // window thread's event pass (and the lock guarding Qt's event list).
        const auto pending = pendingPresentation(weak);
        pending->synchronizedOutput.store(result.synchronizedOutput);
        if (!pending->queued.exchange(true))
            mainQueue->post([weak, pending] {
                // Cleared before the state is read: a slice finishing meanwhile posts again.
                pending->queued.store(false);
                if (auto core = weak.lock(); core && core->view) {
                    core->view->search_.invalidate();
                    core->view->presentationStep(pending->synchronizedOutput.load());
                }
            });
    } else {
        if (view) view->search_.invalidate();
        const FeedResult result = parse();
        h->sliceEpilogue(terminal);
        EchoTrace::mark(EchoStage::model);
        if (view) view->presentationStep(result.synchronizedOutput);
    }
    --hostManagedFeedDepth;
    return taken;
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
        const Buffer& b = terminal.buffer();
        if (auto h = host.lock(); h && h->relay)
            h->relay->handle(terminal, events::Scrolled{b.yDisp(), b.yDisp() < b.yBase()});
    }
    const bool synchronized = synchronizedOutputActive(terminal);
    lastSliceSynchronized.store(synchronized);
    return {synchronized};
}

// --- Core: main-thread events, forwarded while the view lives

namespace {

// The state an event sets, when a later event of the same slot sets it
// again: of those in one delivery only the last shows. Each costs a widget
// change or a read under the host lock; a program hiding and showing its
// cursor, or switching columns, 100,000 times held the window for seconds.
std::optional<int> supersedableStateSlot(const TerminalEvent& event) {
    return std::visit(Overloaded{
                          [](const events::CursorVisibilityChanged&) -> std::optional<int> { return 0; },
                          [](const events::CursorStyleChanged&) -> std::optional<int> { return 1; },
                          [](const events::MouseModeChanged&) -> std::optional<int> { return 2; },
                          [](const events::BufferActivated&) -> std::optional<int> { return 3; },
                          [](const events::ScreenReverseChanged&) -> std::optional<int> { return 4; },
                          [](const events::SizeChanged& e) -> std::optional<int> { return e.byProgram ? 5 : 6; },
                          [](const auto&) -> std::optional<int> { return std::nullopt; },
                      },
                      event);
}

void dropSupersededStateEvents(std::vector<TerminalEvent>& events) {
    constexpr int slots = 7;
    if (events.size() < 2) return;
    std::array<bool, slots> later{};
    std::vector<bool> drop(events.size(), false);
    bool any = false;
    for (std::size_t i = events.size(); i-- > 0;) {
        const auto slot = supersedableStateSlot(events[i]);
        if (!slot) continue;
        if (later[static_cast<std::size_t>(*slot)]) {
            drop[i] = true;
            any = true;
        }
        later[static_cast<std::size_t>(*slot)] = true;
    }
    if (!any) return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (!drop[i]) events[kept++] = std::move(events[i]);
    events.erase(events.begin() + static_cast<std::ptrdiff_t>(kept), events.end());
}

}  // namespace

void TerminalViewCore::handleDelivery(Terminal& source, std::vector<TerminalEvent>& events) {
    dropSupersededStateEvents(events);
    QPointer<TerminalView> v = view;
    if (v) v->beginEventDelivery();
    for (auto& event : events) handle(source, std::move(event));
    if (v) v->endEventDelivery();
}

void TerminalViewCore::handle(Terminal& source, TerminalEvent&& event) {
    // Pictures arrive inside the parse (executor, host lock held): placed
    // here from the host's cached metrics, never through the widget.
    if (eventFamily(event) == EventFamily::image) {
        auto h = host.lock();
        if (!h) return;
        const UICacheSnapshot cache = h->uiCache();
        if (const auto* bitmap = std::get_if<events::ImageBitmap>(&event)) {
            if (!bitmap->prepared ||
                !insertPreparedPicture(source, *bitmap->prepared, KittyPlacementImage::Kind::sixel))
                createImageFromBitmap(source, cache, bitmap->rgba, bitmap->width, bitmap->height);
        } else if (const auto* inlineImage = std::get_if<events::InlineImage>(&event)) {
            if (!inlineImage->prepared ||
                !insertPreparedPicture(source, *inlineImage->prepared, KittyPlacementImage::Kind::inline_))
                createImage(source, cache, inlineImage->data, inlineImage->width, inlineImage->height,
                            inlineImage->preserveAspectRatio);
        }
        return;
    }
    if (!view) return;
    TerminalView& v = *view;
    std::visit(Overloaded{
                   [&](const events::CursorVisibilityChanged& e) { e.hidden ? v.hideCursor() : v.showCursor(); },
                   [&](const events::TitleChanged& e) { v.terminalSetTitle(e.title); },
                   [&](const events::SizeChanged& e) {
                       if (e.byProgram)
                           v.followProgramSizeChange(e.cols, e.rows, e.generation);
                       else
                           v.applySizeChanged(e.cols, e.rows, e.generation);
                   },
                   [&](const events::Send& e) { v.terminalSend(e.data); },
                   [&](const events::Scrolled& e) { v.terminalScrolled(e.yDisp, e.scrolledBack); },
                   [&](const events::SyncOutputChanged& e) { v.synchronizedOutputChanged(e.active); },
                   [&](const events::Bell&) { v.terminalBell(); },
                   [&](const events::SelectionChanged&) { v.selectionChanged(); },
                   [&](const events::CursorStyleChanged& e) { v.cursorStyleChanged(e.style); },
                   [&](const events::DirectoryChanged& e) { v.terminalDirectoryChanged(e.directory); },
                   [&](const events::PaletteChanged& e) { v.colorChanged(e.index); },
                   [&](const events::ScreenReverseChanged& e) { v.setScreenReversed(e.reversed); },
                   [&](const events::ReportColorsChanged& e) {
                       if (e.fg) v.setForegroundColorFromTerminal(*e.fg);
                       if (e.bg) v.setBackgroundColorFromTerminal(*e.bg);
                       if (e.cursor) v.setCursorColorFromTerminal(*e.cursor);
                   },
                   [&](const events::ITermContent& e) {
                       if (v.terminalDelegate) v.terminalDelegate->iTermContent(v, e.content);
                   },
                   [&](const events::ClipboardCopy& e) { v.terminalClipboardCopy(e.content); },
                   [&](const events::Progress& e) { v.handleProgressReport(e.report); },
                   [&](const events::Prompt& e) { v.terminalPromptMarker(e.event); },
                   [&](const events::Notify& e) { v.terminalNotify(e.title, e.body); },
                   [&](const events::BufferActivated&) { v.refreshScroller(); },
                   [](const auto&) {},
               },
               event);
}

}  // namespace ansiloom::view
