#pragma once
// The draft identifiers that saved windows still reference: the code
// editors' drafts by path and the markdown panes' drafts. Drafts outside
// this set may be collected once old.

#include <set>
#include <string>

#include "Tarnwick/Core/Panes/SavedLayoutJSON.h"

namespace tarnwick::panes {

std::set<std::string> referencedDraftIDs(const SavedWindows& windows);

}  // namespace tarnwick::panes
