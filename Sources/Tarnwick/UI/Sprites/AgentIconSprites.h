#pragma once
// The three agents' status sprites: 11 states each, same timings, each
// agent's own mark in the inner 5 × 5 dots (Claude an asterisk, Codex a
// double chevron pointing right, Gemini a diamond) and the outer ring left for
// effects. Built once on first use, main thread.
//
// Frames use the agent alphabet: "A" to "J" rising opacity, "o" a dot in the
// contrasting colour, "." unlit.

#include <map>
#include <string>

#include "Tarnwick/UI/Sprites/AgentSpriteData.h"

namespace tarnwick::AgentIconSprites {

const std::map<std::string, DotSprite>& claude();
const std::map<std::string, DotSprite>& codex();
const std::map<std::string, DotSprite>& gemini();
// "A" 0.25 … "J" 1.0 and "o" 1.0; other characters draw at 1.0.
const std::map<char, double>& opacity();

}  // namespace tarnwick::AgentIconSprites
