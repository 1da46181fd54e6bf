#pragma once
// The plain-words bar on a terminal view: the trigger typed at an empty
// prompt opens it, Escape closes it while the view has the keyboard, and it
// follows the view's layout. The flow is made on first use. Main thread.

#include <optional>
#include <string>

#include <QPointer>
#include <QString>

#include "Tarnwick/UI/Terminal/Feature/TerminalFeature.h"
#include "Tarnwick/UI/Terminal/Features/AIInvoke/AIInvokeFlow.h"

namespace tarnwick {

class TerminalFeatureHost;

class AIInvokeFeature : public TerminalFeature, private AIInvokeFlow::Host {
public:
    explicit AIInvokeFeature(TerminalFeatureHost& host);
    ~AIInvokeFeature() override;

    // The flow, made when `create` and not there yet.
    AIInvokeFlow* flow(bool create);
    // True when the insertion opened the bar (it must not reach the shell).
    bool interceptsInsert(const QString& text);

    // Escape while the bar shows, the view has focus and nothing composes.
    bool onKeyAfterComposition(QKeyEvent& event) override;
    void onLaidOut() override;
    // The trigger at an empty prompt opens the bar instead of reaching the shell.
    bool onTyping(const QString& text) override { return interceptsInsert(text); }

private:
    QWidget* view() override;
    aiinvoke::TriggerState viewState() override;
    void hideGhost() override;
    std::optional<std::string> cwd() override;
    AgentInjector::Result typeAtPrompt(const std::string& command) override;
    void focusTerminal() override;

    TerminalFeatureHost& host_;
    QPointer<AIInvokeFlow> flow_;
};

}  // namespace tarnwick
