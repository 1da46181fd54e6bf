// The window's tabs as split trees: divider positions evened out or
// refreshed over a whole tree, and the tabs' layouts for the saved windows.
#include <vector>

#include "Tarnwick/Core/Windows/SavedWindowsStore.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

int TerminalWindowController::paneWeight(QWidget* view, bool vertical) {
    auto* split = qobject_cast<PaneSplitView*>(view);
    if (!split || split->isVertical() != vertical) return 1;
    int sum = 0;
    for (int i = 0; i < split->count(); ++i) sum += paneWeight(split->widget(i), vertical);
    return sum;
}

void TerminalWindowController::equalizeSplitsRecursively(QWidget* view) {
    auto* split = qobject_cast<PaneSplitView*>(view);
    if (!split) return;
    const int n = split->count();
    if (n > 1) {
        const double t = split->handleWidth();
        std::vector<int> weights;
        int total = 0;
        for (int k = 0; k < n; ++k) {
            weights.push_back(paneWeight(split->widget(k), split->isVertical()));
            total += weights.back();
        }
        const double divisor = total <= 1 ? 1 : total;
        const double available = split->extent() - t * (n - 1);
        std::vector<double> positions;
        double running = 0;
        for (int i = 0; i + 1 < n; ++i) {
            running += weights[static_cast<std::size_t>(i)];
            positions.push_back(t * i + available * running / divisor);
        }
        split->setDividerPositions(positions);
    }
    for (int k = 0; k < split->count(); ++k) equalizeSplitsRecursively(split->widget(k));
}

void TerminalWindowController::adjustSplitsRecursively(QWidget* view) {
    if (!view) return;
    if (auto* split = qobject_cast<PaneSplitView*>(view)) {
        split->refresh();
        for (int k = 0; k < split->count(); ++k) adjustSplitsRecursively(split->widget(k));
    }
}

std::vector<TerminalWindowController::SavedTab> TerminalWindowController::savedTabs() const {
    std::optional<std::string> frame;
    if (window_) frame = SavedWindowsStore::rectString(window_->geometry());
    std::vector<SavedTab> out;
    const Session* shown = activeSession();
    for (const auto& s : sessions_) {
        if (s->panes.empty()) continue;
        SavedTab t;
        if (s.get() == shown) t.selected = true;
        t.name = s->customName;
        if (const Pane* focused = s->focusedPane()) t.cwd = focused->cwd();
        t.layout = s->savedLayout();
        if (s->group) {
            t.group = s->group->id;
            t.groupName = s->group->name;
            t.groupCollapsed = s->group->collapsed;
        }
        t.windowFrame = frame;
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace tarnwick
