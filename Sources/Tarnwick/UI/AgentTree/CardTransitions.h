#pragma once
// The insert and remove transitions of the canvas's cards: a card that joins
// fades in and grows from 0.92 of its size, one that leaves fades out and
// shrinks, each about its centre. The layout never sees them; the canvas
// paints a card with `opacity` and `scale` of its appearance and keeps a
// leaving card's last picture until its appearance reaches 0. Time is in
// seconds of whatever clock the caller steps with. Main thread.

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

class CardTransitions {
public:
    // Hidden to shown (and back) in this long.
    static constexpr double duration = 0.3;
    static constexpr double hiddenScale = 0.92;

    // The cards now laid out. The first call shows its cards at once (a
    // canvas that opens does not animate); later, a new key starts hidden
    // and an absent one starts leaving. A leaving key that comes back turns
    // round from where it is.
    void setCards(const std::set<std::string>& keys, double now);
    // Moves every appearance to `now`; finished leavers are forgotten.
    void step(double now);

    // 0 hidden … 1 shown; 1 for a card that is not moving.
    double appearance(const std::string& key) const;
    bool moving() const { return !states_.empty(); }
    bool leaving(const std::string& key) const;
    // The keys fading out, for the canvas to paint from their last picture.
    std::vector<std::string> leavers() const;

    // The eased appearance as opacity, and the scale about the centre.
    static double opacity(double appearance);
    static double scale(double appearance);

private:
    struct State {
        double value = 0;
        double target = 1;
    };
    std::map<std::string, State> states_;  // only cards on the move
    std::set<std::string> shown_;
    double last_ = 0;
    bool started_ = false;
};

}  // namespace tarnwick
