#pragma once
// The account switch's steps from the command line (JSON out):
//   relaunch claude --cwd C [--session S] [--target DIR] -- ARGV...
//   relaunch codex --cwd C [--thread T] [--target DIR] [--default DIR] --real PATH --socket S -- ARGS...
//   check claude|codex LINE
//   compare SRC DST
//   stamp FILE
//   place claude --session S --cwd C --source DIR --target DIR --transcript F [--expect-source]
//                [--expect-target SIZE:MTIME_NS|none] [--records DIR]
//   rollout lookup HOME ID | head FILE ID
//   rollout place --source F --source-home H --target-home H2 --thread T
//                 [--expect-target DEV:INO:SIZE:MTIME_NS|none] --quarantine DIR

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// Nothing when `args` is none of these commands; else the exit code
// (0 done, 1 refused or failed, 2 usage).
std::optional<int> runSwitchCommand(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace tarnwick
