#pragma once
// quillset-edit --flip: the native flip view driven by JSON lines (FlipSession.cpp).

#include <optional>
#include <string>

namespace quillset::edit {

// Runs the application's event loop; the path is nullopt for an untitled view.
int runFlip(const std::optional<std::string>& path);

}  // namespace quillset::edit
