#pragma once
// tarnwick-assist nl and nl-available: a natural-language request through a
// local agent, as the prompt bar makes it.

#include <string>
#include <vector>

namespace tarnwick::assist {

// nl [--backend auto|claude|codex] [--cwd DIR] [--limit-s N] [--stall-s N]
//    [--cancel-after-s N] QUERY
// One {"state"} line per presentation change, then {"backend", "result"}.
int runNl(const std::vector<std::string>& args);
// nl-available NAME: true or false.
int runNlAvailable(const std::vector<std::string>& args);

}  // namespace tarnwick::assist
