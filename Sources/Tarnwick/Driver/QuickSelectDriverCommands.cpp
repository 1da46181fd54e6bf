// The test driver's quick select and resize commands: "quickselect" toggles
// quick select in a pane and reports its hits; "viewOverlays" reads, without
// changing anything, quick select's state and tags, the grid, whether a drag
// holds it, what the size display shows, the candidate-window counters and
// where the view lies on the screen.
#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Terminal/Features/Ime/ImeCandidateFollower.h"
#include "Tarnwick/UI/Terminal/Features/QuickSelect/QuickSelectFeature.h"
#include "Tarnwick/UI/Terminal/Features/QuickSelect/QuickSelectOverlay.h"
#include "Tarnwick/UI/Terminal/Features/Resize/ResizeFeature.h"
#include "Tarnwick/UI/Terminal/Features/Resize/SizeDisplay.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// Each call flips the state, so two calls in a row end where they began. A caller that needs quick
// select on should read "quickSelect" from "viewOverlays" first.
json toggleQuickSelect(const json& request) {
    TerminalWindowController::Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    SuggestingTerminalView* view = TerminalPaneBody::viewOf(*pane);
    view->toggleQuickSelect();
    QuickSelectFeature& quickSelect = view->feature<QuickSelectFeature>();
    // Both values are read after the toggle, so "active" is the new state and "hits" belongs to
    // it.
    return {{"active", quickSelect.active()}, {"hits", quickSelect.hitsForTest()}};
}

json viewOverlays(const json& request) {
    TerminalWindowController::Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    SuggestingTerminalView* view = TerminalPaneBody::viewOf(*pane);
    // Columns and rows come back as one pair from a single withTerminalState call, so the reply
    // doesn't combine the width from one visit to the terminal with the height from another.
    const auto [cols, rows] =
        view->withTerminalState([&] { return std::pair(view->getTerminal().cols(), view->getTerminal().rows()); });
    const SizeDisplay* hud = view->feature<ResizeFeature>().sizeDisplay();
    // The size display may not exist, or may exist but be hidden. Both make shown false, and the
    // reply then carries null for "sizeDisplay" instead of text left in a hidden widget.
    const bool shown = hud && hud->isVisible();
    // The view's own top left corner is mapped to screen coordinates, so "view" is x, y, width,
    // height: a view of 800 by 600 placed at 100, 50 gives [100, 50, 800, 600].
    const QPoint origin = view->mapToGlobal(QPoint(0, 0));
    // The overlay can be null, which is why "tags" tests it first. "hits" comes from the feature
    // and "tags" from the widget, so hits can be reported while "tags" is 0 because the overlay is
    // hidden.
    const QuickSelectOverlay* overlay = view->feature<QuickSelectFeature>().overlay();
    // Nothing here resets the counters. To learn what one step added, compare the replies from
    // before and after it.
    const auto& counters = view->feature<ImeCandidateFollower>().counters();
    return {{"quickSelect", view->feature<QuickSelectFeature>().active()},
            {"hits", view->feature<QuickSelectFeature>().hitsForTest()},
            {"tags", overlay && overlay->isVisible() ? overlay->tags().size() : 0},
            {"view", {origin.x(), origin.y(), view->width(), view->height()}},
            {"cols", cols},
            {"rows", rows},
            {"holding", view->feature<ResizeFeature>().coalescer().holding()},
            {"gridHeld", view->isGridSizeHeld()},
            {"sizeDisplay", shown ? json(hud->text().toStdString()) : json(nullptr)},
            {"ime",
             {{"requested", counters.requested},
              {"coalesced", counters.coalesced},
              {"suppressed", counters.suppressed},
              {"sent", counters.sent}}}};
}

}  // namespace

void registerQuickSelectCommands(TestDriver& driver) {
    driver.registerCommand("quickselect", toggleQuickSelect);
    driver.registerCommand("viewOverlays", viewOverlays);
}

}  // namespace tarnwick
