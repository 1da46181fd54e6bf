#pragma once
// The name viewers see for this computer: the pretty host name
// (PRETTY_HOSTNAME in /etc/machine-info), else the host name. Any thread.

#include <string>

namespace tarnwick {

std::string hostDisplayName();

}  // namespace tarnwick
