// Quick Look and pasted images, over the links under the pointer: it notes
// Control-V after the find chords and lets it go on.
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureRegistry.h"
#include "Tarnwick/UI/Terminal/Features/Links/LinksFeature.h"
#include "Tarnwick/UI/Terminal/Features/Preview/PreviewFeature.h"

namespace tarnwick {

extern "C" {
TerminalFeatureFolder tarnwickTerminalFeaturesPreview{featureMadeFrom<PreviewFeature, LinksFeature>("preview", 80)};
}

}  // namespace tarnwick
