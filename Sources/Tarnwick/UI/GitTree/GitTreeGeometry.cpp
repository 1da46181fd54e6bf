/*
 * Computes the canvas layout from a snapshot and keeps no state. Label lengths and lanes set the
 * horizontal positions; the commit index and the working-tree flag set the vertical ones. laneX
 * and cardColumnX take the band width as an argument, so it must come from labelBandW on the same
 * snapshot, or nodes and cards drift apart. displayTips decides both how wide the band is and
 * which chips get stacked.
 */
#include "Tarnwick/UI/GitTree/GitTreeGeometry.h"

#include <algorithm>
#include <cmath>

#include <QString>
#include <QTextBoundaryFinder>

namespace tarnwick::gitcanvas {

namespace {

const std::string headPrefix = "HEAD \xC2\xB7 ";
const std::string upstreamPrefix = "origin/";

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// Counts boundaries after the start, so an "e" with a combining accent counts as 1 and empty text
// as 0.
std::size_t visibleLength(const std::string& text) {
    const QString s = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    std::size_t n = 0;
    while (finder.toNextBoundary() != -1) ++n;
    return n;
}

std::vector<std::string> displayTips(const std::string& branch, const gittree::Commit& commit) {
    std::vector<std::string> out;
    for (const auto& tip : commit.branchTips)
        if (tip != branch) out.push_back(tip);
    for (const auto& remote : commit.remoteTips) {
        if (remote == upstreamPrefix + branch) continue;
        // The slash makes the match start at a path segment: local "main" hides "upstream/main"
        // but not "origin/domain".
        const bool twin = std::any_of(commit.branchTips.begin(), commit.branchTips.end(),
                                      [&](const std::string& local) { return endsWith(remote, "/" + local); });
        if (!twin) out.push_back(remote);
    }
    return out;
}

double labelBandW(const Snapshot& s) {
    std::size_t longest = std::max(visibleLength(headPrefix + s.branch), visibleLength(upstreamPrefix + s.branch));
    for (const auto& c : s.commits) {
        for (const auto& tip : displayTips(s.branch, c)) longest = std::max(longest, visibleLength(tip));
        for (const auto& tag : c.tags) longest = std::max(longest, visibleLength(tag));
    }
    // A longest label of 20 characters gives 48 + 6.7 * 20 = 182; from 47 characters on, the cap
    // of 360 applies.
    return std::min(labelBandBase + labelCharWidth * static_cast<double>(longest), labelBandMax);
}

int numLanes(const Snapshot& s) {
    std::int64_t most = 0;
    // Lanes count from 0, so the highest lane plus one is the number of columns; an empty list
    // still yields 1.
    for (const auto& c : s.commits) most = std::max(most, c.lane);
    return static_cast<int>(most) + 1;
}

int rowCount(const Snapshot& s) { return static_cast<int>(s.commits.size()) + (s.hasWip ? 1 : 0); }

// A list that reaches the limit may have been cut short there; a shorter one has nothing further
// to load.
bool showsLoadMore(const Snapshot& s) { return static_cast<std::int64_t>(s.commits.size()) >= s.limit; }

std::map<std::string, int> rowIndex(const Snapshot& s) {
    std::map<std::string, int> out;
    for (std::size_t i = 0; i < s.commits.size(); ++i) out.emplace(s.commits[i].id, static_cast<int>(i));
    return out;
}

double rowY(const Snapshot& s, const Metrics& m, int commitIndex) {
    // Centre of the row. With the default metrics commit 0 sits at 56 + 56 = 112, or at 224 when
    // the working-tree row pushes it down.
    return m.topPad + m.rowH * (commitIndex + (s.hasWip ? 1 : 0)) + m.rowH * 0.5;
}

double laneX(double bandW, const Metrics& m, std::int64_t lane) {
    return bandW + 28 + m.laneGap * static_cast<double>(lane);
}

// Takes a count of lanes, not an index: 3 lanes with a gap of 58 give bandW + 28 + 116 + 64.
double cardColumnX(double bandW, int lanes, const Metrics& m) { return bandW + 28 + m.laneGap * (lanes - 1) + 64; }

QSizeF totalSize(const Snapshot& s, const Metrics& m) {
    const double bandW = labelBandW(s);
    const double w = cardColumnX(bandW, numLanes(s), m) + m.cardW + 24;
    // An empty snapshot still gets the height of one row.
    const double h = m.topPad + m.rowH * std::max(rowCount(s), 1) + (showsLoadMore(s) ? loadMoreRoom : 0) + bottomPad;
    return {w, h};
}

std::vector<Spot> checkpointSpots(const Snapshot& s, const Metrics& m) {
    std::vector<Spot> out;
    if (!s.showCheckpoints || s.commits.empty()) return out;
    const double bandW = labelBandW(s);
    std::map<std::size_t, int> counts;
    for (const auto& cp : s.checkpoints) {
        // The commit list is newest first: the first at or before the
        // checkpoint is the one it was taken on.
        auto it = std::find_if(s.commits.begin(), s.commits.end(),
                               [&](const gittree::Commit& c) { return c.date <= cp.date; });
        // A checkpoint older than all the loaded commits has no row to sit on and is left out.
        if (it == s.commits.end()) continue;
        const auto index = static_cast<std::size_t>(it - s.commits.begin());
        const int k = counts[index]++;
        if (k >= spotsPerCommit) continue;
        // Half a row above the commit's centre is the upper boundary of its row. Dots on one
        // commit go right from its lane by 0, 18 and 36.
        const QPointF p(laneX(bandW, m, it->lane) + spotStep * k, rowY(s, m, static_cast<int>(index)) - m.rowH * 0.5);
        out.push_back({cp, p});
    }
    return out;
}

QSize scaledFrame(QSizeF base, double zoom) {
    return {static_cast<int>(std::ceil(std::max(base.width(), 1.0) * zoom)),
            static_cast<int>(std::ceil(std::max(base.height(), 1.0) * zoom))};
}

TipStack tipStack(const std::string& branch, const gittree::Commit& commit) {
    TipStack t;
    const auto tips = displayTips(branch, commit);
    t.tips.assign(tips.begin(), tips.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(2, tips.size())));
    if (!commit.tags.empty()) t.tag = commit.tags.front();
    // With 4 tips and 2 tags, 2 tips and 1 tag are shown, so 4 - 2 + 2 - 1 = 3 are hidden.
    t.hidden = static_cast<int>(tips.size() - t.tips.size() + commit.tags.size() - (t.tag ? 1 : 0));
    return t;
}

std::optional<std::string> headBadge(std::int64_t ahead, std::int64_t behind) {
    std::string out;
    if (ahead > 0) out = "\xE2\x86\x91" + std::to_string(ahead);
    if (behind > 0) out += (out.empty() ? "" : " ") + std::string("\xE2\x86\x93") + std::to_string(behind);
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace tarnwick::gitcanvas
