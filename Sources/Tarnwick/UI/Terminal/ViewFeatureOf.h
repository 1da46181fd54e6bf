#pragma once
// A feature attached to an application terminal view, for callers that need
// only the feature and not the assisted view.

#include "Tarnwick/UI/Terminal/Feature/TerminalFeatures.h"

namespace tarnwick {

class SuggestingTerminalView;

TerminalFeatures& featuresOf(SuggestingTerminalView& view);

template <class Feature>
Feature& featureOf(SuggestingTerminalView& view) {
    return *featuresOf(view).find<Feature>();
}

}  // namespace tarnwick
