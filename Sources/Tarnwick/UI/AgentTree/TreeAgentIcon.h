#pragma once
// An agent sprite inside a tree card or popover: hosts one AgentDotSpriteView
// (so it shares the frame cache and the ticker, and the sprite registry
// lists it with its label) at its side times the canvas zoom. A change of
// state is applied to the same sprite view; only a change of zoom makes a
// new one (a sprite view's side is fixed). Main thread.

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/UI/Sprites/AgentSpriteData.h"

namespace tarnwick {

class AgentDotSpriteView;

class TreeAgentIcon : public QWidget {
    Q_OBJECT
public:
    // A fixed state, or a function the sprite view asks for the current one.
    struct Source {
        std::optional<AgentSpriteState> value{};
        std::function<AgentSpriteState()> live{};
        static Source fixed(AgentSpriteState state) { return {std::move(state), {}}; }
        static Source following(std::function<AgentSpriteState()> provider) {
            return {std::nullopt, std::move(provider)};
        }
    };

    TreeAgentIcon(AgentKind kind, double side, Source source, std::optional<std::string> label = std::nullopt,
                  QWidget* parent = nullptr);

    // With a live source the sprite view re-reads the provider it was made
    // with; with a fixed one it takes the new state.
    void apply(const Source& source);
    void setZoom(double zoom);

    AgentKind kind() const { return kind_; }
    double side() const { return side_; }
    AgentDotSpriteView* sprite() const { return sprite_; }

private:
    void build(std::optional<AgentSpriteState> state);

    AgentKind kind_;
    double side_;
    double zoom_ = 1;
    Source source_;
    std::optional<std::string> label_;
    AgentDotSpriteView* sprite_ = nullptr;
};

}  // namespace tarnwick
