#pragma once
// Where the git tree canvas puts things: rows newest first (the working-tree
// row on top when there are uncommitted changes), the label band of ref
// chips on the left, one column per lane, the card column right of the last
// lane, and the checkpoint spots on the row boundaries. Pure functions of a
// snapshot of the model, in points of the unscaled content (y down);
// recomputed at every rebuild. Any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QPointF>
#include <QSize>
#include <QSizeF>

#include "Tarnwick/Core/GitTree/GitTreeRecords.h"

namespace tarnwick::gitcanvas {

struct Metrics {
    double rowH = 112;
    double cardW = 470;
    double cardH = 84;
    double laneGap = 58;
    double topPad = 56;
};

// What the geometry reads of the model and the settings.
struct Snapshot {
    std::string branch;
    std::vector<gittree::Commit> commits;
    bool hasWip = false;
    std::int64_t limit = 60;
    std::vector<gittree::Checkpoint> checkpoints;
    bool showCheckpoints = true;
};

struct Spot {
    gittree::Checkpoint cp;
    QPointF point;
};

// The band grows with the longest label, estimated by its character count.
inline constexpr double labelBandBase = 48;
inline constexpr double labelCharWidth = 6.7;
inline constexpr double labelBandMax = 360;
// Room under the last row for the load-more button.
inline constexpr double loadMoreRoom = 56;
inline constexpr double bottomPad = 40;
// The third checkpoint on a commit is the last that gets a dot.
inline constexpr int spotsPerCommit = 3;
inline constexpr double spotStep = 18;

// Characters as the user sees them (grapheme clusters).
std::size_t visibleLength(const std::string& text);

// Branch and remote names shown as tip chips: the checked-out branch and
// its "origin/" twin are left to the HEAD and upstream chips, and a remote
// branch whose local branch points at the same commit is not shown twice.
std::vector<std::string> displayTips(const std::string& branch, const gittree::Commit& commit);
double labelBandW(const Snapshot& s);
int numLanes(const Snapshot& s);
int rowCount(const Snapshot& s);
bool showsLoadMore(const Snapshot& s);
std::map<std::string, int> rowIndex(const Snapshot& s);

double rowY(const Snapshot& s, const Metrics& m, int commitIndex);
double laneX(double bandW, const Metrics& m, std::int64_t lane);
double cardColumnX(double bandW, int lanes, const Metrics& m);
QSizeF totalSize(const Snapshot& s, const Metrics& m);
std::vector<Spot> checkpointSpots(const Snapshot& s, const Metrics& m);
// The widget's frame for an unscaled size under `zoom` (at least 1 × 1
// before scaling, whole pixels).
QSize scaledFrame(QSizeF base, double zoom);

// The chips of one commit's tip stack: the first two tips, the first tag,
// and how many labels are left out.
struct TipStack {
    std::vector<std::string> tips;
    std::optional<std::string> tag;
    int hidden = 0;
    bool operator==(const TipStack&) const = default;
};
TipStack tipStack(const std::string& branch, const gittree::Commit& commit);
// "↑2 ↓1", either part only when above 0; none when both are 0.
std::optional<std::string> headBadge(std::int64_t ahead, std::int64_t behind);

}  // namespace tarnwick::gitcanvas
