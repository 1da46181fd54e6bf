#pragma once
// What a pane shows: the kind behind its `PaneBody`
// (PaneContentRegistry.h). Apart from the pane's header so the kinds can be
// named without it.

namespace tarnwick {

enum class PaneContent { terminal, agentTree, gitTree, browser, markdown, codeEditor };

}  // namespace tarnwick
