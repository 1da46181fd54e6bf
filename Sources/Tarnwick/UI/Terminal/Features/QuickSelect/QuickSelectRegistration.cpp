// Quick select sees keys before every other feature: while its labels show,
// it takes them all.
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureRegistry.h"
#include "Tarnwick/UI/Terminal/Features/QuickSelect/QuickSelectFeature.h"

namespace tarnwick {

extern "C" {
TerminalFeatureFolder tarnwickTerminalFeaturesQuickSelect{featureMadeFrom<QuickSelectFeature>("quick select", 10)};
}

}  // namespace tarnwick
