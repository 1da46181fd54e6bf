/*
 * Sorts each event onto one of three paths: images straight to the target, deferred families and
 * off-thread replies into the journal, the rest directly to the target. TerminalHost shares the
 * collector and empties that journal in flushDelivery. Target and host are held weakly and locked
 * for each call, so either may already be gone.
 */
#include "Ansiloom/Host/TerminalDelegateRelay.h"

#include "Ansiloom/Host/TerminalHost.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

// The collector must not be null, as handle uses it unchecked. Until setHost runs, size events
// carry generation 0 and replies are journaled only if their family is deferred.
TerminalDelegateRelay::TerminalDelegateRelay(std::weak_ptr<TerminalDelegate> target,
                                             std::shared_ptr<EventCollector> collector)
    : target_(std::move(target)), collector_(std::move(collector)) {}

void TerminalDelegateRelay::handle(Terminal& source, TerminalEvent&& event) {
    const EventFamily family = eventFamily(event);
    // Images are large and made to be taken over: straight to the target.
    if (family == EventFamily::image) {
        // This path skips the journal flush, so an image can overtake events still waiting there.
        if (auto target = target_.lock()) target->handle(source, std::move(event));
        return;
    }
    auto host = hostRef_.lock();
    // Stamped now because a journaled event may be delivered after further resizes have raised the
    // host's counter.
    if (auto* size = std::get_if<events::SizeChanged>(&event))
        size->generation = host ? host->appliedResizeGeneration.load() : 0;
    if (family == EventFamily::buffer)
        if (auto target = target_.lock())
            if (auto* view = dynamic_cast<HostedTerminalDelegate*>(target.get()))
                view->dropSelectionForBufferSwitch(source);

    // Replies from an off-main host's parser thread are journaled whatever
    // the deferred set says.
    const bool journaled = collector_->isDeferred(family) ||
                           (isReplyFamily(family) && host && host->isOffMain() && !host->mainQueue()->isMainThread());
    if (journaled) {
        collector_->journal(std::move(event), family);
        return;
    }
    // Earlier journaled events go first.
    if (host && !collector_->journalEmpty()) host->flushDelivery(source);
    // Recorded before the event is moved into the target, which may leave it empty.
    collector_->recordShadow(event, family);
    if (auto target = target_.lock()) target->handle(source, std::move(event));
}

// With the target gone the answer is false, so an absent delegate grants nothing.
bool TerminalDelegateRelay::isProcessTrusted(Terminal& source) {
    auto target = target_.lock();
    return target && target->isProcessTrusted(source);
}
std::optional<PixelSize> TerminalDelegateRelay::cellSizeInPixels(Terminal& source) {
    auto target = target_.lock();
    return target ? target->cellSizeInPixels(source) : std::nullopt;
}
std::shared_ptr<const PreparedPicture> TerminalDelegateRelay::preparePicture(const PictureRequest& picture) {
    auto target = target_.lock();
    return target ? target->preparePicture(picture) : nullptr;
}
std::pair<Color, Color> TerminalDelegateRelay::getColors(Terminal& source) {
    auto target = target_.lock();
    return target ? target->getColors(source) : std::pair{Color::defaultForeground, Color::defaultBackground};
}
std::optional<std::vector<std::uint8_t>> TerminalDelegateRelay::clipboardRead(Terminal& source) {
    auto target = target_.lock();
    return target ? target->clipboardRead(source) : std::nullopt;
}
std::optional<std::vector<std::uint8_t>> TerminalDelegateRelay::windowCommand(Terminal& source,
                                                                              const WindowManipulationCommand& command) {
    auto target = target_.lock();
    return target ? target->windowCommand(source, command) : std::nullopt;
}

}  // namespace ansiloom
