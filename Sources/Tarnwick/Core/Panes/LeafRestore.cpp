/*
 * Maps each leaf kind to the facts it depends on and returns a drop reason or nothing; browser and
 * terminal leaves need no facts and always come back.
 */
#include "Tarnwick/Core/Panes/LeafRestore.h"

namespace tarnwick::panes {

std::optional<std::string> leafRestoreDrop(const SavedLayout::Pane& leaf, const LeafRestoreFacts& facts) {
    const std::string gone = "(repo missing)", unresolved = "(unresolved)";
    const TreeSourceFacts& source = facts.source;
    // A source must exist, be a terminal and have no tree of this kind yet, so of two leaves
    // naming one terminal the second is dropped.
    const bool sourceFree = source.found && source.terminal && !source.bound;
    switch (leafKind(leaf)) {
        case SavedLayout::Kind::markdown:
            // A file that went away is not reopened on its draft: the draft
            // belonged to that file.
            if (leaf.markdownPath) return facts.pathIsFile ? std::nullopt : std::optional(gone);
            return leaf.markdownDraft ? std::nullopt : std::optional(gone);
        case SavedLayout::Kind::code: return leaf.codeRoot && facts.rootIsFolder ? std::nullopt : std::optional(gone);
        case SavedLayout::Kind::git:
            // Tested before the source, so a git leaf lacking both is reported as "(repo
            // missing)".
            if (!leaf.gitRepo || !facts.rootIsFolder) return gone;
            return leaf.treeSource && sourceFree ? std::nullopt : std::optional(unresolved);
        case SavedLayout::Kind::tree: return leaf.treeSource && sourceFree ? std::nullopt : std::optional(unresolved);
        case SavedLayout::Kind::browser:
        case SavedLayout::Kind::terminal: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tarnwick::panes
