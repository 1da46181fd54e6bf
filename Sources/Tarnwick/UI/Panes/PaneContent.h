#pragma once
// What a pane shows: the kind behind its `PaneBody`
// (PaneContentRegistry.h), and each kind as the rest of the application
// names it. Apart from the pane's header so the kinds can be named without
// it.

#include <array>
#include <optional>
#include <string_view>

#include "Tarnwick/Core/Panes/SavedLayout.h"

namespace tarnwick {

enum class PaneContent { terminal, agentTree, gitTree, browser, markdown, codeEditor };

// One row per kind: its kind in a saved layout and the flag its leaf sets
// (none for a terminal), the prefix of its log lines, its case name (the
// test driver's), its name for the agent command line and its remote
// viewer's icon, and whether it keeps the folder of the pane it was opened
// from (its file names resolve there).
struct PaneKind {
    PaneContent content;
    panes::SavedLayout::Kind saved;
    std::optional<bool> panes::SavedLayout::Pane::*leafFlag;
    std::string_view logName;
    std::string_view caseName;
    std::string_view cliName;
    std::string_view remoteIcon;
    bool takesSourceFolder;
};

inline constexpr std::array<PaneKind, 6> paneKinds{{
    {PaneContent::terminal, panes::SavedLayout::Kind::terminal, nullptr, "terminal", "terminal", "terminal", "terminal",
     false},
    {PaneContent::agentTree, panes::SavedLayout::Kind::tree, &panes::SavedLayout::Pane::tree, "tree", "agentTree",
     "agent-tree", "agent-tree", false},
    {PaneContent::gitTree, panes::SavedLayout::Kind::git, &panes::SavedLayout::Pane::git, "git", "gitTree", "git-tree",
     "git-branch", false},
    {PaneContent::browser, panes::SavedLayout::Kind::browser, &panes::SavedLayout::Pane::browser, "browser", "browser",
     "browser", "browser", true},
    {PaneContent::markdown, panes::SavedLayout::Kind::markdown, &panes::SavedLayout::Pane::markdown, "markdown",
     "markdown", "markdown", "markdown", true},
    {PaneContent::codeEditor, panes::SavedLayout::Kind::code, &panes::SavedLayout::Pane::code, "code", "codeEditor",
     "code", "code", true},
}};

// The row of a kind.
constexpr const PaneKind& paneKind(PaneContent content) {
    for (const PaneKind& kind : paneKinds)
        if (kind.content == content) return kind;
    return paneKinds.front();
}

// The kind a saved leaf of `saved` rebuilds.
constexpr PaneContent paneContentOf(panes::SavedLayout::Kind saved) {
    for (const PaneKind& kind : paneKinds)
        if (kind.saved == saved) return kind.content;
    return PaneContent::terminal;
}

}  // namespace tarnwick
