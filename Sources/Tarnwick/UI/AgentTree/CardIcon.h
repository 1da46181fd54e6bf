#pragma once
// The icon of a tree card: an agent's sprite in a fixed state, or one of the
// tree glyphs in a colour.

#include <string>

#include <QColor>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/UI/AgentTree/LucideIcon.h"
#include "Tarnwick/UI/Sprites/AgentSpriteData.h"

namespace tarnwick {

struct CardIcon {
    enum class Case { agent, glyph };
    Case which = Case::glyph;
    AgentKind kind = AgentKind::claude;
    AgentSpriteState state{};
    LucideIcon::Glyph glyph = LucideIcon::Glyph::bot;
    QColor color{};

    static CardIcon agent(AgentKind kind, AgentSpriteState state) {
        return {.which = Case::agent, .kind = kind, .state = std::move(state)};
    }
    static CardIcon glyphIcon(LucideIcon::Glyph glyph, QColor color) {
        return {.which = Case::glyph, .glyph = glyph, .color = color};
    }
    // "agent:KIND:KEY" or "glyph:NAME".
    std::string reportName() const {
        if (which == Case::agent) return "agent:" + std::string(agentKindName(kind)) + ":" + state.key;
        return "glyph:" + std::string(LucideIcon::name(glyph));
    }
};

}  // namespace tarnwick
