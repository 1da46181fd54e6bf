/*
 * Holds a linear appearance from 0 to 1 for cards on the move, and eases it only when it is turned
 * into opacity or scale. setCards compares the new keys with the previous ones and sets targets;
 * step moves the values by the elapsed time and erases those that arrive.
 */
#include "Tarnwick/UI/AgentTree/CardTransitions.h"

#include <algorithm>

namespace tarnwick {

void CardTransitions::setCards(const std::set<std::string>& keys, double now) {
    if (!started_) {
        started_ = true;
        shown_ = keys;
        last_ = now;
        return;
    }
    // Time up to now must count towards the old targets, and a new entry must not be charged for
    // time before it joined.
    step(now);
    for (const auto& key : keys)
        if (!shown_.contains(key)) {
            // An existing entry keeps its value and only turns round: a card leaving at 0.4 needs
            // 0.18 s to be fully shown again.
            auto [it, added] = states_.try_emplace(key, State{0, 1});
            it->second.target = 1;
        }
    for (const auto& key : shown_)
        if (!keys.contains(key)) {
            auto [it, added] = states_.try_emplace(key, State{1, 0});
            it->second.target = 0;
        }
    shown_ = keys;
}

void CardTransitions::step(double now) {
    // A clock that steps back counts as no time. A step of 0.15 s changes a value by 0.5.
    const double dt = std::max(0.0, now - last_);
    last_ = now;
    const double change = dt / duration;
    for (auto it = states_.begin(); it != states_.end();) {
        State& s = it->second;
        s.value = s.target > s.value ? std::min(s.target, s.value + change) : std::max(s.target, s.value - change);
        // Exact comparison works because min and max return the target itself once it is reached.
        it = s.value == s.target ? states_.erase(it) : std::next(it);
    }
}

double CardTransitions::appearance(const std::string& key) const {
    // A key that has finished leaving also reads 1, so this alone can't tell whether a card is
    // still there.
    auto it = states_.find(key);
    return it == states_.end() ? 1.0 : it->second.value;
}

bool CardTransitions::leaving(const std::string& key) const {
    auto it = states_.find(key);
    return it != states_.end() && it->second.target == 0;
}

std::vector<std::string> CardTransitions::leavers() const {
    std::vector<std::string> out;
    for (const auto& [key, s] : states_)
        if (s.target == 0) out.push_back(key);
    return out;
}

double CardTransitions::opacity(double appearance) {
    const double t = std::clamp(appearance, 0.0, 1.0);
    // An appearance of 0.25 gives opacity 0.15625 and, through scale(), a size of 0.9325.
    return t * t * (3 - 2 * t);  // ease in and out
}

double CardTransitions::scale(double appearance) { return hiddenScale + (1 - hiddenScale) * opacity(appearance); }

}  // namespace tarnwick
