#include "Tarnwick/UI/Panes/PaneGitWatch.h"

#include <QObject>

#include "Tarnwick/Core/Watch/GitBranchWatcher.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Terminal/ViewInjectTarget.h"

namespace tarnwick::panes {

namespace {

// The pane as the watcher sees it; a child of the pane, so it lives as
// long as the pane's own object.
class WatchedPane : public QObject, public GitBranchPane {
public:
    explicit WatchedPane(Pane& pane) : QObject(&pane), pane_(pane) {}
    void refreshBranch() override { pane_.refreshBranch(); }
    bool keeperReplayActive() const override {
        const InjectTarget* target = injectTargetOf(TerminalPaneBody::viewOf(pane_));
        return target && target->keeperReplayActive();
    }

private:
    Pane& pane_;
};

}  // namespace

void noteRepositoryRoot(Pane& pane, const std::optional<std::string>& root) {
    auto self = pane.weak_from_this().lock();
    if (!self) return;
    // No meta-object of its own, so found by type rather than findChild.
    WatchedPane* watched = nullptr;
    for (QObject* child : pane.children())
        if ((watched = dynamic_cast<WatchedPane*>(child))) break;
    if (!watched) watched = new WatchedPane(pane);
    // Shares the pane's life: the watcher's weak reference ends with it.
    GitBranchWatcher::shared().note(std::shared_ptr<GitBranchPane>(std::move(self), watched), root);
}

}  // namespace tarnwick::panes
