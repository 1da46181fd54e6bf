// How a screen buffer is saved as runs of cells and rebuilt from them.

#include <gtest/gtest.h>

#include <any>

#include "CheckpointTestSupport.h"

namespace ansiloom {
namespace {

using testing::cellRun;
using testing::makeTerminal;
using testing::storedCheckpoint;

using Texts = std::vector<std::string>;

// The part of a saved run these tests compare. One text stands for all count cells; otherwise
// there is one text per cell.
struct RunShape {
    Texts text;
    std::int64_t count;
    bool operator==(const RunShape&) const = default;
};

std::vector<RunShape> shape(const CheckpointLine& line) {
    std::vector<RunShape> out;
    for (const auto& run : line.cells) out.push_back({run.text, run.count});
    return out;
}

const std::string nul(1, '\0');

TEST(BufferCheckpoint, CellsBecomeRunsAsTheyRepeat) {
    // In "aab" the second a makes the first run shared, so b must open a new one; that run has
    // seen no repeat, so it takes the blanks after it per cell, 1 + 5 = 6 cells. In "aba" nothing
    // repeats at the start, and one run covers all 8.
    struct Case {
        std::string_view name, text;
        std::vector<RunShape> runs;
    } cases[] = {
        {"empty line", "", {{{nul}, 8}}},
        {"a a a", "aaa", {{{"a"}, 3}, {{nul}, 5}}},
        {"a b a: a per-cell run takes any text", "aba", {{{"a", "b", "a", nul, nul, nul, nul, nul}, 8}}},
        {"a a b: a shared run never turns per-cell", "aab", {{{"a"}, 2}, {{"b", nul, nul, nul, nul, nul}, 6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        auto t = makeTerminal(d, 8, 2);
        t->feed(c.text);
        auto record = t->makeCheckpoint();
        ASSERT_TRUE(record);
        EXPECT_EQ(shape(record->normal.lines[0]), c.runs);
        // The record is loaded into a second terminal, so the text can only come from the saved
        // runs.
        auto restored = makeTerminal(d, 8, 2);
        restored->restoreCheckpoint(*record, false);
        EXPECT_EQ(lineText(*restored, *restored->getLine(0)), c.text);
    }
}

TEST(BufferCheckpoint, EmptyScreenSavesOneRunPerLine) {
    NullTerminalDelegate d;
    auto t = makeTerminal(d, 80, 4);
    auto record = t->makeCheckpoint();
    ASSERT_TRUE(record);
    ASSERT_EQ(record->normal.lines.size(), 4u);
    for (const auto& line : record->normal.lines) EXPECT_EQ(shape(line), (std::vector<RunShape>{{{nul}, 80}}));
    // Blank cells in all four lines share one look, and looks are stored once in a table that runs
    // refer to by index.
    EXPECT_EQ(record->attributes.size(), 1u);
}

TEST(BufferCheckpoint, CellsKeepTheirLookWidthsAndClusters) {
    NullTerminalDelegate d;
    auto t = makeTerminal(d, 12, 2);
    // Wide character, skin-toned emoji twice, and CR LF stored as one cluster.
    t->feed("\xe4\xb8\xad" "\xf0\x9f\x91\x8b\xf0\x9f\x8f\xbd" "\xf0\x9f\x91\x8b\xf0\x9f\x8f\xbd");
    // The fed text takes 2 + 2 + 2 columns of row 0, so row 1 is free for cells put in by hand.
    BufferLine& line = *t->getLine(1);
    line.set(0, CharData::make(t->code(U"\r\n"), Attribute{300, 256, 0}, 1));
    line.set(1, CharData::make('x', Attribute{400, 256, 0}, 1, 3));

    auto record = t->makeCheckpoint();
    ASSERT_TRUE(record);
    // fg words 300 and 400 both name no colour: one table entry, the default.
    ASSERT_EQ(record->normal.lines[1].cells[0].attribute, record->normal.lines[1].cells[1].attribute);
    EXPECT_EQ(record->attributes[static_cast<std::size_t>(record->normal.lines[1].cells[0].attribute)].fg,
              Attribute::Color::defaultColor());

    auto restored = makeTerminal(d, 12, 2);
    restored->restoreCheckpoint(*record, false);
    const BufferLine& top = *restored->getLine(0);
    EXPECT_EQ(top[0].width(), 2);
    EXPECT_EQ(top[1].width(), 0);
    EXPECT_EQ(top[2].code(), firstGraphemeIndex) << "clusters are renumbered from the first index";
    EXPECT_EQ(top[4].code(), firstGraphemeIndex) << "a repeated cluster reuses its index";
    // Only the emoji is counted: the CR LF cluster comes back as a plain newline, as the next row
    // shows.
    EXPECT_EQ(restored->graphemeTableSize(), 1u);
    const BufferLine& second = *restored->getLine(1);
    EXPECT_EQ(second[0].code(), '\n');
    EXPECT_EQ(second[1].protection(), 3);
    EXPECT_EQ(testing::allViews(*restored), testing::allViews(*t));
}

// Records from files can hold values a live buffer never has; a restore
// clamps them to the buffer.
TEST(BufferCheckpoint, RestoreClampsWhatTheBufferCannotHold) {
    NullTerminalDelegate d;
    auto t = makeTerminal(d, 6, 2);
    // A real record is taken and then altered, so the fields not touched below stay consistent
    // with a 6 by 2 screen.
    TerminalCheckpoint record = *t->makeCheckpoint();
    CheckpointBuffer& b = record.normal;
    b.tabStops.assign(TerminalCheckpoint::maxTabStops, true);
    b.savedX = 1'000'000;
    b.savedY = -5;
    b.x = 6;
    // A wide cell at the right edge, and one whose partner is a plain cell.
    b.lines[0].cells = {cellRun({"a"}, 1, 2), cellRun({"b"}, 1), cellRun({nul}, 3), cellRun({"c"}, 1, 2)};
    // The cell counts 1 + 1 + 3 + 1 still fill 6 columns, so validate passes and the repair is
    // left to the restore.
    ASSERT_TRUE(record.validate());
    auto restored = makeTerminal(d, 6, 2);
    restored->restoreCheckpoint(record, false);
    const Buffer& nb = restored->normalBuffer();
    EXPECT_EQ(nb.tabStops.size(), 6u);
    EXPECT_EQ(nb.savedX, 6);
    EXPECT_EQ(nb.savedY, 0);
    EXPECT_EQ(nb.x(), 6) << "a pending wrap at column cols is kept";
    const BufferLine& line = *restored->getLine(0);
    // Both wide cells are narrowed to one column: the first is followed by b, the other has no
    // column 6 to spread into.
    EXPECT_EQ(line[0].width(), 1);
    EXPECT_EQ(line[5].width(), 1);
}

TEST(BufferCheckpoint, EqualLinksShareOneAtomSoEveryLinkedCellKeepsIt) {
    NullTerminalDelegate d;
    constexpr int cols = 1000;
    constexpr int rows = 70;
    auto t = makeTerminal(d, cols, rows, 0);
    TerminalCheckpoint record = *t->makeCheckpoint();
    for (auto& line : record.normal.lines)
        line.cells = {cellRun({"x"}, cols, 1, "https://example.invalid/a")};
    // A link too long to copy into every cell is dropped; the text stays.
    record.normal.lines[0].cells = {cellRun({"y"}, cols, 1, std::string(TerminalCheckpoint::maxLinkBytes + 1, 'l'))};
    ASSERT_TRUE(record.validate());
    // The target starts at 10 by 2, yet 70 rows of 1000 cells are read back below: the restore
    // takes the size from the record.
    auto restored = makeTerminal(d, 10, 2);
    restored->restoreCheckpoint(record, false);
    // Row 0 lost its link, so 69 rows of 1000 cells, 69000 in all, must still carry one.
    int linked = 0;
    for (int row = 0; row < rows; ++row)
        for (const CharData& cell : restored->getLine(row)->cells()) linked += cell.hasPayload() ? 1 : 0;
    // More linked cells than the store has codes: equal links share one.
    EXPECT_EQ(linked, (rows - 1) * cols);
    EXPECT_FALSE((*restored->getLine(0))[0].hasPayload());
    EXPECT_EQ((*restored->getLine(0))[0].code(), 'y');
    // The cell holds a small atom; the link text is looked up in the payload store of the restored
    // terminal.
    const auto payload = (*restored->getLine(1))[0].getPayload(restored->payloadStore);
    ASSERT_TRUE(payload);
    EXPECT_EQ(std::any_cast<std::string>(*payload), "https://example.invalid/a");
    // The links are saved again as they came.
    auto again = restored->makeCheckpoint();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->normal.lines[1].cells[0].link, "https://example.invalid/a");
}

}  // namespace
}  // namespace ansiloom
