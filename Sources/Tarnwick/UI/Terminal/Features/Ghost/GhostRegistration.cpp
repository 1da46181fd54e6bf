// The ghost after the others and before the prompt gutter, so the layers
// keep their stacking; of the keys it takes only Return on its list, after
// every other feature's.
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureRegistry.h"
#include "Tarnwick/UI/Terminal/Features/Ghost/GhostFeature.h"

namespace tarnwick {

extern "C" {
TerminalFeatureFolder tarnwickTerminalFeaturesGhost{featureMadeFrom<GhostFeature>("ghost", 120)};
}

}  // namespace tarnwick
