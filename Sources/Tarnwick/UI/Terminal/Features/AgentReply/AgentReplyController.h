#pragma once
// A waiting agent's pane proposes an answer: a reply from the suggestion
// service shown as the inline ghost in the agent's input box (held while the
// user types there, restored once the box is empty again), and chips for the
// answers of an approval menu or yes/no prompt. Attached to its view, which
// it reaches through the feature host; its timers end with the view; the
// chips take Ctrl+1…3. Main thread.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <QPointer>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeature.h"
#include "Tarnwick/UI/Terminal/Features/AgentReply/ApprovalChipsView.h"

class QKeyEvent;

namespace tarnwick {

class TerminalFeatureHost;

class AgentReplyController : public TerminalFeature {
public:
    // The reply service: the screen tail and the agent's kind, one line or
    // nothing, answered on the main thread.
    using ReplyService =
        std::function<void(const std::string& tail, AgentKind kind, std::function<void(std::optional<std::string>)>)>;

    explicit AgentReplyController(TerminalFeatureHost& host);
    ~AgentReplyController() override;

    // The service every new view uses (empty: the cloud client); the second
    // test instance puts a stub here.
    static ReplyService& defaultService();
    ReplyService service;
    // Telemetry counters; the shared counts by default.
    std::function<void(const std::string&)> count;
    // Runs work on the main thread after a delay in seconds: a single-shot
    // timer on the view by default; tests step a clock of their own.
    using Scheduler = std::function<void(double seconds, std::function<void()> work)>;
    Scheduler after;

    // --- Reply suggestion
    void afterOutput();
    void scheduleAgentReplySuggestion();
    void fastTrackAgentSuggest();
    void armAgentSuggest(double seconds);
    void presentAgentReply(std::optional<std::string> reply, std::string stableTail, int attempts);
    void tryRestoreAgentReply();
    // Typing into the agent over its shown reply keeps the reply for later.
    void holdTypedOver();
    // A new turn, a submitted line or a password prompt: true when one was held.
    bool dropHeld();
    const std::optional<std::string>& heldAgentReply() const { return held_; }
    std::string stabilityTail();

    // --- Approval chips
    void armApprovalChips(double seconds);
    void refreshApprovalChips();
    void pickApprovalChip(int index);
    void hideChips();
    // The lower corner where the chips cover none of the agent's own text.
    ApprovalChipsView::Corner chipsCorner(const ScreenLines& screen);
    bool chipsVisible() const;
    ApprovalChipsView* chipsView() const { return chips_; }
    // Ctrl+1…3 while the chips show: true when a chip took the key.
    bool handleChipKey(const QKeyEvent& event);
    bool onKeyAfterComposition(QKeyEvent& event) override { return handleChipKey(event); }

    // --- The view's events
    void onTextTyped() override { holdTypedOver(); }
    void onLineSubmitted(bool shellInFront, bool agentInFront) override;
    void onSecretInputBegan() override { dropHeld(); }
    void onOutputSettled() override { afterOutput(); }

private:
    std::optional<std::string> shownReply() const;
    void showReply(const std::string& text);
    void hideReply();
    void later(double seconds, std::function<void()> work);
    void runCheck(long long generation);
    ScreenLines lines();
    std::optional<AgentKind> kind();
    bool inputActivity();
    bool boxEmptyOrAbsent(const ScreenLines& screen, std::optional<AgentKind> kind);
    void bump(const std::string& counter);
    void log(const std::string& line);
    struct Switches {
        bool settings = false;
        bool cloud = false;
    };
    Switches switchesAfterOutput();

    TerminalFeatureHost& host_;
    long long gen_ = 0;
    bool armed_ = false;
    std::string armedTail_;
    std::optional<std::string> lastSuggestTail_;
    bool loggedOff_ = false;
    std::optional<std::chrono::steady_clock::time_point> offReadAt_;
    Switches offSwitches_;
    std::optional<std::string> held_;
    bool restoreArmed_ = false;
    QPointer<ApprovalChipsView> chips_;
    long long chipsGen_ = 0;
    bool chipsArmed_ = false;
};

}  // namespace tarnwick
