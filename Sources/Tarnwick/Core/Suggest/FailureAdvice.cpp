/*
 * Carries a fix from a failed command to ghost text. arm() takes a local fix or asks the cloud,
 * and either one lands in pending_; output or the cloud's answer then starts a timer, and settle()
 * shows the fix once things are quiet. armed_ means a timer is running, so a second one is not
 * started, while failureGen_ tells that timer whether something happened after it was set.
 * cloudGen_ separately marks which cloud answer is still wanted.
 */
#include "Tarnwick/Core/Suggest/FailureAdvice.h"

#include <algorithm>

#include "Tarnwick/Core/Cloud/CloudSuggest.h"
#include "Tarnwick/Core/Secrets/Redactor.h"
#include "Tarnwick/Core/Secrets/SecretRehydrator.h"
#include "TarnwickBase/DataFolder.h"

namespace tarnwick {

std::optional<FailureSuggestion> LocalAndCloudAdviceServices::advise(const CommandOutcome& outcome) {
    return FailureAdvisor::advise(outcome);
}

void LocalAndCloudAdviceServices::suggest(const CommandOutcome& outcome,
                                          std::function<void(std::optional<FailureSuggestion>)> done) {
    CloudSuggest::shared().suggest(outcome, std::move(done));
}

std::optional<std::string> LocalAndCloudAdviceServices::rehydrate(std::string_view suggestion, std::string_view masked,
                                                                  const SecretMap& map) {
    return SecretRehydrator::rehydrate(suggestion, masked, map);
}

const std::vector<std::pair<QRegularExpression, QString>>& LocalAndCloudAdviceServices::redactionRules() {
    return Redactor::replacements();
}

std::string LocalAndCloudAdviceServices::home() { return base::homeFolder(); }

// self_ owns only a pointer to this object and dies with it, so a weak lock taken later fails
// instead of reaching freed memory.
FailureAdvice::FailureAdvice(Host host, std::shared_ptr<FailureAdviceServices> services)
    : host_(std::move(host)), services_(std::move(services)), self_(std::make_shared<FailureAdvice*>(this)) {}

std::string FailureAdvice::redactedForLog(std::string_view text,
                                          const std::vector<std::pair<QRegularExpression, QString>>& rules,
                                          std::string_view home) {
    QString current = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Each rule works on the result of the one before, so their order matters; the home folder is
    // shortened last.
    for (const auto& [pattern, replacement] : rules) current.replace(pattern, replacement);
    return Redactor::replaceHome(current.toStdString(), home);
}

std::string FailureAdvice::forLog(std::string_view text) const {
    return redactedForLog(text, services_->redactionRules(), services_->home());
}

bool FailureAdvice::promptEmpty() const {
    // An unknown line counts as not empty, so no fix appears while the view cannot tell what is
    // typed.
    const std::optional<std::string> line = host_.mirror ? host_.mirror() : std::nullopt;
    return line && line->empty();
}

void FailureAdvice::arm(const CommandOutcome& outcome) {
    if (!host_.ghostEnabled() || !host_.failureSuggestEnabled()) return;
    if (host_.ghostDisabledForSession() || host_.secretTurn()) return;
    // A local fix below the threshold is dropped, not kept as a fallback for a cloud that stays
    // silent.
    if (const std::optional<FailureSuggestion> local = services_->advise(outcome);
        local && local->confidence >= localConfidence) {
        // Still masked here: placeholders, never the secrets.
        log("failureAdvice: " + local->text + " (" + local->why + ")");
        const std::optional<std::string> text = services_->rehydrate(local->text, outcome.cmd, outcome.secretMap);
        // A placeholder that cannot be put back: no fix, and the cloud is not asked instead.
        if (!text) return;
        // No timer starts here: the fix waits for the next afterOutput() at an empty prompt.
        pending_ = FailureSuggestion{.text = *text, .why = local->why, .confidence = local->confidence};
        return;
    }
    if (!host_.cloudSuggestEnabled()) return;
    const long long generation = ++cloudGen_;
    std::weak_ptr<FailureAdvice*> weak = self_;
    services_->suggest(outcome, [weak, generation](std::optional<FailureSuggestion> answer) {
        if (auto self = weak.lock()) (*self)->cloudAnswered(generation, std::move(answer));
    });
}

void FailureAdvice::cloudAnswered(long long generation, std::optional<FailureSuggestion> answer) {
    // Checked on arrival, since the prompt may have changed after the request went out.
    if (!answer || generation != cloudGen_ || !promptEmpty() || !host_.shellForeground() || host_.composing() ||
        host_.secretInput())
        return;
    // The answer holds the user's secrets again: the log gets the redacted form.
    log("failureSuggest(model): " + forLog(answer->text) + " (" + answer->why + ")");
    pending_ = std::move(answer);
    ++failureGen_;
    // With a timer already running, the raised failureGen_ makes it wait once more, so no second
    // one is needed.
    if (!armed_) {
        armed_ = true;
        armGhost(cloudFirstDelay);
    }
}

void FailureAdvice::afterOutput() {
    if (!pending_ || !promptEmpty()) return;
    ++failureGen_;
    if (!armed_) {
        armed_ = true;
        armGhost(quietSeconds);
    }
}

void FailureAdvice::withdraw() {
    pending_.reset();
    ++cloudGen_;
}

void FailureAdvice::armGhost(double seconds) {
    const long long generation = failureGen_;
    std::weak_ptr<FailureAdvice*> weak = self_;
    host_.after(seconds, [weak, generation] {
        if (auto self = weak.lock()) (*self)->settle(generation);
    });
}

void FailureAdvice::settle(long long generation) {
    // armed_ stays true while waiting again. With the last chunk 0.1 s ago the next wait is 0.35 -
    // 0.1 = 0.25 s; minRearm applies when the subtraction gives less than 0.05.
    if (generation != failureGen_) {
        // Output came meanwhile: wait out the rest of the quiet time.
        armGhost(std::max(minRearm, quietSeconds - host_.sinceLastChunk()));
        return;
    }
    // Cleared before the checks: if one fails, pending_ stays, and later output can start a new
    // timer only when this flag is down.
    armed_ = false;
    if (!host_.shellForeground() || !host_.ghostEnabled() || !pending_ || !promptEmpty() || host_.composing() ||
        host_.secretInput() || host_.alternateScreen() || host_.ghostDisabledForSession())
        return;
    const FailureSuggestion shown = *pending_;
    log("failureGhost: " + forLog(shown.text) + " \u2014 " + shown.why);
    pending_.reset();
    host_.showGhost(shown.text);
}

}  // namespace tarnwick
