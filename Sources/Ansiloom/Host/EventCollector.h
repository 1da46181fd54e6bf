#pragma once
// The journal of a hosted terminal's notifications: events of deferred
// families wait here until the end of the slice, when the host hands them to
// the main thread in one batch. Also counts events per family for diagnostics.
//
// Any thread; the lock is taken inside the host lock and only briefly.

#include <array>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Ansiloom/Terminal/TerminalEvent.h"

namespace ansiloom {

class EventCollector {
public:
    // The diagnostic log keeps at most this many recent events.
    static constexpr std::size_t shadowLogLimit = 512;

    void addDeferredFamily(EventFamily family);
    bool isDeferred(EventFamily family) const;

    // Counts the event (and keeps it in the shadow log when retained).
    void recordShadow(const TerminalEvent& event, EventFamily family);
    // Counts the event and appends it to the delivery journal.
    void journal(TerminalEvent event, EventFamily family);
    bool journalEmpty() const;
    // The whole journal. The one left behind keeps its capacity: it is
    // `spare`, emptied, when that came back from an earlier delivery, so the
    // storage goes round between the threads instead of being allocated on
    // this one and freed on the main thread each slice.
    std::vector<TerminalEvent> takeJournal(std::vector<TerminalEvent> spare = {});

    // Family name -> count, only families seen at least once.
    std::map<std::string, int> shadowCount() const;
    void setRetainShadowEvents(bool retain);
    std::vector<TerminalEvent> shadowLog() const;

private:
    void recordShadowLocked(const TerminalEvent& event, EventFamily family);

    mutable std::mutex mutex_;
    std::vector<TerminalEvent> shadowLog_;
    bool retainShadowEvents_ = false;
    std::vector<TerminalEvent> deliveryJournal_;
    std::array<int, eventFamilyCount> counts_{};
    std::set<EventFamily> eventFamilies_;
};

}  // namespace ansiloom
