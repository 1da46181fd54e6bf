#pragma once
// A terminal pane's coding agent as the rest of the window sees it: the
// detected agent (kind, model, effort), its published presentation (activity,
// sprite, reason, revision), the two timers that refresh them, the watch on
// a Claude transcript, the header's agent icon and the renaming of a Claude
// session after its tab. Also the pane's face to the hook router. Owned by
// the pane; main thread.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>

#include "Tarnwick/Core/AgentDetect/AgentInfo.h"
#include "Tarnwick/Core/AgentHooks/HookRouter.h"
#include "Tarnwick/Core/AgentState/PaneAgentPresentation.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/Sprites/AgentSpriteData.h"

class QSocketNotifier;
class QTimer;

namespace tarnwick {

class AgentDotSpriteView;
class PaneTreeSource;
class SuggestingTerminalView;

// Types one line into a pane's agent and submits it; the rejection reason
// when it is refused.
class AgentLineInjector {
public:
    virtual ~AgentLineInjector() = default;
    virtual std::optional<std::string> injectLine(SuggestingTerminalView& view, const std::string& line) = 0;
};

// Types through the agent injector, with its gates.
class PaneLineInjector final : public AgentLineInjector {
public:
    std::optional<std::string> injectLine(SuggestingTerminalView& view, const std::string& line) override;
};

class PaneAgentPresenter final : public QObject, public HookRoutePane {
    Q_OBJECT
public:
    using Pane = tarnwick::Pane;
    static constexpr int presentationIntervalMs = 500;
    static constexpr int refreshIntervalMs = 10000;
    static constexpr int transcriptDebounceMs = 120;
    static constexpr int iconSide = 13;

    // The pane's terminal view is the one it watches and types into.
    PaneAgentPresenter(Pane& pane, SuggestingTerminalView* terminalView);
    ~PaneAgentPresenter() override;

    const std::optional<AgentInfo>& agentInfo() const { return agentInfo_; }
    const PaneAgentPresentation& presentation() const { return presentation_; }
    AgentDotSpriteView* headerAgentIcon() const;
    // What the agent's status sprites show: the presentation's sprite key
    // since it was observed.
    AgentSpriteState spriteState() const;

    // The foreground program changed (name, or none for the shell).
    void foregroundChanged(const std::optional<std::string>& name);
    void titleChanged(const std::string& title);
    void refreshAgentPresentation();
    void syncClaudeSessionName(const std::string& name);
    std::optional<std::string> claudeSessionName() const;
    void stopTranscriptWatcher();
    void shutdown();

    // The pane's terminal master's foreground group; nullopt without one.
    std::optional<pid_t> foregroundGroup() const;
    // The slave device of the pane's terminal.
    std::optional<std::string> terminalPath() const;

    // The pane as the agent tree models follow it (made on first use).
    PaneTreeSource* treeSource();
    // Types a line into the pane's agent through the injector; the
    // rejection reason when it is refused.
    std::optional<std::string> injectLine(const std::string& line);

    // The window is active and this pane has focus.
    bool isLooking() const;

    // Gives the shared hook router every pane of every window.
    static void installHookRouting();
    static void setInjectorForTesting(std::shared_ptr<AgentLineInjector> injector);

    // HookRoutePane
    std::optional<std::string> hookAgentName() const override;
    std::optional<std::string> hookTerminal() const override { return terminalPath(); }
    std::optional<std::string> hookCwd() const override;
    std::optional<std::string> hookPaneToken() const override;
    pid_t hookShellPid() const override;
    std::optional<pid_t> hookForegroundGroup() const override { return foregroundGroup(); }
    bool hookHasProcess() const override;
    std::string hookDragID() const override;
    bool hookHasLiveCohabSession(const std::string& sid) const override;
    TreeSourcePane* hookTreeSource() override;
    void noteHookEvent(const std::string& name, const std::string& agent, const std::optional<std::string>& message,
                       const std::optional<std::string>& toolName, const std::optional<std::string>& sessionId,
                       double at) override;

private:
    SuggestingTerminalView* view() const;
    void keepTimer(QPointer<QTimer>& timer, int intervalMs, void (PaneAgentPresenter::*tick)());
    void updateAgentRefreshTimer();
    void updateAgentPresentationTimer();
    void updateTranscriptWatcher();
    void agentRefreshTick();
    void readTranscriptEvents();
    void scheduleTranscriptRefresh();
    void refreshAgentModelFromTranscript();
    void attemptSessionRename();
    void updateHeaderAgentIcon();
    void publishStandIns(const PaneAgentPresentation::Outcome& outcome);

    Pane& pane_;
    QPointer<SuggestingTerminalView> view_;
    std::optional<AgentInfo> agentInfo_;
    PaneAgentPresentation presentation_;
    QPointer<QTimer> presentationTimer_;
    QPointer<QTimer> refreshTimer_;
    int transcriptFd_ = -1;
    QSocketNotifier* transcriptNotifier_ = nullptr;
    std::optional<std::string> watchedTranscriptPath_;
    QTimer* transcriptRefresh_ = nullptr;
    std::optional<std::string> pendingSessionRename_;
    QPointer<AgentDotSpriteView> headerAgentIcon_;
    std::optional<AgentKind> headerIconKind_;
    QPointer<PaneTreeSource> treeSource_;
};

}  // namespace tarnwick
