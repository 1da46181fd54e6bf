// The multi-line paste question answers the key table before the ghost hears
// of the same key; the selection's copy comes last, as it was made after
// every other feature.
#include <memory>

#include "Ansiloom/View/TerminalView.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureHost.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureRegistry.h"
#include "Tarnwick/UI/Terminal/Features/Paste/PasteFeature.h"
#include "Tarnwick/UI/Terminal/Features/Paste/SelectionAutoCopy.h"

namespace tarnwick {

extern "C" {
TerminalFeatureFolder tarnwickTerminalFeaturesPaste{
    featureMadeFrom<PasteFeature>("paste", 110),
    {
        .name = "selection copy",
        .keyOrder = 140,
        .attach =
            [](TerminalFeatures& features, TerminalFeatureHost& host) {
                ansiloom::view::TerminalView& view = host.engineView();
                features.attach(std::make_unique<SelectionAutoCopy>(SelectionAutoCopy::Host{
                    .enabled = [] { return AppSettings::autoCopySelection(); },
                    .selectionActive = [&view] { return view.selectionActive(); },
                    .selection = [&view] { return view.getSelection(); },
                }));
            },
    },
};
}

}  // namespace tarnwick
