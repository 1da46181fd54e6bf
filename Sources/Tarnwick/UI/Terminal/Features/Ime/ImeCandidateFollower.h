#pragma once
// Keeps the input method's candidate window at the caret while text is
// composed: requests within one event-loop turn cost one update, and none is
// sent when the anchor would not move. Main thread.

#include <optional>

#include "Tarnwick/UI/Terminal/Feature/TerminalFeature.h"
#include "Tarnwick/UI/Terminal/Features/Ime/ImeCandidateAnchor.h"

namespace tarnwick {

class TerminalFeatureHost;

class ImeCandidateFollower : public TerminalFeature {
public:
    explicit ImeCandidateFollower(TerminalFeatureHost& host);

    // Asks for the candidate window to follow the caret; nothing unless composing.
    void invalidatePosition();
    // The view moved to another window: the next update is sent whatever it says.
    void forgetAnchor() { lastSent_.reset(); }
    const ImeInvalidateCounters& counters() const { return counters_; }

    // The caret may have moved: a new size, a scroll, changed rows.
    void onLaidOut() override { invalidatePosition(); }
    void onTerminalScrolled(bool) override { invalidatePosition(); }
    void onScrollSettled() override { invalidatePosition(); }
    void onRowsChanged() override { invalidatePosition(); }
    // A view in another window tells the input method afresh.
    void onParentChanged() override { forgetAnchor(); }

private:
    void flush();

    TerminalFeatureHost& host_;
    bool pending_ = false;
    std::optional<ImeAnchorKey> lastSent_;
    ImeInvalidateCounters counters_;
};

}  // namespace tarnwick
