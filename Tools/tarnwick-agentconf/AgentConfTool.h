#pragma once
// tarnwick-agentconf [--settings FILE] [--hook PATH] COMMAND ...
//   hooks status | hooks connect AGENT | hooks disconnect AGENT | hooks autowire
//   claude-inbound [VALUE | --clear]
//   codex-tui on|off
//   routing plan [PRESET] | routing apply PRESET | routing revert | routing hand-edited
//   cli-install SOURCE
//   guidance sync --on|--off --cli SOURCE
// Prints one JSON object on standard output; exit 0 on success, 1 when the
// operation failed, 2 on a usage error.

#include <string>
#include <vector>

namespace tarnwick {

int runAgentConf(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace tarnwick
