#pragma once
// The probe's clipboard commands; they need a display and run their own
// QGuiApplication.

#include <string>
#include <vector>

namespace quillset::probe {

// `copy FILE [--hold S]` and `paste-image [--out PNG]`; -1 when args name
// neither command.
int clipboardCommand(int argc, char** argv, const std::vector<std::string>& args);

}  // namespace quillset::probe
