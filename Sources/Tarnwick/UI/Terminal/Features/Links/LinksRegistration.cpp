// Links under the pointer: before the previews and the context menu that
// ask them.
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureRegistry.h"
#include "Tarnwick/UI/Terminal/Features/Links/LinksFeature.h"

namespace tarnwick {

extern "C" {
TerminalFeatureFolder tarnwickTerminalFeaturesLinks{featureMadeFrom<LinksFeature>("links", 60)};
}

}  // namespace tarnwick
