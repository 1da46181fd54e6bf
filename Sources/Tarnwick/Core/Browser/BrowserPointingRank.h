#pragma once
// Which agent panes of a window a browser pane offers a pointing to, in
// which order, and which one it picks without asking: the pane it was
// opened for first, then its owning agent, then the one it last sent to;
// with several candidates and none of those, the user chooses.

#include <optional>
#include <string>
#include <vector>

namespace tarnwick::browserpointing {

struct Relation {
    std::optional<std::string> originID;  // pane the browser was opened for
    std::optional<std::string> owner;     // owning agent's token or id
    std::optional<std::string> choiceID;  // pane that last received a pointing
};

struct Candidate {
    std::string dragID;
    std::optional<std::string> paneToken;
};

// 0 origin, 1 owner, 2 last choice, 3 none of them.
int rank(const Candidate& candidate, const Relation& relation);
// Stable by rank: equal ranks keep window order.
std::vector<Candidate> ordered(std::vector<Candidate> candidates, const Relation& relation);
std::optional<std::string> autoTarget(const std::vector<Candidate>& ordered, const Relation& relation);

}  // namespace tarnwick::browserpointing
