#pragma once
// One command typed into a real shell on a pseudo-terminal, watched as a
// pane's view watches it: each output chunk goes to the recorder, the
// shell's prompt marks to commandExecuted/finish, echo turned off taints the
// command, and at the next prompt the failure (if any) goes to the advisor.
// Main thread; output is parsed on the session's own queue.

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Ansiloom/Host/HeadlessTerminal.h"
#include "Ansiloom/Host/SerialQueue.h"
#include "Tarnwick/Core/Suggest/FailureAdvisor.h"
#include "Tarnwick/Core/TypedLine/CommandOutcomeRecorder.h"

namespace tarnwick::assist {

class AdviseSession;

class MarkedTerminal : public ansiloom::HeadlessTerminal {
public:
    MarkedTerminal(Private p, const ansiloom::TerminalOptions& options, OnEnd onEnd,
                   std::weak_ptr<AdviseSession> session)
        : HeadlessTerminal(p, options, std::move(onEnd)), session_(std::move(session)) {}
    void dataReceived(std::span<const std::uint8_t> slice) override;
    void handle(ansiloom::Terminal& source, ansiloom::TerminalEvent&& event) override;

private:
    std::weak_ptr<AdviseSession> session_;
    std::vector<ansiloom::PromptMarker> marks_;  // of the piece being parsed
};

class AdviseSession : public std::enable_shared_from_this<AdviseSession> {
public:
    struct Options {
        std::string command;
        std::string cwd;
        bool zsh = false;
        std::string rcFile;  // bash: the start-up file with the marks
    };
    struct Result {
        std::optional<CommandOutcome> outcome;
        std::optional<FailureSuggestion> advice;  // rehydrated
    };
    using Done = std::function<void(std::optional<Result> result, const std::string& error)>;

    // A command this long running means the check is stuck.
    static constexpr int timeoutMs = 30000;

    AdviseSession(Options options, Done done);
    ~AdviseSession();
    void start();

    // Main thread, in output order.
    void onOutput(const std::vector<std::uint8_t>& bytes);
    void onMark(const ansiloom::PromptMarker& marker);

private:
    enum class Phase { waitingForPrompt, typed, running, finished };
    void type(const std::string& text);
    void typeCommand();
    void probeEcho();
    void end(std::optional<Result> result, const std::string& error);

    Options options_;
    Done done_;
    std::shared_ptr<ansiloom::SerialQueue> queue_;
    std::shared_ptr<MarkedTerminal> terminal_;
    CommandOutcomeRecorder recorder_;
    Phase phase_ = Phase::waitingForPrompt;
    bool answeredSecretPrompt_ = false;
    std::unique_ptr<QTimer> probe_;
    std::unique_ptr<QTimer> timeout_;
};

}  // namespace tarnwick::assist
