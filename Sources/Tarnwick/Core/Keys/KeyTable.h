#pragma once
// The main menu as data: every command with its menu, title, selector, tag
// and built-in chord. The menu bar is built from it and the key bindings
// take its chords as defaults, so a window shortcut elsewhere asks
// `defaultChord` instead of writing its own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/Keys/KeyChord.h"

namespace tarnwick {

struct MenuCommand {
    enum class Kind { item, separator };
    // Top-level menu titles, fixed in every language.
    std::string menu;
    Kind kind = Kind::item;
    // A localisation key ("menu.newTab"), or empty with `fixedTitle` set.
    std::string titleKey;
    std::string fixedTitle;
    // The action's selector, colon included ("newTab:").
    std::string selector;
    int tag = 0;
    // Passed to a receiver that takes an int (the find code, the tab number).
    std::optional<int> argument;
    KeyChord chord;
};

// Top-level menus in bar order: "tarnwick", "Shell", "Edit", "View", "Window".
const std::vector<std::string>& mainMenuTitles();
const std::vector<MenuCommand>& mainMenuTable();
// The table itself; the View menu's debug view item only with the debug log on.
std::vector<MenuCommand> mainMenuCommands(bool withDebugView);

// "newTab:" or, with a tag, "performFindPanelAction:#2".
std::string commandID(std::string_view selector, int tag);
// The built-in chord of a command, when the table has one.
std::optional<KeyChord> defaultChord(std::string_view selector, int tag = 0);
// Quick Look or look up under the pointer: a chord the terminal view answers
// itself, outside the menu, shown beside the context menu's preview items.
KeyChord lookUpChord();

}  // namespace tarnwick
