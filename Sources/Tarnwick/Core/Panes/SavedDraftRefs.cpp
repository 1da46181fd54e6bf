/*
 * Walks each saved tab's layout down to its pane leaves and gathers the markdown and code draft
 * ids into one set, where a repeated id counts once; tabs without a layout add nothing.
 */
#include "Tarnwick/Core/Panes/SavedDraftRefs.h"

namespace tarnwick::panes {

std::set<std::string> referencedDraftIDs(const SavedWindows& windows) {
    std::set<std::string> ids;
    for (const auto& tabs : windows)
        for (const auto& tab : tabs) {
            if (!tab.layout) continue;
            for (const SavedLayout::Pane* pane : tab.layout->leaves()) {
                if (pane->markdownDraft) ids.insert(*pane->markdownDraft);
                if (pane->codeDrafts)
                    for (const auto& [path, id] : *pane->codeDrafts) ids.insert(id);
            }
        }
    return ids;
}

}  // namespace tarnwick::panes
