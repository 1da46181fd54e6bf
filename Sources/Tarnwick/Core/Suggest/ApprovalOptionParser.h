#pragma once
// Finds the choices of an agent's approval menu (numbered lines) or yes/no
// prompt in the last screen lines, for the approval chips. Pure; any thread.

#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/Grid/GridText.h"

namespace tarnwick {

struct ApprovalOption {
    std::string label;
    std::optional<int> number;  // nothing for yes/no prompts
    bool selected = false;      // carries the selection marker "❯"
    bool operator==(const ApprovalOption&) const = default;
};

class ApprovalOptionParser {
public:
    ApprovalOptionParser() = delete;
    static std::vector<ApprovalOption> parse(const ScreenLines& lines);
};

}  // namespace tarnwick
