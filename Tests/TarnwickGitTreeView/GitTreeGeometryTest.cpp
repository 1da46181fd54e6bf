// The canvas geometry: label band, lanes and card column, rows with and
// without working changes, load more, checkpoint spots, tips and the frame
// under zoom.
#include "Tarnwick/UI/GitTree/GitTreeGeometry.h"
#include "Tarnwick/UI/GitTree/GitTreePopovers.h"

#include <gtest/gtest.h>

namespace tarnwick::gitcanvas {
namespace {

using gittree::Checkpoint;
using gittree::Commit;
using gittree::Time;
using namespace std::chrono_literals;

// A fixed moment from which the dates in these tests are counted, so no result depends on the
// clock.
const Time base = Time{} + 1'700'000'000s;

// The short sha is the first seven characters of the id. substr stops at the end of the string, so
// a shorter id such as "c1" is kept whole.
Commit commit(std::string id, std::int64_t lane = 0, Time date = base) {
    Commit c;
    c.id = id;
    c.shortSha = id.substr(0, 7);
    c.lane = lane;
    c.date = date;
    return c;
}

// Builds a history in lane 0, newest first: "c0" is dated base and each next commit one hour
// earlier. The checkpoint test relies on this order and spacing, and the load-more test on the
// default limit of 60.
Snapshot commits(int n, std::int64_t limit = 60) {
    Snapshot s;
    s.branch = "main";
    s.limit = limit;
    for (int i = 0; i < n; ++i) s.commits.push_back(commit("c" + std::to_string(i), 0, base - std::chrono::hours(i)));
    return s;
}

// The band is 48 wide plus 6.7 for each character of the longest label, and at most 360. The
// branch name counts together with the seven characters of "HEAD · ", so an empty name still gives
// 48 + 6.7 * 7 = 94.9. A tag of 80 characters would need 584 and is held at 360. The accented name
// has three characters in five bytes, hence 7 + 3 = 10.
TEST(GitTreeGeometry, LabelBandFollowsTheLongestLabel) {
    struct Case {
        const char* name;
        std::string branch;
        std::vector<std::string> tags;
        std::vector<std::string> remoteTips;
        double expected;
    } cases[] = {
        // "HEAD · main" and "origin/main" both count 11 characters.
        {"main without tips", "main", {}, {}, 121.7},
        {"empty branch name", "", {}, {}, 94.9},
        {"a long tag caps the band", "main", {std::string(80, 'v')}, {}, 360},
        {"a shown remote tip counts", "main", {}, {"upstream/some-feature-branch"}, 48 + 6.7 * 28},
        {"another origin branch counts", "main", {}, {"origin/" + std::string(30, 'x')}, 48 + 6.7 * 37},
        {"characters, not bytes", "\xC3\xA9t\xC3\xA9", {}, {}, 48 + 6.7 * 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Snapshot s;
        s.branch = c.branch;
        Commit one = commit("a");
        one.tags = c.tags;
        one.remoteTips = c.remoteTips;
        s.commits = {one};
        // 6.7 has no exact binary form, so the widths are compared with a tolerance.
        EXPECT_NEAR(labelBandW(s), c.expected, 1e-9);
    }
}

TEST(GitTreeGeometry, LanesPlaceTheCardColumn) {
    Snapshot s = commits(0);
    s.commits = {commit("a", 0), commit("b", 2)};
    const Metrics m;
    // The count runs up to the highest lane in use: lanes 0 and 2 make three, although no commit
    // sits in lane 1.
    EXPECT_EQ(numLanes(s), 3);
    const double band = labelBandW(s);
    // Lane 0 lies 28 right of the band and lanes are 58 apart. The cards start 64 after the last
    // lane: 28 + 2 * 58 + 64 = 208.
    EXPECT_DOUBLE_EQ(cardColumnX(band, numLanes(s), m), band + 208);
    EXPECT_DOUBLE_EQ(laneX(band, m, 2), band + 28 + 116);
    // Without commits one lane is still counted, which keeps the card column in its usual place.
    EXPECT_EQ(numLanes(commits(0)), 1);
}

TEST(GitTreeGeometry, WorkingChangesTakeTheFirstRow) {
    Snapshot s = commits(2);
    const Metrics m;
    // The middle of the first row: 56 of top padding plus half of a row 112 high.
    EXPECT_DOUBLE_EQ(rowY(s, m, 0), 112);
    s.hasWip = true;
    EXPECT_DOUBLE_EQ(rowY(s, m, 0), 224);
    // Cards are centred in their row. A top edge at 70 around the middle at 112 means a card 84
    // high.
    EXPECT_DOUBLE_EQ(m.topPad + m.rowH / 2 - m.cardH / 2, 70);
    EXPECT_EQ(rowCount(s), 3);
    // The index counts commits and leaves out the row of the working changes. rowY adds that row
    // itself, so callers pass the commit's index in both cases.
    EXPECT_EQ(rowIndex(s).at("c1"), 1);
}

TEST(GitTreeGeometry, LoadMoreShowsOnlyAtTheLimit) {
    const Metrics m;
    const Snapshot full = commits(60), partial = commits(45);
    // As many commits as the limit means there may be more to load; 45 of 60 means the history has
    // ended.
    EXPECT_TRUE(showsLoadMore(full));
    EXPECT_FALSE(showsLoadMore(partial));
    // The load-more strip adds 56 between the last row and the bottom padding of 40.
    EXPECT_DOUBLE_EQ(totalSize(full, m).height(), 56 + 112 * 60 + 56 + 40);
    EXPECT_DOUBLE_EQ(totalSize(partial, m).height(), 56 + 112 * 45 + 40);
}

TEST(GitTreeGeometry, EmptyRepositoryKeepsOneRow) {
    const Snapshot s = commits(0);
    const QSizeF size = totalSize(s, Metrics{});
    // One lane puts the card column 92 after the band; then come the card, 470 wide, and a margin
    // of 24.
    EXPECT_DOUBLE_EQ(size.width(), labelBandW(s) + 92 + 470 + 24);
    // The height is that of a single commit, with one row of 112 between the paddings.
    EXPECT_DOUBLE_EQ(size.height(), 56 + 112 + 40);
}

TEST(GitTreeGeometry, CheckpointSpots) {
    const Metrics m;
    Snapshot s = commits(3);
    auto cp = [](std::string id, Time date) {
        return Checkpoint{.id = id, .repoRoot = "/r", .date = date, .label = ""};
    };
    // Newest first, all after the newest commit.
    s.checkpoints = {cp("k4", base + 4min), cp("k3", base + 3min), cp("k2", base + 2min), cp("k1", base + 1min)};
    auto spots = checkpointSpots(s, m);
    // Four checkpoints fall into the same gap, and only the three newest get a dot.
    ASSERT_EQ(spots.size(), 3u);
    const double x0 = laneX(labelBandW(s), m, 0);
    for (int k = 0; k < 3; ++k) {
        // Dots that share a boundary spread to the right in steps of 18, newest on the lane
        // itself.
        EXPECT_DOUBLE_EQ(spots[k].point.x() - x0, 18.0 * k);
        // Half a row above the row's middle is its upper boundary, here 112 - 56 = 56.
        EXPECT_DOUBLE_EQ(spots[k].point.y(), rowY(s, m, 0) - 56);
    }
    EXPECT_EQ(spots[0].cp.id, "k4");

    // Between commit 1 and 2 it lands on the boundary above commit 2; older
    // than every commit it gets no dot.
    s.checkpoints = {cp("mid", base - 90min), cp("old", base - 10h)};
    spots = checkpointSpots(s, m);
    ASSERT_EQ(spots.size(), 1u);
    // The commits are dated base, one and two hours before it, so 90 minutes before falls between
    // the last two. The dot is at 336 - 56 = 280.
    EXPECT_DOUBLE_EQ(spots[0].point.y(), rowY(s, m, 2) - 56);

    s.showCheckpoints = false;
    EXPECT_TRUE(checkpointSpots(s, m).empty());
}

// Tips of the checked-out branch are left out, and so is a remote tip whose local twin is there,
// whatever the remote's name. Neither adds to the hidden count. Of the rest, two tips and one tag
// are shown and the others counted: with a, b, c, alpha and beta, the two hidden ones are c and
// beta.
TEST(GitTreeGeometry, TipsAndTheirStack) {
    struct Case {
        const char* name;
        std::vector<std::string> branchTips, remoteTips, tags;
        std::vector<std::string> tips;
        std::optional<std::string> tag;
        int hidden;
    } cases[] = {
        {"origin twin of a local tip", {"feature"}, {"origin/feature"}, {}, {"feature"}, std::nullopt, 0},
        {"any remote's twin", {"feature"}, {"upstream/feature"}, {}, {"feature"}, std::nullopt, 0},
        {"the checked-out branch and its upstream", {"main"}, {"origin/main"}, {}, {}, std::nullopt, 0},
        {"twin of the checked-out branch", {"main"}, {"fork/main"}, {}, {}, std::nullopt, 0},
        {"three tips and two tags", {"a", "b", "c"}, {}, {"alpha", "beta"}, {"a", "b"}, "alpha", 2},
        {"only tags", {}, {}, {"alpha", "beta"}, {}, "alpha", 1},
        {"a remote of its own", {}, {"origin/x"}, {}, {"origin/x"}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Commit one = commit("a");
        one.branchTips = c.branchTips;
        one.remoteTips = c.remoteTips;
        one.tags = c.tags;
        EXPECT_EQ(tipStack("main", one), (TipStack{c.tips, c.tag, c.hidden}));
    }
}

TEST(GitTreeGeometry, HeadBadge) {
    // The first count goes with the up arrow, the second with the down arrow, and a zero leaves
    // its part out. The literals are split because a hex escape takes in every hex digit after it:
    // "\x912" would be read as one escape.
    EXPECT_EQ(headBadge(2, 0),
              "\xE2\x86\x91"
              "2");
    EXPECT_EQ(headBadge(2, 1),
              "\xE2\x86\x91"
              "2 \xE2\x86\x93"
              "1");
    EXPECT_EQ(headBadge(0, 3),
              "\xE2\x86\x93"
              "3");
    EXPECT_EQ(headBadge(0, 0), std::nullopt);
}

TEST(GitTreeGeometry, ZoomScalesTheFrameNotTheReportedSize) {
    EXPECT_EQ(scaledFrame(QSizeF(900, 1200), 0.5), QSize(450, 600));
    // An empty canvas still gets a frame of one by one.
    EXPECT_EQ(scaledFrame(QSizeF(0, 0), 0.8), QSize(1, 1));
    // Fractions round up so the frame holds the whole canvas: 100.5 * 2.5 = 251.25 becomes 252,
    // while an exact 25 stays.
    EXPECT_EQ(scaledFrame(QSizeF(100.5, 10), 2.5), QSize(252, 25));
}

// A card's popover goes under the card; above it where only that keeps it
// clear of the pane's toolbar; sideways to stay inside the pane.
TEST(GitTreeGeometry, PopoverStaysInThePaneAboveItsToolbar) {
    // Below means 6 under the card: 100 + 60 + 6 = 166. Near the lower end, 466 + 200 passes the
    // room's end, so the popover goes 6 above the card, at 400 - 6 - 200 = 194. If neither side
    // fits, it stays below.
    const QRect room(100, 50, 400, 500);  // x 100..499, y 50..549
    const QSize size(300, 200);
    struct Case {
        const char* what;
        QRect card;
        QRect room;
        QPoint want;
    };
    // Sideways, 400 + 300 passes the right edge at 500, so x moves back to 200. A popover wider
    // than the room starts at its left edge. A null room sets no bounds, and the place below the
    // card is kept.
    for (const Case& c : {
             Case{"room below", QRect(120, 100, 200, 60), room, QPoint(120, 166)},
             Case{"near the toolbar", QRect(120, 400, 200, 60), room, QPoint(120, 194)},
             Case{"no room either way", QRect(120, 150, 200, 300), room, QPoint(120, 456)},
             Case{"past the right edge", QRect(400, 100, 200, 60), room, QPoint(200, 166)},
             Case{"wider than the room", QRect(120, 100, 200, 60), QRect(100, 50, 200, 500), QPoint(100, 166)},
             Case{"outside a pane", QRect(400, 400, 200, 60), QRect(), QPoint(400, 466)},
         }) {
        EXPECT_EQ(popoverOrigin(size, c.card, c.room), c.want) << c.what;
    }
}

}  // namespace
}  // namespace tarnwick::gitcanvas
