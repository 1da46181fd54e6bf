/*
 * Ranks panes by their relation to a browser pane, sorts them by that rank and picks a target when
 * one stands out.
 */
#include "Tarnwick/Core/Browser/BrowserPointingRank.h"

#include <algorithm>

namespace tarnwick::browserpointing {

int rank(const Candidate& c, const Relation& r) {
    if (r.originID && *r.originID == c.dragID) return 0;
    // A pane with a token is compared by that token; its dragID counts only when it has none.
    if (r.owner && (*r.owner == c.paneToken.value_or(c.dragID))) return 1;
    if (r.choiceID && *r.choiceID == c.dragID) return 2;
    return 3;
}

std::vector<Candidate> ordered(std::vector<Candidate> candidates, const Relation& relation) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const Candidate& a, const Candidate& b) { return rank(a, relation) < rank(b, relation); });
    return candidates;
}

std::optional<std::string> autoTarget(const std::vector<Candidate>& sorted, const Relation& relation) {
    if (sorted.empty()) return std::nullopt;
    if (sorted.size() == 1) return sorted.front().dragID;
    // Only the front is ranked, so the list must come from ordered().
    if (rank(sorted.front(), relation) <= 2) return sorted.front().dragID;
    return std::nullopt;
}

}  // namespace tarnwick::browserpointing
