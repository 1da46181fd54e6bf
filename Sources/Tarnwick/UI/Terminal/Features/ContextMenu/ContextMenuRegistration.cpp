// The right click's menu, built from the links and previews under the
// point; it takes no keys.
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureRegistry.h"
#include "Tarnwick/UI/Terminal/Features/ContextMenu/ContextMenuFeature.h"
#include "Tarnwick/UI/Terminal/Features/Links/LinksFeature.h"
#include "Tarnwick/UI/Terminal/Features/Preview/PreviewFeature.h"

namespace tarnwick {

extern "C" {
TerminalFeatureFolder tarnwickTerminalFeaturesContextMenu{
    featureMadeFrom<ContextMenuFeature, LinksFeature, PreviewFeature>("context menu", 100)};
}

}  // namespace tarnwick
