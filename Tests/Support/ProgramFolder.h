#pragma once
// A folder of links to the system programs a test needs, to be its whole
// PATH: the system folders may hold agents installed for everyone (claude,
// codex, gemini in /usr/bin), and a test that decides which agents exist
// must not find them there.

#include <initializer_list>
#include <string>

#include "Support/TempFolder.h"

namespace tarnwick::test {

// Makes `relative` inside `folder` and links each named program into it from
// /usr/bin or /bin; returns the folder's path. A missing program throws.
std::string linkPrograms(const TempFolder& folder, const std::string& relative,
                         std::initializer_list<const char*> programs);

}  // namespace tarnwick::test
