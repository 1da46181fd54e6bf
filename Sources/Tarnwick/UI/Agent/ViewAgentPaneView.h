#pragma once
// A terminal view as the agent pane runtime sees it: held weakly, it
// answers "nothing there" once the view is gone. Main thread.

#include <QPointer>

#include "Tarnwick/Core/AgentCLI/AgentPaneView.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

class ViewAgentPaneView final : public AgentPaneView {
public:
    explicit ViewAgentPaneView(SuggestingTerminalView* view) : view_(view) {}
    bool isShellForeground() const override { return view_ && view_->isShellForeground(); }
    Date lastOutputAt() const override { return view_ ? view_->lastOutputAt() : Date{}; }
    int childDescriptor() const override { return view_ ? view_->connection().masterFD() : -1; }
    PtySnapshot probePty(int childfd) override;

private:
    QPointer<SuggestingTerminalView> view_;
};

}  // namespace tarnwick
