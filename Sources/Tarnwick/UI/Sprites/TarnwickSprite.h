#pragma once
// The application's own status sprites: nine animated 7 × 7 dot frames
// built on the product mark, shown by the agent status sprite view for
// panes that show no particular agent. Built once; any thread may read.
//
// Symbols: "." unlit, then lit in decreasing strength "#", "o" (an eye),
// "+", "-".

#include <map>
#include <string>
#include <vector>

namespace tarnwick {

struct DotSprite {
    double fps = 1;
    bool loops = true;
    // The frame shown instead of the animation when motion is reduced.
    int still = 0;
    int hueStep = 1;
    // Each frame: 7 rows of 7 characters, row 0 at the top.
    std::vector<std::vector<std::string>> frames;
};

class TarnwickSprite {
public:
    TarnwickSprite() = delete;
    static const std::map<std::string, DotSprite>& table();
};

}  // namespace tarnwick
