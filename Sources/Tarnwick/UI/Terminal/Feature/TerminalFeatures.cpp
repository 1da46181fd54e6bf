/*
 * Answers questions about the agent by asking the listening features in key order and returning
 * the first answer that is not empty.
 */
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatures.h"

namespace tarnwick {

std::optional<AgentDecision> TerminalFeatures::agentDecision() {
    if (!listens(Hook::agentState)) return std::nullopt;
    for (const auto& feature : features_)
        if (feature->hooks() & Hook::agentState)
            if (std::optional<AgentDecision> decision = feature->onAgentDecision()) return decision;
    return std::nullopt;
}

// A feature that answers null passes the question on to the next one.
const AgentTurnState* TerminalFeatures::agentTurn() const {
    if (!listens(Hook::agentState)) return nullptr;
    for (const auto& feature : features_)
        if (feature->hooks() & Hook::agentState)
            if (const AgentTurnState* turn = feature->onAgentTurn()) return turn;
    return nullptr;
}

}  // namespace tarnwick
