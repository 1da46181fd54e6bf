/*
 * Collects the feature registrations made while the program loads and attaches them to a view in
 * key order. Registering only appends and clears the sorted flag; the first read after that sorts,
 * so load order has no effect on the result.
 */
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureRegistry.h"

#include <algorithm>
#include <string>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

namespace {

// Made at the first registration, whichever file's loads first.
struct FeatureRegistryList {
    std::vector<TerminalFeatureRegistration> entries;
    bool sorted = false;
};

// A local static is built on the first call, so a registration that runs before this file's own
// globals still finds a live list.
FeatureRegistryList& featureRegistryList() {
    static FeatureRegistryList list;
    return list;
}

}  // namespace

TerminalFeatureFolder::TerminalFeatureFolder(std::initializer_list<TerminalFeatureRegistration> features) {
    FeatureRegistryList& list = featureRegistryList();
    list.entries.insert(list.entries.end(), features.begin(), features.end());
    list.sorted = false;
}

const std::vector<TerminalFeatureRegistration>& registeredTerminalFeatures() {
    FeatureRegistryList& list = featureRegistryList();
    if (!list.sorted) {
        auto& entries = list.entries;
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            // The name breaks ties, so features sharing a place still get the same order in each
            // run.
            return a.keyOrder != b.keyOrder ? a.keyOrder < b.keyOrder : a.name < b.name;
        });
        // Sorting has made equal places neighbours, so comparing with the previous entry is
        // enough; three at one place log two lines.
        for (std::size_t i = 1; i < entries.size(); ++i)
            if (entries[i].keyOrder == entries[i - 1].keyOrder)
                TWDebugLog::log("features: " + std::string(entries[i - 1].name) + " and " +
                                std::string(entries[i].name) + " share place " + std::to_string(entries[i].keyOrder) +
                                " in key order");
        list.sorted = true;
    }
    return list.entries;
}

void attachRegisteredTerminalFeatures(TerminalFeatures& features, TerminalFeatureHost& host) {
    for (const TerminalFeatureRegistration& registration : registeredTerminalFeatures()) {
        // `attach` returns nothing, so an unchanged count is the sign that it declined.
        const std::size_t before = features.size();
        if (registration.attach) registration.attach(features, host);
        if (features.size() == before)
            TWDebugLog::log("features: " + std::string(registration.name) +
                            " not attached (a feature it needs is missing)");
    }
}

}  // namespace tarnwick
