#pragma once
// `quillset-probe style`: the styler's attribute runs for a file and a caret,
// one JSON line per run.

#include <iosfwd>
#include <string>
#include <vector>

namespace quillset::probe {

// Needs a QGuiApplication. Returns 0, or 2 for bad usage or input.
int style(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// -1 when `args` is not a style command; else makes an offscreen application and runs it.
int styleCommand(int argc, char** argv, const std::vector<std::string>& args);

}  // namespace quillset::probe
