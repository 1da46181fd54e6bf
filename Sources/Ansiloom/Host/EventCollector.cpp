/*
 * Counts terminal events per family and queues those due for delivery, all under one mutex. A
 * journaled event is counted, copied into the diagnostic log if that is switched on, then queued;
 * a delivery takes the whole queue by swapping in an empty vector. Journaling does not consult the
 * set of deferred families, so that choice is the caller's.
 */
#include "Ansiloom/Host/EventCollector.h"

namespace ansiloom {

namespace {
// Indexed by the family's numeric value, so the order must follow the enum's.
constexpr std::string_view familyNames[eventFamilyCount] = {
    "cursor", "title", "size",      "send", "scrolled",  "linefeed", "buffer",   "sync",   "bell",         "selection",
    "mouse",  "host",  "color",     "iterm", "clipboard", "notify",   "progress", "prompt", "reportColors", "image",
};
}  // namespace

std::optional<EventFamily> eventFamilyFromRaw(int raw) {
    if (raw < 0 || raw >= eventFamilyCount) return std::nullopt;
    return static_cast<EventFamily>(raw);
}

std::string_view eventFamilyName(EventFamily family) { return familyNames[static_cast<int>(family)]; }

void EventCollector::addDeferredFamily(EventFamily family) {
    std::lock_guard lock(mutex_);
    eventFamilies_.insert(family);
}

bool EventCollector::isDeferred(EventFamily family) const {
    std::lock_guard lock(mutex_);
    return eventFamilies_.count(family) != 0;
}

// The caller holds `mutex_`, which is not recursive: journal() therefore calls this and not
// recordShadow().
void EventCollector::recordShadowLocked(const TerminalEvent& event, EventFamily family) {
    ++counts_[static_cast<std::size_t>(family)];
    if (!retainShadowEvents_) return;
    // Dropping the older half at once spares a shift per event: at 512 held, 256 go and the push
    // leaves 257.
    if (shadowLog_.size() >= shadowLogLimit)
        shadowLog_.erase(shadowLog_.begin(), shadowLog_.begin() + static_cast<std::ptrdiff_t>(shadowLog_.size() / 2));
    shadowLog_.push_back(event);
}

void EventCollector::recordShadow(const TerminalEvent& event, EventFamily family) {
    std::lock_guard lock(mutex_);
    recordShadowLocked(event, family);
}

void EventCollector::journal(TerminalEvent event, EventFamily family) {
    std::lock_guard lock(mutex_);
    recordShadowLocked(event, family);
    deliveryJournal_.push_back(std::move(event));
}

bool EventCollector::journalEmpty() const {
    std::lock_guard lock(mutex_);
    return deliveryJournal_.empty();
}

std::vector<TerminalEvent> EventCollector::takeJournal(std::vector<TerminalEvent> spare) {
    // Emptied before the lock is taken, so recording threads do not wait while old events are
    // destroyed.
    spare.clear();
    std::lock_guard lock(mutex_);
    // The next slice can then queue as many events as this one without reallocating.
    if (spare.capacity() < deliveryJournal_.capacity()) spare.reserve(deliveryJournal_.capacity());
    spare.swap(deliveryJournal_);
    return spare;
}

std::map<std::string, int> EventCollector::shadowCount() const {
    std::lock_guard lock(mutex_);
    std::map<std::string, int> result;
    for (int i = 0; i < eventFamilyCount; ++i)
        if (counts_[static_cast<std::size_t>(i)] > 0) result.emplace(familyNames[i], counts_[static_cast<std::size_t>(i)]);
    return result;
}

void EventCollector::setRetainShadowEvents(bool retain) {
    std::lock_guard lock(mutex_);
    retainShadowEvents_ = retain;
}

std::vector<TerminalEvent> EventCollector::shadowLog() const {
    std::lock_guard lock(mutex_);
    return shadowLog_;
}

}  // namespace ansiloom
