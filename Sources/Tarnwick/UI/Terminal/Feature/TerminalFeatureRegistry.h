#pragma once
// Which features every terminal view attaches, and in what order. Each
// feature's folder registers its own, in a <Folder>Registration.cpp that
// defines tarnwickTerminalFeatures<Folder>: nothing else names a feature.
// The build makes whatever links the view take each of those objects from
// its archive, so no registration is lost for want of a reference. They run
// as the program loads, in any order: what fixes the order is each one's
// place in key order, and the list is read sorted by it. Main thread once
// main runs.

#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "Tarnwick/UI/Terminal/Feature/TerminalFeatures.h"

namespace tarnwick {

class TerminalFeatureHost;

struct TerminalFeatureRegistration {
    // Named in the log and in the order's test.
    std::string_view name;
    // A feature with a lower place is attached first: it sees keys first,
    // its layers lie beneath, and it hears every other event first.
    int keyOrder = 0;
    // Makes the feature for one view and attaches it after those before it,
    // which it may find by type.
    void (*attach)(TerminalFeatures& features, TerminalFeatureHost& host) = nullptr;
};

// The registration of a feature made from the host and the features it
// `Needs` (earlier in key order), found by type; it is not attached when
// one of them is not.
template <class Feature, class... Needs>
TerminalFeatureRegistration featureMadeFrom(std::string_view name, int keyOrder) {
    return {name, keyOrder, [](TerminalFeatures& features, TerminalFeatureHost& host) {
                if ((features.find<Needs>() && ...))
                    features.attach(std::make_unique<Feature>(host, *features.find<Needs>()...));
            }};
}

// One folder's features, registered when the program loads.
class TerminalFeatureFolder {
public:
    TerminalFeatureFolder(std::initializer_list<TerminalFeatureRegistration> features);
};

// Every registered feature in key order. Two at one place are a fault of
// the registrations: both are kept, by name, and the log says so.
const std::vector<TerminalFeatureRegistration>& registeredTerminalFeatures();

// Attaches every registered feature to `features`, in key order; one that
// was not attached is logged.
void attachRegisteredTerminalFeatures(TerminalFeatures& features, TerminalFeatureHost& host);

}  // namespace tarnwick
