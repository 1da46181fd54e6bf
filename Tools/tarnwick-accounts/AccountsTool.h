#pragma once
// tarnwick-accounts COMMAND ...
//   claude|codex add NAME
//   claude|codex list
//   claude|codex import
//   claude|codex remove NAME [--ignore|--delete]   (waits for the deletion)
//   claude|codex prepare DIR DEFAULT
//   claude mcp-sync SRC DST [--cwd C] [--create]
//   codex filter-config FILE                       (prints the filtered text)
//   identity claude|codex [DIR]
//   relaunch, check, compare, stamp, place, rollout: see SwitchCommands.h
// Prints JSON on standard output; exit 0 on success, 1 when the operation
// failed, 2 on a usage error. Needs a QCoreApplication.

#include <string>
#include <vector>

namespace tarnwick {

int runAccountsTool(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace tarnwick
