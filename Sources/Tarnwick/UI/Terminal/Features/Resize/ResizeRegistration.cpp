// Coalesced resizing and the size display; it takes no keys.
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureRegistry.h"
#include "Tarnwick/UI/Terminal/Features/Resize/ResizeFeature.h"

namespace tarnwick {

extern "C" {
TerminalFeatureFolder tarnwickTerminalFeaturesResize{featureMadeFrom<ResizeFeature>("resize", 70)};
}

}  // namespace tarnwick
