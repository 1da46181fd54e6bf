#pragma once
// Answers a natural-language request from a pane's prompt bar by running the
// installed Codex or Claude Code once, non-interactively, in the pane's
// folder: a short answer, or one shell command that passed the safety and
// secret checks (never run). While a request runs it keeps a presentation
// state ("thinking", "running", or "stalled" after a silence) that the prompt
// bar's sprite shows; the cloud path uses the same presentation calls.
//
// Threads: call from the main thread (this object's thread); answers and
// presentationDidChange arrive there. Runs and lookups block worker threads;
// one lock guards the state and is never held while a child is waited for or
// a change is announced. runSync and resolveBinary may be called on any
// thread that may block.

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/Suggest/LocalAgentOutput.h"

namespace tarnwick {

class LocalAgentNL : public QObject {
    Q_OBJECT
public:
    using NLResult = tarnwick::NLResult;

    static constexpr std::chrono::milliseconds defaultTimeLimit{120'000};
    static constexpr std::chrono::milliseconds defaultStallAfter{10'000};
    // The stall re-check fires this long after the threshold, so the state
    // it announces already reads "stalled".
    static constexpr std::chrono::milliseconds stallSlack{50};
    // A login shell whose profile hangs is not waited for longer.
    static constexpr std::chrono::milliseconds resolveTimeout{10'000};
    static constexpr std::size_t maxResolveOutput = 64 * 1024;

    // Created on first use, kept until the process ends.
    static LocalAgentNL& shared();

    explicit LocalAgentNL(QObject* parent = nullptr);
    // Ends running children and waits for the workers.
    ~LocalAgentNL() override;

    // Whether the login shell finds the program.
    void isAvailable(const std::string& name, std::function<void(bool)> done);
    // "codex" when found, else "claude" when found, else "cloud".
    void autoBackend(std::function<void(std::string)> done);
    // One run of "claude" or "codex" in `cwd` (the home folder without one).
    void run(const std::string& query, const std::optional<std::string>& cwd, const std::string& backend,
             std::function<void(std::optional<NLResult>)> done);
    // Ends the latest run's child and its presentation.
    void cancel();

    std::int64_t beginPresentation(const std::string& phase);
    void endPresentation(std::int64_t generation);
    std::string presentationState() const;

    std::optional<std::string> resolveBinary(const std::string& name);
    std::optional<NLResult> runSync(const std::string& query, const std::optional<std::string>& cwd,
                                    const std::string& backend);
    void notePhase(const std::string& phase, std::int64_t generation);
    void noteProgress(std::int64_t generation);

    void setTimeLimit(std::chrono::milliseconds limit);
    void setStallAfter(std::chrono::milliseconds after);
    // Where Claude Code keeps its sessions (CLAUDE_CONFIG_DIR, else ~/.claude).
    void setClaudeConfigDir(std::string dir);

    // The fixed instruction, to which the request is appended.
    static const std::string& instructionPrompt();
    // The instruction followed by the request with its secrets masked: the
    // request leaves the machine with the agent's own service.
    static std::string prompt(std::string_view query);
    static std::vector<std::string> arguments(std::string_view backend, const std::string& prompt);
    // "/usr/local/bin", the agent's folder, then `merged` without the
    // Homebrew folders and without repeats.
    static std::string childPath(const std::string& agentFolder, const std::string& merged);

Q_SIGNALS:
    // A presentation began, moved, was found stalled or ended; `state` is
    // presentationState() as of that change.
    void presentationDidChange(const QString& state);

private:
    struct State;

    // A phase (or, without one, progress) of that presentation's run.
    void noteEvent(const std::string* phase, std::int64_t generation);
    void armStall(std::int64_t generation);
    void presentationChanged();
    void startWorker(std::function<void()> job);

    std::shared_ptr<State> state_;
};

}  // namespace tarnwick
