#pragma once

#include <cstdio>
#include <string>

#include <QRect>

namespace tarnwick {

// A frame as the layout checks and debug logs print it: "(x, y, w, h)".
inline std::string frameText(const QRect& r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.1f, %.1f, %.1f, %.1f)", double(r.x()), double(r.y()), double(r.width()),
                  double(r.height()));
    return buf;
}

}  // namespace tarnwick
