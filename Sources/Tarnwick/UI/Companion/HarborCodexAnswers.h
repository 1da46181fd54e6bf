#pragma once
// The notch companion's answers to a Codex question shown in a pane: the
// pane bound to the question's conversation is found, the answer typed into
// its question screen, and the outcome sent back as one
// "codex.question.result". Outcomes are remembered by request id, so a
// request the companion repeats is answered again without typing twice; a
// request repeated while its answer is being typed gets no second reply.
// Main thread.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/Codex/CodexQuestionAnswer.h"
#include "Tarnwick/Core/Codex/CodexStateBridge.h"

namespace tarnwick {

class HarborCodexAnswers {
public:
    // The table never holds more outcomes than this after an insertion: a
    // companion that keeps asking cannot grow it.
    static constexpr std::size_t maxRemembered = 128;
    static constexpr const char* noPaneError = "質問の会話が開いているペインを特定できません。";

    struct Outcome {
        bool accepted = false;
        std::optional<std::string> error{};
        bool operator==(const Outcome&) const = default;
    };

    // What the flow needs of the application; the bridge gives the real
    // ones, tests give fakes.
    struct Services {
        // The Codex state bridge's entries.
        std::function<std::vector<CodexStateBridge::Candidate>()> candidates;
        std::function<std::optional<std::string>(const std::string& paneID)> connectedThreadId;
        // The live pane with that id (its identity), or null.
        std::function<std::shared_ptr<const void>(const std::string& paneID)> livePane;
        std::function<bool(const std::string& paneID)> runsCodex;
        std::function<bool()> connected;
        // Types the answer into the pane; asks `stillValid` before each
        // step and calls `completion` once, on the main thread.
        std::function<void(const CodexQuestionAnswer& answer, const std::string& paneID,
                           std::function<bool()> stillValid, AgentInjector::Completion completion)>
            type;
        // One "codex.question.result" line with this text.
        std::function<void(const std::string& text)> send;
    };

    explicit HarborCodexAnswers(Services services);

    // The command's text; nothing at all when it is no answer.
    void receive(std::string_view text);
    void answer(const CodexQuestionAnswer& answer);

    std::size_t rememberedCount() const { return results_.size(); }
    std::optional<Outcome> remembered(const std::string& requestId) const;
    bool inFlight(const std::string& requestId) const { return inFlight_.contains(requestId); }
    // The outcome object as compact JSON ("error" is "" without one).
    static std::string outcomeText(const std::string& requestId, const Outcome& outcome);

private:
    void reply(const std::string& requestId, Outcome outcome);

    Services services_;
    std::map<std::string, Outcome> results_;
    std::set<std::string> inFlight_;
    // Completions of answers still typing check it: the flow may be gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnwick
