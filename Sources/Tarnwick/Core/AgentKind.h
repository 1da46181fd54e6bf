#pragma once
// The coding agents the pane readers know by their screens.

namespace tarnwick {

enum class AgentKind { claude, codex, gemini };

}  // namespace tarnwick
