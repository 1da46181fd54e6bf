/*
 * Joins a SuggestingTerminalView to an AIInvokeFlow through a host object that is the view's child
 * and the flow's parent, so both go when the view goes. The hooks find that host by its object
 * name: the insertion hook makes it when absent, while the Escape and layout hooks do nothing
 * without one.
 */
#include "Tarnwick/UI/Terminal/Features/AIInvoke/SuggestingTerminalViewAIInvoke.h"

#include "Tarnwick/Core/Suggest/NaturalLanguageBackends.h"
#include "Tarnwick/UI/Terminal/Features/AIInvoke/AIInvokeFlow.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

class ViewAIInvokeHost final : public QObject, public AIInvokeFlow::Host {
public:
    explicit ViewAIInvokeHost(SuggestingTerminalView& view) : QObject(&view), view_(view) {
        // aiInvokeFlow looks the host up by this exact name; if the two differed, each creating
        // call would add another host and flow.
        setObjectName(QStringLiteral("aiInvokeHost"));
        flow_ = new AIInvokeFlow(*this, naturalLanguageBackends(), this);
    }
    AIInvokeFlow* flow() const { return flow_; }

    QWidget* view() override { return &view_; }
    // Trigger, backend and cloud setting stay at their defaults here; AIInvokeFlow::shouldOpen
    // fills them in.
    aiinvoke::TriggerState viewState() override {
        aiinvoke::TriggerState state;
        state.mirror = view_.mirror();
        state.shellForeground = view_.isShellForeground();
        state.composing = view_.hasMarkedText();
        state.secretInput = view_.isSecretInput();
        state.alternateScreen = view_.withTerminalState([&] { return view_.getTerminal().isCurrentBufferAlternate(); });
        return state;
    }
    void hideGhost() override { view_.hideGhost(); }
    std::optional<std::string> cwd() override { return view_.paneCwd; }
    AgentInjector::Result typeAtPrompt(const std::string& command) override {
        return AgentInjector::inject(command, view_.injectTarget(), false);
    }
    void focusTerminal() override { view_.setFocus(Qt::OtherFocusReason); }

private:
    SuggestingTerminalView& view_;
    AIInvokeFlow* flow_ = nullptr;
};

}  // namespace

AIInvokeFlow* aiInvokeFlow(SuggestingTerminalView& view, bool create) {
    if (auto* host = view.findChild<ViewAIInvokeHost*>(QStringLiteral("aiInvokeHost"), Qt::FindDirectChildrenOnly))
        return host->flow();
    return create ? (new ViewAIInvokeHost(view))->flow() : nullptr;
}

// The first insertion makes the flow, whatever its text. False leaves the text to go on its way.
bool aiInvokeInterceptsInsert(SuggestingTerminalView& view, const QString& text) {
    auto* flow = aiInvokeFlow(view, true);
    if (!flow->shouldOpen(text)) return false;
    flow->open();
    return true;
}

// While text is being composed, Escape is left to the input method.
bool aiInvokeHandlesEscape(SuggestingTerminalView& view) {
    auto* flow = aiInvokeFlow(view, false);
    if (!flow || !view.hasFocus() || view.hasMarkedText()) return false;
    return flow->handleEscape();
}

// A hidden bar is not moved, since open() places it afresh.
void aiInvokeLayout(SuggestingTerminalView& view) {
    if (auto* flow = aiInvokeFlow(view, false); flow && flow->isOpen()) flow->place();
}

}  // namespace tarnwick
