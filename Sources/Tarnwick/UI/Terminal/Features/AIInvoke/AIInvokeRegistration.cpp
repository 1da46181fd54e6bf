// The AI bar's Escape comes after the approval chips' keys, before the find
// chords.
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureRegistry.h"
#include "Tarnwick/UI/Terminal/Features/AIInvoke/AIInvokeFeature.h"

namespace tarnwick {

extern "C" {
TerminalFeatureFolder tarnwickTerminalFeaturesAIInvoke{featureMadeFrom<AIInvokeFeature>("ai invoke", 30)};
}

}  // namespace tarnwick
