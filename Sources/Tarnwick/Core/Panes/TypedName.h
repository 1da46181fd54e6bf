#pragma once
// A name the user typed for a tab, pane or group: what is stored of it.

#include <optional>
#include <string>

namespace tarnwick::panes {

// Longest name kept, in characters.
inline constexpr std::size_t maxTypedNameCharacters = 200;

// Blanks around it removed, an agent's status glyph in front removed, control
// characters (C0, C1) and bidirectional controls dropped (they would reach
// titles and headers), cut at `maxTypedNameCharacters`. Nothing left: no name.
std::optional<std::string> typedName(const std::string& text);

}  // namespace tarnwick::panes
