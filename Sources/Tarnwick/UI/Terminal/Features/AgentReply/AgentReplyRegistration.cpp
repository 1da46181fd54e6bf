// The approval chips take Ctrl+1…3 before the AI bar and the find chords.
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureRegistry.h"
#include "Tarnwick/UI/Terminal/Features/AgentReply/AgentReplyController.h"

namespace tarnwick {

extern "C" {
TerminalFeatureFolder tarnwickTerminalFeaturesAgentReply{featureMadeFrom<AgentReplyController>("agent reply", 20)};
}

}  // namespace tarnwick
