/*
 * Checks which rows a render snapshot resolves afresh and which it hands back as bare keys, and
 * that its counters, geometry and cursor match the host. Bytes go in through feed, which waits for
 * the parser; take then reads the state under the host's lock. The keys of one snapshot are the
 * input of the next, so a test keeps that map alive across the call. The last test needs no host
 * and resolves the cells of hand-built lines.
 */
#include "Ansiloom/Host/RenderSnapshot.h"

#include <gtest/gtest.h>

#include "HostTestSupport.h"

using namespace ansiloom;
using namespace ansiloom::testing;
using Mode = TerminalHost::Mode;

namespace {

std::map<int, RenderRowKey> keysOf(const RenderSnapshot& s) {
    std::map<int, RenderRowKey> keys;
    for (const auto& row : s.rows) keys[row.viewportRow] = row.key;
    return keys;
}

// A reused row's payload holds just a key and adds 1; a resolved row holds another alternative and
// adds 0.
int reusedRows(const RenderSnapshot& s) {
    int n = 0;
    for (const auto& row : s.rows) n += std::holds_alternative<RenderRowKey>(row.payload);
    return n;
}

struct SnapshotHost {
    // Declared before the host, so it is built first and destroyed last.
    MainThreadScope mainThread;
    HostedTerminal h{{Mode::offMain, nullptr, std::make_shared<ParseAdmission>(8)}, [] {
                         TerminalOptions o;
                         o.cols = 10;
                         o.rows = 4;
                         o.scrollback = 100;
                         return o;
                     }()};

    void feed(std::string_view text) {
        // Atomic because the completion can run on another thread. Waiting below also keeps the
        // captured flag alive until it is set.
        std::atomic<bool> done{false};
        h.host->submitBytes(bytesOf(text), [&] { done = true; });
        ASSERT_TRUE(mainThread.pumpUntil([&] { return done.load(); }));
    }
    RenderSnapshot take(bool full, const std::map<int, RenderRowKey>* previous, std::uint64_t generation = 1) {
        return h.host->withTerminalState(
            [&] { return h.host->takeRenderSnapshotLocked(*h.terminal, full, previous, generation); });
    }
};

}  // namespace

TEST(TerminalHostSnapshot, RowsAreReusedUntilTheirKeyChanges) {
    SnapshotHost s;
    s.feed("ab\r\ncd");
    // Without previous keys there is nothing to reuse, so this is a full baseline although full is
    // false.
    const RenderSnapshot first = s.take(false, nullptr);
    EXPECT_TRUE(first.isFullBaseline);
    ASSERT_EQ(first.rows.size(), 4u);
    EXPECT_EQ(reusedRows(first), 0);

    // Baselines are taken with generation 1, so asking with 2 reuses no row. The x lands on the
    // row of "cd", which leaves 4 - 1 = 3 rows reusable.
    const struct {
        const char* name;
        std::function<void()> change;
        bool full;
        std::uint64_t generation;
        int reused;
    } cases[] = {
        {"nothing changed", [] {}, false, 1, 4},
        {"a full frame resolves every row", [] {}, true, 1, 0},
        {"another host generation", [] {}, false, 2, 0},
        {"one row written", [&] { s.feed("x"); }, false, 1, 3},
        {"after a resize control the style revision differs",
         [&] {
             std::atomic<bool> done{false};
             // The mutation is left empty: no text changes, yet no row may be reused.
             s.h.host->submitResize({8, 16, 1, true}, {});
             s.h.host->submitUser([&] { done = true; });
             ASSERT_TRUE(s.mainThread.pumpUntil([&] { return done.load(); }));
         },
         false, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh baseline for each case keeps one case's change from counting in the next.
        const auto before = keysOf(s.take(true, nullptr));
        c.change();
        const RenderSnapshot next = s.take(c.full, &before, c.generation);
        EXPECT_EQ(next.isFullBaseline, c.full);
        EXPECT_EQ(reusedRows(next), c.reused);
    }
}

TEST(TerminalHostSnapshot, CountsSnapshotsAndCopiesDamageAndGeometry) {
    SnapshotHost s;
    s.feed("hi");
    const auto seqBefore = s.h.host->renderDamage().seq.load();
    s.h.host->renderDamage().epoch.store(5);
    const RenderSnapshot a = s.take(true, nullptr, 9);
    const RenderSnapshot b = s.take(true, nullptr, 9);
    EXPECT_EQ(b.snapshotSequence, a.snapshotSequence + 1);
    EXPECT_EQ(b.cacheEpoch, 5u);
    EXPECT_EQ(b.damageSeen, seqBefore);
    EXPECT_EQ(b.hostGeneration, 9u);
    EXPECT_EQ(b.geometry, (GeometrySnapshot{10, 4, 0, 0, false, 1}));
    EXPECT_EQ(b.cursor, (CursorSnapshot{2, 0, false, CursorStyle::blinkBlock}));
}

TEST(TerminalHostSnapshot, CursorRowFollowsTheViewportScrolledBack) {
    SnapshotHost s;
    s.feed(std::string(30, '\n'));  // cursor on the last screen row, 27 lines of scrollback
    const RenderSnapshot snap = s.h.host->withTerminalState([&] {
        Buffer& b = s.h.terminal->buffer();
        // Scrolling and taking the snapshot share one hold of the lock, so no parsing can move the
        // viewport in between.
        b.setYDisp(b.yBase() - 10);
        return s.h.host->takeRenderSnapshotLocked(*s.h.terminal, true, nullptr, 1);
    });
    // The cursor is on screen row 3 and the view is 10 lines back, giving 13, which is past the 4
    // visible rows: the value is not clamped.
    EXPECT_EQ(snap.cursor.y, 3 + 10);
    EXPECT_EQ(snap.geometry.yDisp, snap.geometry.yBase - 10);
}

TEST(TerminalHostSnapshot, ResolvedCellsOfShortLinesAndEmptyCells) {
    Terminal terminal(nullptr, TerminalOptions{});
    const Attribute attr = defaultAttribute();
    BufferLine line(3, CharData::make(0, attr, 1));
    line.set(0, CharData::make(U'a', attr, 1));
    line.set(2, CharData::make(U'z', attr, 1));
    BufferLine noCells(0);
    const struct {
        const char* name;
        const BufferLine& line;
        int cols;
        std::u32string text;
    } cases[] = {
        {"an empty cell is a space", line, 3, U"a z"},
        {"past the stored cells the last repeats", line, 6, U"a zzzz"},
        {"a line without cells is blank", noCells, 2, U"  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::u32string text;
        for (const auto& cell : resolveRenderCells(terminal, c.line, c.cols)) text += cell.character;
        EXPECT_EQ(text, c.text);
    }
}
