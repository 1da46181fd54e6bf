/*
 * Copies the agent tree model into a plain snapshot, orders its entries for the column right of
 * the main card and places sized cards on the canvas. rightItems picks and sorts that column,
 * processColumns uses its keys as roots for the columns further right, and layOut works only from
 * the sizes in its input. Keys carry a kind prefix (sub-, ext-, peer-, proc-) that also looks up
 * return pulses and process parents, so a prefix must change everywhere at once.
 */
#include "Tarnwick/UI/AgentTree/AgentTreeCanvasLayout.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "Tarnwick/Core/AgentDetect/ProcessCardScan.h"

namespace tarnwick {

TreeSnapshot TreeSnapshot::of(const AgentTreeModel& model) {
    return {.subagents = model.subagents(),
            .externalCalls = model.externalCalls(),
            .peerSessions = model.peerSessions(),
            .procs = model.procs(),
            .returnPulses = model.returnPulses(),
            .activity = model.activity(),
            .ended = model.ended()};
}

namespace canvas {

// Lower ranks sort first. A missing state and any name not listed, such as "done", share the last
// rank, so a new state name sinks to the bottom until it is added here.
int attentionRank(const std::optional<std::string>& state) {
    if (!state) return 3;
    const std::string& s = *state;
    if (s == "approval" || s == "input" || s == "failed") return 0;
    if (s == "thinking" || s == "running") return 1;
    if (s == "stalled" || s == "peerwait" || s == "background") return 2;
    return 3;
}

ProcessTree processTree(const TreeSnapshot& tree) {
    std::set<std::string> ids;
    for (const auto& s : tree.subagents) ids.insert(s.id);
    return ProcessCardScan::processTree(tree.procs, ids);
}

std::vector<AgentTreeModel::ChildProc> mainProcs(const TreeSnapshot& tree, const ProcessTree& owners) {
    std::vector<AgentTreeModel::ChildProc> out;
    // A process with an entry in the parent map belongs under another card and is left out here.
    // The map is keyed by the prefixed id, and owners should come from the same snapshot.
    for (const auto& p : tree.procs)
        if (!owners.parent.contains("proc-" + p.id)) out.push_back(p);
    return out;
}

std::vector<RightItem> rightItems(const TreeSnapshot& tree, AgentTreeRecords::Time now) {
    using Time = AgentTreeRecords::Time;
    const Time distantPast = Time::min();
    // True while the entry's last return pulse is younger than onStageWindow, which keeps a
    // finished card on stage for a moment after it ends.
    auto pulsed = [&](const std::string& key) {
        auto it = tree.returnPulses.find(key);
        return it != tree.returnPulses.end() && now - it->second < onStageWindow;
    };
    struct Candidate {
        RightItem item;
        bool onStage;
        int rank;
        Time at;
    };
    std::vector<Candidate> all;
    auto add = [&](TreeCard::Kind kind, const std::string& prefix, const std::string& id, bool onStage,
                   const std::optional<std::string>& state, Time at) {
        all.push_back({{kind, id, prefix + id}, onStage, attentionRank(state), at});
    };
    for (const auto& s : tree.subagents) {
        const bool p = pulsed("sub-" + s.id);
        // A running subagent without a phase counts as "running". A finished one still pulsing
        // does too, giving rank 1; after the pulse it is "done" with rank 3.
        std::optional<std::string> state = s.running ? s.phase.value_or("running") : (p ? "running" : "done");
        // An unknown start time becomes the earliest possible time, which puts the card last among
        // those of equal stage and rank.
        add(TreeCard::Kind::subagent, "sub-", s.id, s.running || p, state, s.startedAt.value_or(distantPast));
    }
    for (const auto& e : tree.externalCalls) {
        const bool stage = !e.endedAt || pulsed("ext-" + e.id);
        add(TreeCard::Kind::external, "ext-", e.id, stage, stage ? "running" : "done",
            e.startedAt.value_or(distantPast));
    }
    for (const auto& peer : tree.peerSessions) {
        const bool p = pulsed("peer-" + peer.id);
        std::optional<std::string> state =
            !peer.endedAt ? peer.activity : std::optional<std::string>(p ? "running" : "done");
        add(TreeCard::Kind::peer, "peer-", peer.id, !peer.endedAt || p, state, peer.lastAt);
    }
    for (const auto& proc : mainProcs(tree, processTree(tree))) {
        const bool p = pulsed("proc-" + proc.id);
        // A live mcp or lsp process stays on stage but is ranked as "done", so it sorts behind
        // processes at work.
        const bool working = !proc.ended && proc.kind != ProcKind::mcp && proc.kind != ProcKind::lsp;
        add(TreeCard::Kind::proc, "proc-", proc.id, !proc.ended || p, (p || working) ? "running" : "done",
            proc.startedAt.value_or(distantPast));
    }
    // Stage comes first, then rank, then the newest time, then the key. For example, an "approval"
    // card (0) stands above a "running" one (1) that started later, but an off-stage card never
    // passes an on-stage one. The key settles equal times, so cards do not swap places between
    // calls.
    std::stable_sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
        if (a.onStage != b.onStage) return a.onStage;
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.at != b.at) return a.at > b.at;
        return a.item.key < b.item.key;
    });
    std::vector<RightItem> out;
    for (auto& c : all) out.push_back(std::move(c.item));
    return out;
}

