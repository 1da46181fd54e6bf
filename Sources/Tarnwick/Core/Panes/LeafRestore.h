#pragma once
// Whether a saved leaf comes back at restore, for the kinds that need
// something outside the layout: the markdown file, the code root, the git
// repository, the terminal pane a tree follows. The tab builds what these
// rules keep and drops the rest once every window of the restore exists.
// Pure; the caller looks the facts up.

#include <optional>
#include <string>

#include "Tarnwick/Core/Panes/SavedLayout.h"

namespace tarnwick::panes {

// The pane a tree leaf's "treeSource" names, as the restore finds it.
struct TreeSourceFacts {
    bool found = false;
    bool terminal = false;
    // It already has a tree of the leaf's kind (an earlier leaf took it).
    bool bound = false;
};

struct LeafRestoreFacts {
    bool pathIsFile = false;    // "markdownPath"
    bool rootIsFolder = false;  // "codeRoot", or "gitRepo" for a git leaf
    TreeSourceFacts source;
};

// The reason logged when the leaf is dropped: "(repo missing)" for a file,
// folder or repository that is gone, "(unresolved)" for a tree without its
// source; none when the leaf is rebuilt.
std::optional<std::string> leafRestoreDrop(const SavedLayout::Pane& leaf, const LeafRestoreFacts& facts);

}  // namespace tarnwick::panes
