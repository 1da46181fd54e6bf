#pragma once
// Shows a file selected in the desktop's file manager; without one answering
// on the session bus, its folder opens with the desktop's handler.

#include <string>

namespace tarnwick {

void revealInFileManager(const std::string& file);

}  // namespace tarnwick
