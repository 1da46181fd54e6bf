/*
 * Turns terminal callbacks into event values and either stores them in a journal or hands them to
 * the real delegate at once. Each notification method packs what it needs into an event and calls
 * record, which makes that choice; apply then translates an event back into a delegate call. State
 * that may change before delivery, such as size, directory or prompt position, is captured when
 * the event is made. Calls that return an answer or hand over image data skip the events and go
 * straight to the target. The target is held weakly, so it is locked anew for each use.
 */
#include "Ansiloom/TerminalDelegateRelay.h"

#include "Ansiloom/Terminal.h"
#include "Ansiloom/TerminalHost.h"

namespace ansiloom {

namespace {
// Merges several lambdas into one callable, so that std::visit picks the one whose parameter type
// matches the event. A new event type without a lambda of its own is then a compile error in apply
// instead of an event that is silently dropped.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets the template arguments be deduced from the lambdas, whose types cannot be written out.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The span only borrows the caller's bytes, and a journaled event can outlive them.
// Terminal::sendResponse, for example, passes a local vector that is gone once it returns.
std::vector<std::uint8_t> copyOf(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// Read on the parsing side when the event is made, so the main thread gets
// the value as it was then, not whatever the terminal holds later.
std::optional<std::string> currentDirectory(const Terminal& t) { return t.hostCurrentDirectory; }
// Returns by value for the same reason as currentDirectory: the event must own its copy.
std::optional<std::string> currentDocument(const Terminal& t) { return t.hostCurrentDocument; }
}  // namespace

// The relay shares ownership of the collector but not of the target. The host reference is not set
// here; while it is empty, record journals only the deferred families and flushes nothing.
TerminalDelegateRelay::TerminalDelegateRelay(std::weak_ptr<TerminalDelegate> target,
                                             std::shared_ptr<EventCollector> collector)
    : target_(std::move(target)), collector_(std::move(collector)) {}

// Decides between journaling and immediate delivery. An event is journaled when its family is
// deferred, or when it is a reply made off the main thread while the host runs off main.
// replyFamily is passed as true by send and the three report colour setters, which therefore may
// be journaled even if their family is not deferred.
void TerminalDelegateRelay::record(Terminal& source, TerminalEvent event, EventFamily family, bool replyFamily) {
    auto host = hostRef_.lock();
    const bool journaled = collector_->isDeferred(family) ||
                           (replyFamily && host && host->isOffMain() && !host->mainQueue()->isMainThread());
    if (journaled) {
        // Nothing is applied on this path and recordShadow is not called; the event is moved into
        // the journal, so it must not be used after this.
        collector_->journal(std::move(event), family);
        return;
    }
    // Earlier journaled events go first.
    if (host && !collector_->journalEmpty()) host->flushDelivery(source);
    // Comes before the target is locked, so the shadow is updated even when the target has gone
    // away. The event is still needed by apply, hence no move.
    collector_->recordShadow(event, family);
    if (auto target = target_.lock()) apply(event, *target, source);
}

// Delivers one event to the target. A HostedTerminalDelegate has richer entry points that accept
// the recorded values. Any other delegate gets the plain callback, often with nothing but source,
// and what it reads from there is the state at delivery time. The caller must keep the target
// alive during the call, as record does with its locked pointer.
void TerminalDelegateRelay::apply(const TerminalEvent& event, TerminalDelegate& target, Terminal& source) {
    auto* view = dynamic_cast<HostedTerminalDelegate*>(&target);
    std::visit(Overloaded{
                   [&](const events::Notify& e) { target.notify(source, e.title, e.body); },
                   [&](const events::ClipboardCopy& e) { target.clipboardCopy(source, e.content); },
                   [&](const events::Progress& e) { target.progressReport(source, e.report); },
                   [&](const events::ITermContent& e) { target.iTermContent(source, e.content); },
                   [&](const events::TitleChanged& e) { target.setTerminalTitle(source, e.title); },
                   [&](const events::IconTitleChanged& e) { target.setTerminalIconTitle(source, e.title); },
                   [&](const events::Prompt& e) {
                       // The hosted view gets the whole event with its position; a plain delegate
                       // gets the marker alone.
                       if (view)
                           view->promptEvent(source, e.event);
                       else
                           target.promptMarker(source, e.event.marker);
                   },
                   [&](const events::PaletteChanged& e) { target.colorChanged(source, e.index); },
                   [&](const events::ReportColorsChanged& e) {
                       // Each field is tested on its own, since a setter fills just one of the
                       // three. cursor is an optional inside an optional: the outer one says
                       // whether a cursor colour was reported, and the inner one is the value
                       // passed on, which may itself be empty.
                       if (e.fg) target.setForegroundColor(source, *e.fg);
                       if (e.bg) target.setBackgroundColor(source, *e.bg);
                       if (e.cursor) target.setCursorColor(source, *e.cursor);
                   },
                   [&](const events::DirectoryChanged& e) {
                       if (view)
                           view->applyDirectory(source, e.directory);
                       else
                           target.hostCurrentDirectoryUpdated(source);
                   },
                   [&](const events::DocumentChanged&) { target.hostCurrentDocumentUpdated(source); },
                   [&](const events::SizeChanged& e) {
                       // The generation travels with the size, so the view can tell which resize
                       // the numbers belong to.
                       if (view)
                           view->applySizeChanged(source, e.cols, e.rows, e.generation);
                       else
                           target.sizeChanged(source);
                   },
                   [&](const events::BufferActivated&) {
                       if (view)
                           view->applyBufferActivated(source);
                       else
                           target.bufferActivated(source);
                   },
                   [&](const events::MouseModeChanged& e) {
                       if (view)
                           view->applyMouseMode(source, e.mode);
                       else
                           target.mouseModeChanged(source);
                   },
                   [&](const events::CursorStyleChanged& e) { target.cursorStyleChanged(source, e.style); },
                   [&](const events::CursorVisibilityChanged& e) {
                       // One event type stands for two callbacks, and the flag says hidden rather
                       // than visible.
                       if (e.hidden)
                           target.hideCursor(source);
                       else
                           target.showCursor(source);
                   },
                   [&](const events::SyncOutputChanged& e) { target.synchronizedOutputChanged(source, e.active); },
                   [&](const events::Scrolled& e) { target.scrolled(source, e.yDisp); },
                   [&](const events::Send& e) { target.send(source, e.data); },
                   [&](const events::Bell&) { target.bell(source); },
                   [&](const events::SelectionChanged&) { target.selectionChanged(source); },
                   [&](const events::Linefeed&) { target.linefeed(source); },
               },
               event);
}

// --- Notifications

void TerminalDelegateRelay::showCursor(Terminal& source) {
    // The flag means hidden, so showing the cursor records false.
    record(source, events::CursorVisibilityChanged{false}, EventFamily::cursor);
}
void TerminalDelegateRelay::hideCursor(Terminal& source) {
    record(source, events::CursorVisibilityChanged{true}, EventFamily::cursor);
}
void TerminalDelegateRelay::setTerminalTitle(Terminal& source, const std::string& title) {
    record(source, events::TitleChanged{title}, EventFamily::title);
}
void TerminalDelegateRelay::setTerminalIconTitle(Terminal& source, const std::string& title) {
    record(source, events::IconTitleChanged{title}, EventFamily::title);
}
void TerminalDelegateRelay::sizeChanged(Terminal& source) {
    // The generation is loaded when the event is made, together with the columns and rows, not
    // when it is delivered. Without a host it is 0.
    auto host = hostRef_.lock();
    const std::uint64_t generation = host ? host->appliedResizeGeneration.load() : 0;
    record(source, events::SizeChanged{source.cols(), source.rows(), generation}, EventFamily::size);
}
void TerminalDelegateRelay::send(Terminal& source, std::span<const std::uint8_t> data) {
    // The trailing true marks this as a reply, which record journals when it is made off the main
    // thread under an off-main host.
    record(source, events::Send{copyOf(data)}, EventFamily::send, true);
}
void TerminalDelegateRelay::scrolled(Terminal& source, int yDisp) {
    record(source, events::Scrolled{yDisp}, EventFamily::scrolled);
}
void TerminalDelegateRelay::linefeed(Terminal& source) { record(source, events::Linefeed{}, EventFamily::linefeed); }
void TerminalDelegateRelay::bufferActivated(Terminal& source) {
    // Runs at once on the calling thread, before the event is recorded, so the selection is
    // dropped without waiting for delivery even when the buffer event itself is journaled.
    if (auto target = target_.lock())
        if (auto* view = dynamic_cast<HostedTerminalDelegate*>(target.get())) view->dropSelectionForBufferSwitch(source);
    record(source, events::BufferActivated{source.isCurrentBufferAlternate()}, EventFamily::buffer);
}
void TerminalDelegateRelay::synchronizedOutputChanged(Terminal& source, bool active) {
    record(source, events::SyncOutputChanged{active}, EventFamily::sync);
}
void TerminalDelegateRelay::bell(Terminal& source) { record(source, events::Bell{}, EventFamily::bell); }
void TerminalDelegateRelay::selectionChanged(Terminal& source) {
    record(source, events::SelectionChanged{}, EventFamily::selection);
}
void TerminalDelegateRelay::mouseModeChanged(Terminal& source) {
    // The mode is stored in the event, so a later change does not alter what a hosted view is
    // told.
    record(source, events::MouseModeChanged{source.mouseMode()}, EventFamily::mouse);
}
void TerminalDelegateRelay::cursorStyleChanged(Terminal& source, CursorStyle newStyle) {
    record(source, events::CursorStyleChanged{newStyle}, EventFamily::cursor);
}
void TerminalDelegateRelay::hostCurrentDirectoryUpdated(Terminal& source) {
    record(source, events::DirectoryChanged{currentDirectory(source)}, EventFamily::host);
}
void TerminalDelegateRelay::hostCurrentDocumentUpdated(Terminal& source) {
    record(source, events::DocumentChanged{currentDocument(source)}, EventFamily::host);
}
void TerminalDelegateRelay::colorChanged(Terminal& source, std::optional<int> idx) {
    record(source, events::PaletteChanged{idx}, EventFamily::color);
}
void TerminalDelegateRelay::setForegroundColor(Terminal& source, const Color& color) {
    // Fills only the foreground slot; the two empty ones make apply leave background and cursor
    // alone. The other two setters follow the same pattern.
    record(source, events::ReportColorsChanged{color, std::nullopt, std::nullopt}, EventFamily::reportColors, true);
}
void TerminalDelegateRelay::setBackgroundColor(Terminal& source, const Color& color) {
    record(source, events::ReportColorsChanged{std::nullopt, color, std::nullopt}, EventFamily::reportColors, true);
}
void TerminalDelegateRelay::setCursorColor(Terminal& source, const std::optional<Color>& color) {
    // The explicit wrapping keeps an empty colour apart from no report at all. A plain
    // std::nullopt in this slot would leave the outer optional empty, and apply would then never
    // call setCursorColor.
    record(source, events::ReportColorsChanged{std::nullopt, std::nullopt, std::optional<std::optional<Color>>(color)},
           EventFamily::reportColors, true);
}
void TerminalDelegateRelay::iTermContent(Terminal& source, std::span<const std::uint8_t> content) {
    record(source, events::ITermContent{copyOf(content)}, EventFamily::iterm);
}
void TerminalDelegateRelay::clipboardCopy(Terminal& source, std::span<const std::uint8_t> content) {
    record(source, events::ClipboardCopy{copyOf(content)}, EventFamily::clipboard);
}
void TerminalDelegateRelay::notify(Terminal& source, const std::string& title, const std::string& body) {
    record(source, events::Notify{title, body}, EventFamily::notify);
}
void TerminalDelegateRelay::progressReport(Terminal& source, const ProgressReport& report) {
    record(source, events::Progress{report}, EventFamily::progress);
}
void TerminalDelegateRelay::promptMarker(Terminal& source, const PromptMarker& marker) {
    const Buffer& buffer = source.buffer();
    // The position is taken now because output parsed before delivery may move the cursor or
    // switch buffers. globalRow adds the trimmed line count to the row within the buffer: 100
    // trimmed lines, a yBase of 40 and a y of 5 give 145, while cursorRow stays 5.
    PromptEvent event{
        .marker = marker,
        .globalRow = buffer.totalLinesTrimmed() + buffer.yBase() + buffer.y(),
        .cursorCol = buffer.x(),
        .cursorRow = buffer.y(),
        .cols = source.cols(),
        .alternate = source.isCurrentBufferAlternate(),
    };
    record(source, events::Prompt{event}, EventFamily::prompt);
}

// --- Pass-through calls, answered on the calling thread

std::optional<std::vector<std::uint8_t>> TerminalDelegateRelay::windowCommand(Terminal& source,
                                                                              const WindowManipulationCommand& command) {
    // The terminal needs the result right away, so this cannot be journaled. It does not go
    // through record, so it neither flushes nor waits for earlier events. A target that has gone
    // away yields no reply.
    auto target = target_.lock();
    return target ? target->windowCommand(source, command) : std::nullopt;
}
bool TerminalDelegateRelay::isProcessTrusted(Terminal& source) {
    auto target = target_.lock();
    return target ? target->isProcessTrusted(source) : true;
}
std::optional<PixelSize> TerminalDelegateRelay::cellSizeInPixels(Terminal& source) {
    auto target = target_.lock();
    return target ? target->cellSizeInPixels(source) : std::nullopt;
}
std::pair<Color, Color> TerminalDelegateRelay::getColors(Terminal& source) {
    auto target = target_.lock();
    // Without a target the standard default pair is returned, so the caller always has two colours
    // to work with.
    return target ? target->getColors(source) : std::pair{Color::defaultForeground, Color::defaultBackground};
}
std::optional<std::vector<std::uint8_t>> TerminalDelegateRelay::clipboardRead(Terminal& source) {
    auto target = target_.lock();
    return target ? target->clipboardRead(source) : std::nullopt;
}
void TerminalDelegateRelay::createImageFromBitmap(Terminal& source, std::vector<std::uint8_t>& bytes, int width,
                                                  int height) {
    // The caller's vector is passed by reference without a copy, so any change the delegate makes
    // to it is seen by the caller.
    if (auto target = target_.lock()) target->createImageFromBitmap(source, bytes, width, height);
}
void TerminalDelegateRelay::createImage(Terminal& source, std::span<const std::uint8_t> data,
                                        const ImageSizeRequest& width, const ImageSizeRequest& height,
                                        bool preserveAspectRatio) {
    if (auto target = target_.lock()) target->createImage(source, data, width, height, preserveAspectRatio);
}

}  // namespace ansiloom
