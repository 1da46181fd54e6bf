/*
 * Relays what a terminal view and a kept session's connection report to the pane passed at
 * construction. It adds no state, so the pane must still be alive whenever a callback arrives. The
 * view argument is dropped, so the pane gets the values but not their sender.
 */
#include "Tarnwick/UI/Panes/TerminalPaneEvents.h"

#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

using ansiloom::view::LocalProcessTerminalView;

void TerminalPaneEvents::sizeChanged(LocalProcessTerminalView&, int newCols, int newRows) {
    pane_.sizeChanged(newCols, newRows);
}

void TerminalPaneEvents::setTerminalTitle(LocalProcessTerminalView&, const std::string& title) {
    pane_.setTerminalTitle(title);
}

void TerminalPaneEvents::hostCurrentDirectoryUpdate(LocalProcessTerminalView&,
                                                    const std::optional<std::string>& directory) {
    pane_.hostCurrentDirectoryUpdate(directory);
}

void TerminalPaneEvents::processTerminated(LocalProcessTerminalView&, std::optional<std::int32_t> exitCode) {
    pane_.processTerminated(exitCode);
}

// The pane's answer goes back to the caller unchanged, so what true means is settled in the pane.
bool TerminalPaneEvents::keptSessionExited(std::optional<std::int32_t> exitStatus) {
    return pane_.keeperExited(exitStatus);
}

void TerminalPaneEvents::keptSessionResized(const keeperproto::Size& size) { pane_.keeperResized(size); }

// Read afresh on every call, so a change of the flag counts from the next question on.
bool TerminalPaneEvents::keptSessionHoldsGrid() const { return pane_.keptSession().restoreGridHold; }

bool TerminalPaneEvents::keptSessionGridRequested(std::uint64_t generation) {
    return pane_.keeperGridRequested(generation);
}

void TerminalPaneEvents::keptSessionReplayPassed(const std::shared_ptr<KeeperClient>& client) {
    pane_.onKeeperReplayEndPassed(client);
}

}  // namespace tarnwick
