#pragma once
// The commands of quillset-probe; every position is in UTF-16 code units.

#include <iosfwd>
#include <string>
#include <vector>

namespace quillset::probe {

// Returns the exit code: 0 done, 2 bad usage or input.
int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace quillset::probe
