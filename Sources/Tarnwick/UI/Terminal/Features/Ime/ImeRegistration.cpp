// The input method's candidate window follows the caret; it takes no keys.
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureRegistry.h"
#include "Tarnwick/UI/Terminal/Features/Ime/ImeCandidateFollower.h"

namespace tarnwick {

extern "C" {
TerminalFeatureFolder tarnwickTerminalFeaturesIme{featureMadeFrom<ImeCandidateFollower>("input method", 50)};
}

}  // namespace tarnwick
