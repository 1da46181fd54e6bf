#pragma once
// One pane of a tab: what every kind shares (identity, header, placement,
// the agent that may own it, close rules) and its kind behind a `PaneBody`:
// a terminal (`terminal()`: its view, shell or kept session) or another
// kind. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QBoxLayout>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include "Tarnwick/Core/Appearance/TerminalTheme.h"
#include "Tarnwick/Core/Panes/GitBranchQuery.h"
#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/Panes/WideMode.h"
#include "Tarnwick/UI/Panes/PaneContent.h"

namespace tarnwick {

class PaneAgentPresenter;
class PaneBody;
class PaneContainerView;
class PaneHeaderChips;
class PaneHeaderTexts;
class Session;
class TerminalPaneBody;

class Pane : public QObject, public PooledPane, public std::enable_shared_from_this<Pane> {
    Q_OBJECT
public:
    using Content = PaneContent;

    static constexpr int headerHeight = 28;

    // Builds the card and the header, and the body a kind has from the start
    // (a terminal's: its view); starts nothing. A terminal pane joins the
    // session pool.
    static std::shared_ptr<Pane> make(QPointer<Session> session, Content content);
    ~Pane() override;

    const std::string& dragID() const override { return dragID_; }
    void setDragID(std::string id) { dragID_ = std::move(id); }

    Content content() const { return content_; }
    // The tab the pane sits in; a split or a restored layout moves it.
    const QPointer<Session>& session() const { return session_; }
    void setSession(QPointer<Session> session) { session_ = std::move(session); }
    // The pane's kind (PaneContentRegistry.h), which takes the card's space
    // below the header; none while a placeholder waits for its source.
    PaneBody* body() const;
    // A kind that has no body yet gets one; a terminal keeps its own.
    void setBody(std::unique_ptr<PaneBody> newBody);
    // The terminal kind: its view, shell, kept session, wide mode, recording
    // and lending (Terminal/TerminalPaneBody.h); none for the other kinds.
    TerminalPaneBody* terminal() const;
    PaneContainerView* container() const;
    // What takes keyboard focus when the pane is focused.
    QWidget* focusTarget() const;

    const std::string& title() const { return title_; }
    const std::optional<std::string>& oscTitle() const { return oscTitle_; }
    // The program set the terminal's title; an empty one brings back the
    // shell's name.
    void setProgramTitle(const std::string& title);
    // The name the user gave; nameChanged() shows it.
    const std::optional<std::string>& customName() const { return customName_; }
    void setCustomName(std::optional<std::string> name) { customName_ = std::move(name); }
    const std::optional<std::string>& foregroundProcess() const { return foregroundProcess_; }
    // The program in front changed (absent: the shell is in front again): the
    // agent's detection, the title and the account bar follow.
    void foregroundProcessChanged(const std::optional<std::string>& name);
    const std::optional<std::string>& cwd() const { return cwd_; }
    void setCwd(std::optional<std::string> path) { cwd_ = std::move(path); }
    // The folder's git branch and state, as the header and the git button show it.
    const panes::BranchState& branchState() const { return branchState_; }
    void setBranchState(panes::BranchState state) { branchState_ = std::move(state); }
    // The token the pane's agents name it by, and the token of the pane that
    // asked for it.
    const std::optional<std::string>& paneToken() const { return paneToken_; }
    void setPaneToken(std::optional<std::string> token) { paneToken_ = std::move(token); }
    const std::optional<std::string>& originPaneToken() const { return originPaneToken_; }
    void setOriginPaneToken(std::optional<std::string> token) { originPaneToken_ = std::move(token); }
    bool agentOwned() const { return agentOwned_; }
    // Restored from a layout that marked it an agent's pane.
    bool agentRecovered() const { return agentRecovered_; }
    void setAgentRecovered(bool recovered) { agentRecovered_ = recovered; }
    // --- Agent ownership (PaneAgentOwnership.cpp). The id agents name the
    // pane by; the run and watcher state while an agent drives it.
    const std::optional<std::string>& cliID() const { return cliID_; }
    // Gives the pane an id agents can name it by, if it has none.
    void ensureCliID();
    void markAgentOwned();
    void revokeAgentOwnership();
    bool isShutDown() const { return isShutDown_; }

    std::string displayTitle() const;
    panes::TerminalSubtitle subtitle() const;

    void shutdown();

    void updateCwd(const std::string& path);
    void nameChanged();
    void refreshHeader();
    // The header's tint and title colour for a focused or plain pane.
    void applyFocusStyle(bool focused, const TerminalTheme& theme);
    void refreshBranch();
    // The pane's coding agent and its presentation (terminal panes only).
    PaneAgentPresenter* agent() const;

    // What a split from this pane shares (panes::splitIsWide says whether
    // that is wide).
    panes::Extent splitPixels() const;

    // --- The floating buttons that follow the pane's state (PaneButtons.cpp:
    // the others, and the buttons' actions, are PaneButtons').
    void updateTreeButton();
    void updateGitButton();
    void updateZoomButton();

    // --- The header and its chips (PaneHeaderChips.h)
    QWidget* headerWidget() const;
    PaneHeaderChips& chips() const { return *chips_; }

    // --- The tab's input broadcast (PaneBroadcast.cpp)
    enum class BroadcastState { off, on, paused };
    BroadcastState broadcastState() const { return broadcastState_; }
    void setBroadcastState(BroadcastState state);

    // --- Attention (PaneAttention.cpp): something finished or asked for the
    // user while they looked elsewhere; the sidebar shows the mark and why.
    bool unseenOutput() const { return unseenOutput_; }
    const std::optional<std::string>& attentionInfo() const { return attentionInfo_; }
    // Marks the pane unseen for `info`; true when it was not marked before.
    bool markUnseen(std::string info);
    // The user looks at it again; true when it was marked.
    bool markSeen();

private:
    const Content content_;
    QPointer<Session> session_;
    std::unique_ptr<PaneBody> body_;
    std::string title_ = "zsh";
    std::optional<std::string> oscTitle_, customName_, foregroundProcess_, cwd_;
    panes::BranchState branchState_;
    bool agentOwned_ = false;
    std::optional<std::string> cliID_;
    bool agentRecovered_ = false;
    BroadcastState broadcastState_ = BroadcastState::off;
    bool unseenOutput_ = false;
    std::optional<std::string> attentionInfo_;

    Pane(QPointer<Session> session, Content content);
    void buildViews();

    bool isShutDown_ = false;

    std::string dragID_;
    std::optional<std::string> paneToken_, originPaneToken_;
    QPointer<PaneContainerView> container_;
    QLabel* headerTitle_ = nullptr;
    PaneHeaderTexts* headerTexts_ = nullptr;  // a child of the header
    std::unique_ptr<panes::BranchQueue> branchQueue_;
    PaneHeaderChips* chips_ = nullptr;  // a child QObject
};

}  // namespace tarnwick
