// The agent's turn follows what the user sends and what the agent prints,
// and drops or hurries the reply suggestion; it takes no keys.
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureRegistry.h"
#include "Tarnwick/UI/Terminal/Features/AgentReply/AgentReplyController.h"
#include "Tarnwick/UI/Terminal/Features/AgentTurn/AgentTurnFeature.h"

namespace tarnwick {

extern "C" {
TerminalFeatureFolder tarnwickTerminalFeaturesAgentTurn{
    featureMadeFrom<AgentTurnFeature, AgentReplyController>("agent turn", 90)};
}

}  // namespace tarnwick
