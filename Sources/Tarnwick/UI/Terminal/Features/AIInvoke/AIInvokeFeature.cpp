/*
 * Joins the request flow to one terminal view: typed text may open it, Escape is offered to it,
 * and a layout pass puts an open one back in place. The remaining methods pass the flow's needs on
 * to the host.
 */
#include "Tarnwick/UI/Terminal/Features/AIInvoke/AIInvokeFeature.h"

#include <QKeyEvent>
#include <QWidget>

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/Suggest/NaturalLanguageBackends.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureHost.h"
#include "Tarnwick/UI/Terminal/Features/Ghost/GhostFeature.h"

namespace tarnwick {

AIInvokeFeature::AIInvokeFeature(TerminalFeatureHost& host)
    : TerminalFeature(keyAfterComposition | laidOut | typing), host_(host) {}

// The flow is a child of the view, which outlives this feature: it must not
// call back into a host that is gone.
AIInvokeFeature::~AIInvokeFeature() { delete flow_.data(); }

// Made on the first request with `create` set; without it the answer may be null. The view is the
// parent and may delete the flow first, which the guarded pointer notices.
AIInvokeFlow* AIInvokeFeature::flow(bool create) {
    if (!flow_ && create) flow_ = new AIInvokeFlow(*this, naturalLanguageBackends(), &host_.surface());
    return flow_;
}

bool AIInvokeFeature::interceptsInsert(const QString& text) {
    AIInvokeFlow* f = flow(true);
    if (!f->shouldOpen(text)) return false;
    f->open();
    return true;
}

bool AIInvokeFeature::onKeyAfterComposition(QKeyEvent& event) {
    // An Escape during composition is left to the input method. The flow is tested, not created,
    // so Escape passes through until typed text has made one.
    if (event.key() != Qt::Key_Escape || !flow_ || !host_.surface().hasFocus() || host_.composing()) return false;
    return flow_->handleEscape();
}

void AIInvokeFeature::onLaidOut() {
    if (flow_ && flow_->isOpen()) flow_->place();
}

QWidget* AIInvokeFeature::view() { return &host_.surface(); }

aiinvoke::TriggerState AIInvokeFeature::viewState() {
    aiinvoke::TriggerState state;
    state.mirror = host_.typedLine();
    state.shellForeground = host_.shellForeground();
    state.composing = host_.composing();
    state.secretInput = host_.secretInput();
    // The grid is touched only inside the callback; just the flag is carried out.
    host_.readGrid([&](ansiloom::Terminal& t) { state.alternateScreen = t.isCurrentBufferAlternate(); });
    return state;
}

void AIInvokeFeature::hideGhost() {
    if (GhostFeature* ghost = GhostFeature::of(host_)) ghost->hideGhost();
}

std::optional<std::string> AIInvokeFeature::cwd() { return host_.folder(); }

AgentInjector::Result AIInvokeFeature::typeAtPrompt(const std::string& command) {
    return AgentInjector::inject(command, host_.injectTarget(), false);
}

void AIInvokeFeature::focusTerminal() { host_.surface().setFocus(Qt::OtherFocusReason); }

}  // namespace tarnwick