std::vector<std::vector<AgentTreeModel::ChildProc>> processColumns(const TreeSnapshot& tree,
                                                                   const std::vector<RightItem>& right) {
    std::vector<std::string> roots;
    for (const auto& r : right) roots.push_back(r.key);
    return processTree(tree).descendantColumns(tree.procs, roots);
}

// Computes the pad once and returns it unchanged from then on, so the main card stays put when the
// right column grows. Until both heights are positive it remains unset. Heights 100 and 300 give
// 150 - 50 = 100; a main card taller than the column gives 0.
std::optional<double> settleMainPad(std::optional<double> pad, double mainH, double rightH) {
    if (pad || !(mainH > 0) || !(rightH > 0)) return pad;
    return std::max(0.0, rightH * 0.5 - mainH * 0.5);
}

const PlacedCard* Layout::find(const std::string& key) const {
    for (const auto& c : cards)
        if (c.key == key) return &c;
    return nullptr;
}

namespace {
// Stacks cards leading-aligned from `top`; returns the column's size.
QSizeF stack(const std::vector<SizedCard>& column, double x, double top, int index, std::vector<PlacedCard>& out) {
    double y = top, width = 0;
    for (std::size_t i = 0; i < column.size(); ++i) {
        // The gap goes only between cards: heights 40 and 60 make a column of 100 + cardGap, and
        // an empty column measures 0 by 0.
        if (i) y += cardGap;
        out.push_back({column[i].key, QRectF(QPointF(x, y), column[i].size), index});
        y += column[i].size.height();
        width = std::max(width, column[i].size.width());
    }
    return {width, y - top};
}
}  // namespace

Layout layOut(const LayoutInput& in) {
    Layout l;
    const double top = inset;
    const double pad = in.mainTopPad.value_or(0);
    // The main column is 320 wide with its content centred.
    double mainHeight = pad + in.main.height();
    // A card 280 wide starts (320 - 280) / 2 = 20 past the inset; one wider than the column would
    // start left of it.
    l.cards.push_back({"main", QRectF(QPointF(inset + (mainWidth - in.main.width()) / 2, top + pad), in.main), 0});
    if (in.todo) {
        const double y = top + mainHeight + mainStackGap;
        l.todo = QRectF(QPointF(inset + (mainWidth - in.todo->width()) / 2, y), *in.todo);
        mainHeight += mainStackGap + in.todo->height();
    }
    double x = inset + mainWidth + columnGap;
    double tallest = mainHeight;
    QSizeF right;
    if (in.right.empty()) {
        l.emptyText = QRectF(QPointF(x, top + emptyTopInset), in.emptyText);
        right = QSizeF(in.emptyText.width(), emptyTopInset + in.emptyText.height());
    } else {
        right = stack(in.right, x, top, 1, l.cards);
    }
    l.rightHeight = right.height();
    tallest = std::max(tallest, right.height());
    x += right.width();
    for (std::size_t i = 0; i < in.procColumns.size(); ++i) {
        // The gap is added before each column, so none trails the last. Indexes start at 2 because
        // the main column is 0 and the right one 1.
        x += columnGap;
        const QSizeF column = stack(in.procColumns[i], x, top, static_cast<int>(i) + 2, l.cards);
        tallest = std::max(tallest, column.height());
        x += column.width();
    }
    // x already includes the left inset and needs only the right one, while tallest is measured
    // from below the top inset and needs both.
    l.size = QSizeF(x + inset, tallest + 2 * inset);
    return l;
}

}  // namespace canvas
}  // namespace tarnwick
