#pragma once
// The bash and fish integration files below their version header line.

#include <string>

namespace tarnwick::panes {

std::string bashRcBody();
std::string fishInitBody();

}  // namespace tarnwick::panes
