#include "Tarnwick/UI/Sprites/AgentSpriteData.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

const std::map<char, double>& AgentSprite::opacity() {
    static const std::map<char, double> table = {{'#', 1.0}, {'+', 0.52}, {'-', 0.22}, {'o', 0.92}};
    return table;
}

namespace {
// Truncation of a finite, non-negative product capped at the last frame; the
// caller has ruled out NaN and infinity, which would make the cast undefined.
int capped(double product, std::size_t frames) {
    const double last = static_cast<double>(frames - 1);
    if (!(product >= 0)) return 0;
    return static_cast<int>(std::trunc(std::min(product, last)));
}
}  // namespace

int AgentSpriteClock::loopFrame(const DotSprite& sprite, double clock) {
    if (sprite.frames.empty() || !(sprite.fps > 0) || !std::isfinite(clock) || !std::isfinite(sprite.fps)) return 0;
    const double period = static_cast<double>(sprite.frames.size()) / sprite.fps;
    double t = std::fmod(clock, period);
    if (t < 0) t += period;
    return capped(sprite.fps * t, sprite.frames.size());
}

int AgentSpriteClock::onceFrame(const DotSprite& sprite, double elapsed) {
    if (sprite.frames.empty() || !(sprite.fps > 0) || !std::isfinite(elapsed) || !std::isfinite(sprite.fps)) return 0;
    return capped(sprite.fps * elapsed, sprite.frames.size());
}

}  // namespace tarnwick
