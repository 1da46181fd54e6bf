// The conversation archive's find chords come after the AI bar's Escape.
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureRegistry.h"
#include "Tarnwick/UI/Terminal/Features/Archive/ArchiveFeature.h"

namespace tarnwick {

extern "C" {
TerminalFeatureFolder tarnwickTerminalFeaturesArchive{featureMadeFrom<ArchiveFeature>("archive", 40)};
}

}  // namespace tarnwick
