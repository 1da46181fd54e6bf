#pragma once
// The agent status sprite's state value, the alphabet of the application's
// own sprite and the clock that turns a time into a frame index. The sprite
// record itself (`DotSprite`) lives with the application's own table.

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "Tarnwick/UI/Sprites/TarnwickSprite.h"

namespace tarnwick {

struct AgentSpriteState {
    using Time = std::chrono::system_clock::time_point;
    std::string key;
    // When the state began; one-shot sprites play from here.
    std::optional<Time> since;

    AgentSpriteState() : key("logo") {}
    explicit AgentSpriteState(std::string k, std::optional<Time> s = std::nullopt) : key(std::move(k)), since(s) {}
    // A bare literal: the key, no start time.
    AgentSpriteState(const char* k) : key(k) {}  // NOLINT(google-explicit-constructor)
    bool operator==(const AgentSpriteState&) const = default;
};

namespace AgentSprite {
// "#" 1.0, "+" 0.52, "-" 0.22, "o" 0.92; other characters draw at 1.0.
const std::map<char, double>& opacity();
}  // namespace AgentSprite

namespace AgentSpriteClock {
// The frame a looping sprite shows at absolute time `clock` (seconds): every
// view of the same sprite agrees. 0 without frames, fps or a finite clock.
int loopFrame(const DotSprite& sprite, double clock);
// The frame a one-shot sprite shows `elapsed` seconds after its state began;
// it holds its last frame. 0 before the start or for a non-finite time.
int onceFrame(const DotSprite& sprite, double elapsed);
}  // namespace AgentSpriteClock

}  // namespace tarnwick
