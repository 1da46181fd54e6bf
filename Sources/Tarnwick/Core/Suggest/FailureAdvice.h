#pragma once
// After a failed shell command the next prompt offers a fix as ghost text:
// the local rules' when they are sure enough, else (when the user allows it)
// the cloud's. The fix waits until the prompt has stopped printing for a
// moment and is shown only at an empty prompt of the shell in front; typing
// withdraws it and makes a cloud answer still on its way stale.
//
// The view answers the questions about itself through Host; timers and
// answers hold this object weakly and drop stale work by generation
// counters, never by cancelling. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QRegularExpression>
#include <QString>

#include "Tarnwick/Core/Suggest/FailureAdvisor.h"
#include "Tarnwick/Core/TypedLine/CommandOutcomeRecorder.h"

namespace tarnwick {

// Where fixes come from; tests put a fake here. Main thread.
class FailureAdviceServices {
public:
    virtual ~FailureAdviceServices() = default;
    // The local rules' best fix, if any.
    virtual std::optional<FailureSuggestion> advise(const CommandOutcome& outcome) = 0;
    // The cloud's fix with secrets already put back, or nothing; `done`
    // runs later on the main thread.
    virtual void suggest(const CommandOutcome& outcome, std::function<void(std::optional<FailureSuggestion>)> done) = 0;
    // A fix computed from the masked line with its secrets put back; nothing
    // when that is refused.
    virtual std::optional<std::string> rehydrate(std::string_view suggestion, std::string_view masked,
                                                 const SecretMap& map) = 0;
    // The replacements applied, in order, before a fix reaches the log.
    virtual const std::vector<std::pair<QRegularExpression, QString>>& redactionRules() = 0;
    virtual std::string home() = 0;
};

// The local rules, the cloud client, the rehydrator and the redactor.
class LocalAndCloudAdviceServices : public FailureAdviceServices {
public:
    std::optional<FailureSuggestion> advise(const CommandOutcome& outcome) override;
    void suggest(const CommandOutcome& outcome, std::function<void(std::optional<FailureSuggestion>)> done) override;
    std::optional<std::string> rehydrate(std::string_view suggestion, std::string_view masked,
                                         const SecretMap& map) override;
    const std::vector<std::pair<QRegularExpression, QString>>& redactionRules() override;
    std::string home() override;
};

class FailureAdvice {
public:
    struct Host {
        std::function<bool()> ghostEnabled;
        std::function<bool()> failureSuggestEnabled;
        std::function<bool()> cloudSuggestEnabled;
        std::function<bool()> ghostDisabledForSession;
        std::function<bool()> secretTurn;
        std::function<std::optional<std::string>()> mirror;
        std::function<bool()> shellForeground;
        std::function<bool()> composing;
        std::function<bool()> secretInput;
        std::function<bool()> alternateScreen;
        // Seconds since the last output chunk.
        std::function<double()> sinceLastChunk;
        // Runs `work` on the main queue after `seconds`.
        std::function<void(double seconds, std::function<void()> work)> after;
        // Sets the ghost text with the failure source and draws it.
        std::function<void(const std::string& text)> showGhost;
        std::function<void(const std::string& line)> log;
    };

    // Local fixes at least this sure are offered; below, the cloud is asked.
    static constexpr double localConfidence = 0.85;
    // A prompt that keeps printing pushes the ghost this long past its last output.
    static constexpr double quietSeconds = 0.35;
    static constexpr double cloudFirstDelay = 0.1;
    static constexpr double minRearm = 0.05;

    FailureAdvice(Host host, std::shared_ptr<FailureAdviceServices> services);

    // A new prompt after `outcome` failed (not in an agent's pane).
    void arm(const CommandOutcome& outcome);
    // After each output chunk.
    void afterOutput();
    // The user typed, pressed Enter or a line key, or secret input began.
    void withdraw();

    const std::optional<FailureSuggestion>& pending() const { return pending_; }
    long long failureGen() const { return failureGen_; }
    long long cloudGen() const { return cloudGen_; }
    bool armed() const { return armed_; }

    // The text as the log shows it: each rule applied, the home folder as "~".
    static std::string redactedForLog(std::string_view text,
                                      const std::vector<std::pair<QRegularExpression, QString>>& rules,
                                      std::string_view home);

private:
    void armGhost(double seconds);
    void settle(long long generation);
    void cloudAnswered(long long generation, std::optional<FailureSuggestion> answer);
    bool promptEmpty() const;
    std::string forLog(std::string_view text) const;
    void log(const std::string& line) const {
        if (host_.log) host_.log(line);
    }

    Host host_;
    std::shared_ptr<FailureAdviceServices> services_;
    std::optional<FailureSuggestion> pending_;
    long long failureGen_ = 0;
    bool armed_ = false;
    long long cloudGen_ = 0;
    // Timers and answers hold this weakly: gone with the view.
    std::shared_ptr<FailureAdvice*> self_;
};

}  // namespace tarnwick
