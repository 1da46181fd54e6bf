/*
 * Takes an answer command from JSON text to a typed answer and a result message. receive decodes
 * the text; answer looks the request up, finds the pane bound to the thread and checks it before
 * typing starts. Failed checks and finished typing both end in reply, which moves the request id
 * from inFlight_ to results_ and sends the outcome. The checks run again through stillValid while
 * typing, because the pane, its thread or the connection can change meanwhile.
 */
#include "Tarnwick/UI/Companion/HarborCodexAnswers.h"

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

HarborCodexAnswers::HarborCodexAnswers(Services services) : services_(std::move(services)) {}

void HarborCodexAnswers::receive(std::string_view text) {
    // Exceptions are switched off: malformed JSON yields a discarded value, which goes to fromJson
    // like any other, instead of throwing into the command handler.
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    const auto decoded = CodexQuestionAnswer::fromJson(parsed);
    if (!decoded) {
        TWDebugLog::log("HarborBridge: codex.question.answer not an answer, dropped");
        return;
    }
    answer(*decoded);
}

std::optional<HarborCodexAnswers::Outcome> HarborCodexAnswers::remembered(const std::string& requestId) const {
    const auto it = results_.find(requestId);
    if (it == results_.end()) return std::nullopt;
    return it->second;
}

void HarborCodexAnswers::answer(const CodexQuestionAnswer& answer) {
    const std::string requestId = answer.requestId;
    if (const auto known = remembered(requestId)) {
        reply(requestId, *known);
        return;
    }
    // Entered before the checks, so each path from here must end in reply, which takes the id out
    // again. An id left behind would make later repeats of the request go unanswered.
    if (!inFlight_.insert(requestId).second) return;  // still typing: its reply comes
    const auto fail = [&] { reply(requestId, {.accepted = false, .error = noPaneError}); };

    std::vector<CodexStateBridge::Candidate> candidates;
    if (services_.candidates) candidates = services_.candidates();
    const auto bound = CodexStateBridge::selectBoundPane(answer.threadId, candidates);
    if (!bound) return fail();
    const std::shared_ptr<const void> pane = services_.livePane ? services_.livePane(*bound) : nullptr;
    if (!pane) return fail();
    const auto thread = services_.connectedThreadId ? services_.connectedThreadId(*bound) : std::nullopt;
    // No connected thread is a nullopt, which equals no thread id, so that case fails here too.
    if (thread != answer.threadId) return fail();
    if (!services_.runsCodex || !services_.runsCodex(*bound)) return fail();
    if (!services_.type) return fail();

    // Held weakly: a pane closed while typing stops the answer.
    std::weak_ptr<const void> weakPane = pane;
    const std::string paneID = *bound, threadId = answer.threadId;
    Services& services = services_;
    std::weak_ptr<bool> alive = alive_;
    auto stillValid = [&services, alive, weakPane, paneID, threadId] {
        // Must come first: services refers to a member of this object, which is gone once alive
        // has expired.
        if (alive.expired()) return false;
        const auto current = weakPane.lock();
        return current && services.connected && services.connected() && services.livePane(paneID) == current &&
               services.connectedThreadId(paneID) == threadId && services.runsCodex(paneID);
    };
    services_.type(answer, paneID, stillValid,
                   [this, alive, requestId](bool accepted, std::optional<std::string> error) {
                       if (alive.expired()) return;
                       reply(requestId, {.accepted = accepted, .error = std::move(error)});
                   });
}

void HarborCodexAnswers::reply(const std::string& requestId, Outcome outcome) {
    inFlight_.erase(requestId);
    results_[requestId] = outcome;
    // Going over the limit drops the whole table but the newest outcome: with the 129th id the
    // size falls from 129 to 1. A repeat of a dropped request is then treated as new.
    if (results_.size() > maxRemembered) results_ = {{requestId, outcome}};
    if (services_.send) services_.send(outcomeText(requestId, outcome));
}

std::string HarborCodexAnswers::outcomeText(const std::string& requestId, const Outcome& outcome) {
    const nlohmann::json object = {
        {"requestId", requestId}, {"accepted", outcome.accepted}, {"error", outcome.error.value_or("")}};
    // Invalid UTF-8 in a request id is replaced, never thrown.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tarnwick
