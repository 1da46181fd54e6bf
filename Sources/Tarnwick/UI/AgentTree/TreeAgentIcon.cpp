/*
 * Keeps one sprite view in a square widget and decides whether a change updates it or replaces it.
 * build makes the view for the current side and zoom, apply feeds it states, and setZoom goes
 * through build again.
 */
#include "Tarnwick/UI/AgentTree/TreeAgentIcon.h"

#include <cmath>

#include "Tarnwick/UI/Sprites/AgentDotSpriteView.h"

namespace tarnwick {

TreeAgentIcon::TreeAgentIcon(AgentKind kind, double side, Source source, std::optional<std::string> label,
                             QWidget* parent)
    : QWidget(parent), kind_(kind), side_(side), source_(std::move(source)), label_(std::move(label)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    build(source_.value);
}

void TreeAgentIcon::build(std::optional<AgentSpriteState> state) {
    delete sprite_;
    const double side = side_ * zoom_;
    sprite_ = new AgentDotSpriteView(kind_, side, source_.live ? source_.live : AgentDotSpriteView::Provider{},
                                     source_.live ? std::nullopt : state, this);
    sprite_->debugLabel = label_;
    // Rounded up so a fractional side still fits: 26 at zoom 1.25 is 32.5, giving a 33 pixel
    // widget.
    const int pixels = static_cast<int>(std::ceil(side));
    setFixedSize(pixels, pixels);
    sprite_->setGeometry(0, 0, pixels, pixels);
    sprite_->show();
}

void TreeAgentIcon::apply(const Source& source) {
    // The source kept from construction decides; with a live one the argument is ignored.
    if (source_.live) {
        sprite_->apply(source_.live());
        return;
    }
    source_.value = source.value;
    if (source.value) sprite_->apply(*source.value);
}

void TreeAgentIcon::setZoom(double zoom) {
    if (zoom <= 0 || zoom == zoom_) return;
    zoom_ = zoom;
    // A fixed state is read from the old sprite before build deletes it.
    build(source_.live ? std::nullopt : std::optional<AgentSpriteState>(sprite_->state()));
}

}  // namespace tarnwick
