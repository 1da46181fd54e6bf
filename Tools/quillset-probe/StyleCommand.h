#pragma once
// `quillset-probe style`: the styler's attribute runs for a file and a caret,
// one JSON line per run.

#include <iosfwd>
#include <string>
#include <vector>

#include "Quillset/Style/MarkdownEditorConfiguration.h"

namespace quillset::probe {

// Needs a QGuiApplication. Returns 0, or 2 for bad usage or input.
int style(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// `lines FILE --at N`: the caret line queries; `table-image FILE --out PNG`:
// the first table drawn, with its edges. Both need a QGuiApplication.
int lines(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int tableImage(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// -1 when `args` is not a style command; else makes an offscreen application and runs it.
// --config: a JSON object of "record.field" keys (or records of fields), or a
// file holding one, applied over `config`; false after a message on `err`.
bool applyConfigArgument(MarkdownEditorConfiguration& config, const std::string& jsonOrFile, std::ostream& err);
int styleCommand(int argc, char** argv, const std::vector<std::string>& args);

}  // namespace quillset::probe
