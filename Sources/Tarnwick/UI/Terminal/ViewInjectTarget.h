#pragma once
// The terminal view as the agent injector's target: what it types through,
// the typed line it clears, the probes it checks before typing. Holds its
// view weakly (`lifetime` ends with it). Main thread.

#include <QPointer>

#include "Tarnwick/Core/Injection/AgentInjector.h"

namespace tarnwick {

class SuggestingTerminalView;

class ViewInjectTarget final : public InjectTarget {
public:
    explicit ViewInjectTarget(SuggestingTerminalView& view);
    QObject* lifetime() override;
    bool injectionHold() const override;
    void setInjectionHold(bool on) override;
    void setAgentInjecting(bool on) override;
    const std::optional<std::string>& mirror() const override;
    void clearMirror() override;
    void noteInjectedIntoShell(const std::string& text, bool endedWithEnter) override;
    Clock::time_point now() const override;
    Clock::time_point lastUserKeyAt() const override;
    bool hasMarkedText() const override;
    bool keeperReplayActive() const override;
    std::int64_t userInputGeneration() const override;
    std::int64_t ptyGeneration() const override;
    int childfd() const override;
    pid_t shellPid() const override;
    PtySnapshot cachedProbe() const override;
    PtySnapshot probeNow() override;
    bool isShellForeground() const override;
    bool isSecretInput() const override;
    bool agentShowsApproval() override;
    bool agentPromptLooksEmpty() override;
    ScreenLines promptBoxLines() override;
    ScreenLines visibleLines() override;
    void send(const std::string& bytes) override;

private:
    QPointer<SuggestingTerminalView> view_;
};

// The view's own target, for callers that need only it; null for null.
InjectTarget* injectTargetOf(SuggestingTerminalView* view);

}  // namespace tarnwick
