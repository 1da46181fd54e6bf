#pragma once
// The text a key stands for when the view's features compare keys: letters
// and digits by their key whatever the modifiers (Ctrl+A is "a", not the
// control character), everything else by the text the event carries.

#include <string>

class QKeyEvent;

namespace tarnwick {

std::string keyCharacters(const QKeyEvent& event);

}  // namespace tarnwick
