/*
 * Pins down how one row of terminal cells stores, edits and reuses its memory. The tests read a
 * line through its cells and through the state that goes with them: the fill cell, the written
 * extent usedCols, the generation counter, the renderID and the block's capacity. That extent ties
 * many tests together: writes raise it, whole-line fills and resets bring it to 0, and a reset in
 * the same blank relies on it to know what to clear. Bulk writes are compared cell by cell with
 * CharData::make, the longer ones under both store widths.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Ansiloom/Screen/BufferLine.h"
#include "TestDoubles.h"

using namespace ansiloom;
using ansiloom::testing::FakeImage;
using ansiloom::testing::LogCapture;
using Color = Attribute::Color;

namespace {

// Attribute::empty has an inverted default background, so cell(0) differs from CharData::Null and
// counts as content.
CharData cell(char32_t c, int width = 1) {
    return CharData::make(static_cast<std::int32_t>(c), Attribute::empty, width);
}

const CharData fillX = CharData::make('x', Attribute::empty, 1);

// Writing through set leaves usedCols and the generation at the text's length, for instance 8 for
// "ABCDEFGH", and that is the starting state the editing tests build on.
BufferLine lineOf(const std::string& text) {
    BufferLine line(static_cast<int>(text.size()));
    for (int i = 0; i < static_cast<int>(text.size()); ++i)
        line.set(i, cell(static_cast<unsigned char>(text[i])));
    return line;
}

// Cells as letters; code 0 as '.'.
std::string letters(const BufferLine& line) {
    // Codes are cut to one char and looks and widths are left out, so this suits plain ASCII
    // cells; tests that care about the rest compare CharData.
    std::string s;
    for (const auto& c : line.cells()) s += c.code() == 0 ? '.' : static_cast<char>(c.code());
    return s;
}

// Fills and long runs have a 32-byte form (where the processor has it) and
// the 16-byte form: each must write the same cells.
template <class Body>
void withEachStoreWidth(Body body) {
    // The setting is static and thus shared by all tests in the process; it is saved here and put
    // back after both passes.
    const bool before = BufferLine::wideStores();
    for (bool wide : {true, false}) {
        BufferLine::setWideStores(wide);
        // The trace asks for the setting actually in force, since requesting wide stores need not
        // take effect on a processor without them.
        SCOPED_TRACE(BufferLine::wideStores() ? "32-byte stores" : "16-byte stores");
        body();
    }
    BufferLine::setWideStores(before);
}

constexpr const char* outOfRange =
    "BufferLine: You passed an index out of range, adjusting to prevent crash, but you should debug";

}  // namespace

TEST(BufferLine, NewLinesAreFilledAndCountedFromZero) {
    CharData red = CharData::make(' ', Attribute(Color::ansi256(1), Color::defaultColor()), 1);
    BufferLine plain(80);
    BufferLine filled(3, red, true);
    EXPECT_EQ(plain.count(), 80);
    EXPECT_EQ(plain.capacity(), 80);
    EXPECT_EQ(plain[79], CharData::Null);
    EXPECT_EQ(plain.fillCharacter(), CharData::Null);
    EXPECT_EQ(plain.generation(), 0u);
    EXPECT_EQ(plain.usedCols(), 0);
    EXPECT_FALSE(plain.isWrapped());
    EXPECT_EQ(plain.renderMode(), BufferLine::RenderLineMode::single);
    EXPECT_FALSE(plain.images());
    EXPECT_EQ(filled.getData(), std::vector<CharData>(3, red));
    EXPECT_TRUE(filled.isWrapped());
    EXPECT_GT(filled.renderID(), plain.renderID());

    // A copy is a line of its own: cells and the wrapped flag come over, but it gets a new
    // renderID and counts its changes from 0.
    BufferLine copy(filled);
    EXPECT_NE(copy.renderID(), filled.renderID());
    EXPECT_EQ(copy.getData(), filled.getData());
    EXPECT_TRUE(copy.isWrapped());
    EXPECT_EQ(copy.generation(), 0u);
}

// A zero-cell line has no last cell to fall back to: reads give the null
// cell and writes are dropped instead of touching memory outside the line.
TEST(BufferLine, ZeroCellLineIsSafeToReadAndWrite) {
    LogCapture log;
    BufferLine line(0);
    EXPECT_EQ(line.count(), 0);
    EXPECT_EQ(line.getTrimmedLength(), 0);
    EXPECT_TRUE(line.getData().empty());
    EXPECT_FALSE(line.hasAnyContent());
    EXPECT_EQ(line.translateToString(), "");

    // Column 0 is out of range as well when there are no cells, so all three columns behave alike.
    // A dropped write leaves generation and usedCols at 0, because nothing changed.
    for (int col : {0, 5, -1}) {
        SCOPED_TRACE(col);
        EXPECT_EQ(line[col], CharData::Null);
        EXPECT_EQ(line.getWidth(col), 1);
        EXPECT_FALSE(line.hasContent(col));
        line.set(col, cell('A'));
        EXPECT_EQ(line.generation(), 0u);
        EXPECT_EQ(line.usedCols(), 0);
    }
    EXPECT_EQ(log.lines, std::vector<std::string>(3, outOfRange));

    // Edits with ranges clamp to nothing.
    line.fill(cell('B'), 0, 4);
    line.insertCells(0, 2, 5, fillX);
    line.deleteCells(0, 2, 5, fillX);
    line.copyFrom(lineOf("abc"), 0, 0, 3);
    line.fillAsciiRun(0, Attribute::empty, std::vector<std::uint8_t>{'h', 'i'});
    EXPECT_EQ(line.count(), 0);
    EXPECT_TRUE(line.getData().empty());
}

TEST(BufferLine, OutOfRangeColumnsClampToTheLastCell) {
    LogCapture log;
    BufferLine line(80);
    // Reading past the end gives the last cell without a log entry, which is why one message is
    // expected after the write below.
    EXPECT_EQ(line[200], line[79]);
    line.set(80, cell('Z'));
    EXPECT_EQ(log.lines, std::vector<std::string>{outOfRange});
    EXPECT_EQ(line[79].code(), 'Z');
    // Column 80 was clamped to 79, and the extent is one past the last column written.
    EXPECT_EQ(line.usedCols(), 80);
    EXPECT_EQ(line.generation(), 1u);
    EXPECT_EQ(line[300].code(), 'Z');

    line.update(3, [](CharData& c) { c.setValue('q', 1); });
    EXPECT_EQ(line[3].code(), 'q');
    EXPECT_EQ(line.usedCols(), 80);
    EXPECT_EQ(line.generation(), 2u);
}

TEST(BufferLine, TrimmedLengthAndContent) {
    BufferLine line(80);
    EXPECT_EQ(line.getTrimmedLength(), 0);
    line.set(3, cell('a'));
    EXPECT_EQ(line.getTrimmedLength(), 4);
    // The character at 78 takes two columns, with a zero-width filler in 79, so the trimmed length
    // reaches 80.
    line.set(78, cell(U'\u4E2D', 2));
    line.set(79, cell(0, 0));
    EXPECT_EQ(line.getTrimmedLength(), 80);

    struct Case {
        const char* name;
        CharData cell;
        bool content;
    };
    // Content means anything that would show, not just a character: with code 0, an inverted
    // background, a style or an underline is enough. Protection paints nothing, and the colour
    // word 300 names no colour, so both of those cells count as blank.
    const Case cases[] = {
        {"null", CharData::Null, false},
        {"letter", cell('a'), true},
        {"inverted default background", CharData::make(0, Attribute::empty, 1), true},
        {"bold",
         CharData::make(0, Attribute(Color::defaultColor(), Color::defaultColor(), CharacterStyle::bold), 1),
         true},
        {"crossed out",
         CharData::make(
             0, Attribute(Color::defaultColor(), Color::defaultColor(), CharacterStyle::crossedOut), 1),
         true},
        {"underline style",
         CharData::make(0,
                        Attribute(Color::defaultColor(), Color::defaultColor(), CharacterStyle::none,
                                  UnderlineStyle::single),
                        1),
         true},
        {"underline colour",
         CharData::make(0,
                        Attribute(Color::defaultColor(), Color::defaultColor(), CharacterStyle::none,
                                  UnderlineStyle::none, Color::ansi256(0)),
                        1),
         true},
        {"bad colour word reads as default", CharData::make(0, Attribute{300, 256, 0}, 1), false},
        {"protection alone", CharData::make(0, Attribute{256, 256, 0}, 1, 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BufferLine l(4);
        l.set(2, c.cell);
        EXPECT_EQ(l.hasContent(2), c.content);
        EXPECT_EQ(l.hasAnyContent(), c.content);
    }
}

TEST(BufferLine, TranslateToString) {
    // Three letters and seven untouched cells: untrimmed output from column 5 gives a NUL for each
    // of the last five.
    BufferLine abc(10);
    abc.fillAsciiRun(0, Attribute::empty, std::vector<std::uint8_t>{'a', 'b', 'c'});
    BufferLine wide(4);
    wide.set(0, cell('A'));
    wide.set(1, cell(U'\u4E2D', 2));
    wide.set(2, cell(0, 0));
    wide.set(3, cell('B'));
    BufferLine cluster(2);
    // A grapheme index is a table key, not a code point. Without a provider to look it up, the
    // cell is shown as a space.
    cluster.set(0, cell(firstGraphemeIndex));
    cluster.set(1, cell('z'));

    const std::string nul(1, '\0');
    // The provider is asked about the filler too: code 0 becomes *, which is how "##*#" has four
    // signs for three characters.
    const BufferLine::CharacterProvider star = [](const CharData& c) {
        return c.code() == 0 ? std::string("*") : std::string("#");
    };
    struct Case {
        const char* name;
        const BufferLine& line;
        bool trim;
        int start, end;
        bool skip;
        const BufferLine::CharacterProvider* provider;
        std::string text;
    };
    // An end of -1 means the end of the line, and a larger end is cut to it. Skipping drops the
    // zero-width filler behind a wide character; otherwise it comes out as a NUL. Trimming ends
    // the text at the last content, so a start of 5 on "abc" leaves nothing.
    const Case cases[] = {
        {"whole line trimmed", abc, true, 0, -1, false, nullptr, "abc"},
        {"trimmed, starting past the text", abc, true, 5, -1, false, nullptr, ""},
        {"untrimmed from column 5", abc, false, 5, -1, false, nullptr, nul + nul + nul + nul + nul},
        {"middle range", abc, false, 1, 3, false, nullptr, "bc"},
        {"empty range", abc, false, 4, 4, false, nullptr, ""},
        {"end past the line", abc, true, 0, 99, false, nullptr, "abc"},
        {"wide with skipping", wide, false, 0, -1, true, nullptr,
         "A\xE4\xB8\xAD"
         "B"},
        {"wide without skipping", wide, false, 0, -1, false, nullptr, "A\xE4\xB8\xAD" + nul + "B"},
        {"wide through a provider", wide, false, 0, -1, false, &star, "##*#"},
        {"filler first in range is skipped", wide, false, 2, -1, true, nullptr, "B"},
        {"grapheme index without provider", cluster, false, 0, -1, false, nullptr, " z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            c.line.translateToString(c.trim, c.start, c.end, c.skip, c.provider ? *c.provider : nullptr),
            c.text);
    }
    EXPECT_EQ(cluster.debugDescription(), " z");
}

TEST(BufferLine, InsertAndDeleteCellsStayInsideTheMargin) {
    struct Case {
        const char* name;
        bool insert;
        int pos, n, rightMargin;
        std::string result;
    };
    // The right margin is the last column that may change. Inserting 3 at 2 with margin 5 moves C
    // to column 5, drops D, E and F, and leaves G and H alone. Deleting 2 there moves E and F to 2
    // and 3 and fills 4 and 5.
    const Case cases[] = {
        {"insert 3 at 2, margin 5", true, 2, 3, 5, "ABxxxCGH"},
        {"insert 4 fills to the margin", true, 2, 4, 5, "ABxxxxGH"},
        {"insert 9 fills to the margin", true, 2, 9, 5, "ABxxxxGH"},
        {"insert at the margin", true, 5, 1, 5, "ABCDExGH"},
        {"insert, full width", true, 0, 1, 7, "xABCDEFG"},
        {"delete 2 at 2, margin 5", false, 2, 2, 5, "ABEFxxGH"},
        {"delete 4 clears to the margin", false, 2, 4, 5, "ABxxxxGH"},
        {"delete, full width", false, 6, 1, 7, "ABCDEFHx"},
        {"margin past the line is clamped", false, 0, 1, 50, "BCDEFGHx"},
        {"zero count", false, 2, 0, 5, "ABCDEFGH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BufferLine line = lineOf("ABCDEFGH");
        auto before = line.generation();
        if (c.insert)
            line.insertCells(c.pos, c.n, c.rightMargin, fillX);
        else
            line.deleteCells(c.pos, c.n, c.rightMargin, fillX);
        EXPECT_EQ(letters(line), c.result);
        EXPECT_EQ(line.usedCols(), 8);
        // A call with count 0 changes no cell but still counts as one change.
        EXPECT_EQ(line.generation(), before + 1);
    }
}

TEST(BufferLine, CopyWithinALineMovesOverlappingRanges) {
    struct Case {
        const char* name;
        int src, dst, len;
        std::string result;
    };
    // Copying "ABCD" two to the right cell by cell from the front would read cells already
    // overwritten and give "ABABABGH"; the copy must act as if the source were read first. In the
    // clamped case 6 + 4 passes column 8, so two cells are copied.
    const Case cases[] = {
        {"right by two", 0, 2, 4, "ABABCDGH"},
        {"left by two", 2, 0, 4, "CDEFEFGH"},
        {"clamped at the end", 4, 6, 4, "ABCDEFEF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BufferLine line = lineOf("ABCDEFGH");
        line.copyFrom(line, c.src, c.dst, c.len);
        EXPECT_EQ(letters(line), c.result);
    }
}

TEST(BufferLine, FillAndReplaceTrackTheFillCell) {
    BufferLine line = lineOf("ABCDEFGH");
    // Filling the whole line makes x its fill cell. usedCols then drops to 0, because it marks how
    // far cells may differ from the fill cell, not how much text there is.
    line.fill(fillX);
    EXPECT_EQ(letters(line), "xxxxxxxx");
    EXPECT_EQ(line.fillCharacter(), fillX);
    EXPECT_EQ(line.usedCols(), 0);

    // The last argument of fill is a length, so columns 2 to 4 change and the extent becomes 5.
    line.fill(cell('y'), 2, 3);
    EXPECT_EQ(letters(line), "xxyyyxxx");
    EXPECT_EQ(line.usedCols(), 5);

    // Here the second argument is an end column; 20 is cut to 8.
    line.replaceCells(6, 20, cell('z'));
    EXPECT_EQ(letters(line), "xxyyyxzz");
    EXPECT_EQ(line.usedCols(), 8);
    EXPECT_EQ(line.fillCharacter(), fillX);

    // Replacing the whole range is the same as a full fill: w becomes the fill cell and the extent
    // returns to 0.
    line.replaceCells(0, 8, cell('w'));
    EXPECT_EQ(letters(line), "wwwwwwww");
    EXPECT_EQ(line.fillCharacter(), cell('w'));
    EXPECT_EQ(line.usedCols(), 0);
}

// An erase to the line's end in its own fill cell writes only the cells
// before usedCols and lowers usedCols to the erase's start; every other erase
// is replaceCells.
TEST(BufferLine, BlankCellsWritesOnlyWhatMayNotBeBlank) {
    // Has code 0 like the null cell but another background word, so the two blanks compare
    // unequal.
    const CharData red = CharData::make(0, Attribute{256, 1, 0}, 1);
    // usedCols tells which way the erase went. From 3 to 12 in the line's own fill cell it falls
    // from 6 to 3. In red it rises to 12, since columns 3 to 11 now differ from the fill cell.
    // From 8 it stays at 6, as an erase past the text must not raise it.
    const struct {
        const char* name;
        int start, end;
        CharData blank;
        const char* cells;  // '.' the line's fill cell, '_' `red`
        int usedCols;
    } cases[] = {
        {"to the end from past the text", 8, 12, CharData::Null, "ABCDEF......", 6},
        {"to the end from inside the text", 3, 12, CharData::Null, "ABC.........", 3},
        {"past the end", 3, 100, CharData::Null, "ABC.........", 3},
        {"at the pending-wrap column", 12, 12, CharData::Null, "ABCDEF......", 6},
        {"the whole line", 0, 12, CharData::Null, "............", 0},
        {"to the end in another blank", 3, 12, red, "ABC_________", 12},
        {"short of the end", 2, 4, CharData::Null, "AB..EF......", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BufferLine line(12);
        for (int i = 0; i < 6; ++i) line.set(i, cell(static_cast<char32_t>('A' + i)));
        const auto generation = line.generation();
        line.blankCells(c.start, c.end, c.blank);
        std::string shown;
        for (const auto& cd : line.cells())
            shown += cd == red ? '_' : cd.code() == 0 ? '.' : static_cast<char>(cd.code());
        EXPECT_EQ(shown, c.cells);
        EXPECT_EQ(line.usedCols(), c.usedCols);
        EXPECT_EQ(line.fillCharacter(), CharData::Null);
        EXPECT_EQ(line.generation(), generation + 1);
        // What is written after the erase is still cleared on reuse.
        line.set(line.usedCols() < 12 ? line.usedCols() + 1 : 11, cell('Z'));
        // After an extent of 3 the Z goes to column 4. Unless that write raised the extent to 5,
        // this reset would leave the letter behind.
        line.resetForReuse(CharData::Null.attribute(), false);
        EXPECT_EQ(letters(line), "............");
    }
}

TEST(BufferLine, BlankCellsAfterShrinkingLeavesTheLineWholeWhenWidenedAgain) {
    BufferLine line = lineOf("ABCDEFGHIJKL");
    line.resizeKeepingBlock(8, CharData::Null);
    line.blankCells(4, 8, CharData::Null);
    EXPECT_EQ(line.usedCols(), 4);
    line.resizeKeepingBlock(12, CharData::Null);
    EXPECT_EQ(letters(line), "ABCD........");
}

// Fills cut into steps of four cells and a last four that may overlap:
// every start and length on a line writes exactly its range.
TEST(BufferLine, FillsWriteExactlyTheirRange) {
    constexpr int cols = 13;
    for (int at = 0; at < cols; ++at) {
        for (int len = 0; at + len <= cols; ++len) {
            SCOPED_TRACE("at " + std::to_string(at) + " len " + std::to_string(len));
            std::string expected(cols, '.');
            for (int i = at; i < at + len; ++i) expected[static_cast<std::size_t>(i)] = 'x';
            BufferLine filled(cols);
            filled.fill(fillX, at, len);
            EXPECT_EQ(letters(filled), expected);
            BufferLine replaced(cols);
            replaced.replaceCells(at, at + len, fillX);
            EXPECT_EQ(letters(replaced), expected);
        }
    }
}

// Every word of the fill cell lands in its own cell, for lengths on both
// sides of each store step, and nothing outside the range changes.
TEST(BufferLine, FillsOfEveryLengthWriteWholeCells) {
    // Each field given here differs from the null cell's, so a word that is left out or stored in
    // the wrong place shows in the comparison.
    const CharData look = CharData::make('q',
                                         Attribute(Color::trueColor(1, 2, 3), Color::ansi256(200), CharacterStyle::bold,
                                                   UnderlineStyle::curly, Color::trueColor(7, 8, 9)),
                                         2, 1);
    constexpr int cols = 44;
    withEachStoreWidth([&] {
        for (int at : {0, 1, 3}) {
            for (int len = 0; at + len <= cols; ++len) {
                SCOPED_TRACE("at " + std::to_string(at) + " len " + std::to_string(len));
                BufferLine line(cols);
                line.fill(look, at, len);
                for (int col = 0; col < cols; ++col)
                    EXPECT_EQ(line[col], col >= at && col < at + len ? look : CharData::Null) << col;
            }
        }
        BufferLine line(cols);
        // The new line has an extent of 0, but its fill cell is not this blank, so the reset has
        // to write all 44 cells.
        line.resetForReuse(look.attribute(), false);
        for (int col = 0; col < cols; ++col) EXPECT_EQ(line[col], CharData::make(0, look.attribute(), 1)) << col;
    });
}

TEST(BufferLine, FillAsciiRun) {
    Attribute red(Color::ansi256(1), Color::defaultColor());
    struct Case {
        const char* name;
        int at;
        std::string bytes;
        std::string result;
        int usedCols;
        std::uint64_t generation;
    };
    // A start outside the line drops the whole run: "hi" at -1 does not put i in column 0, and
    // neither extent nor generation moves. A run that starts inside is cut, so "hello" at 4 writes
    // two cells and the extent is 6.
    const Case cases[] = {
        {"inside", 1, "hi", ".hi...", 3, 1},          {"cut at the end", 4, "hello", "....he", 6, 1},
        {"negative start", -1, "hi", "......", 0, 0}, {"past the end", 6, "hi", "......", 0, 0},
        {"empty run", 0, "", "......", 0, 0},
        // Cells go in steps of four, then one at a time.
        {"one step", 0, "abcd", "abcd..", 4, 1},      {"a step and a cell", 1, "abcde", ".abcde", 6, 1},
        {"the whole line", 0, "abcdef", "abcdef", 6, 1}, {"cut inside a step", 3, "abcdefgh", "...abc", 6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BufferLine line(6);
        line.fillAsciiRun(c.at, red,
                          std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()));
        EXPECT_EQ(letters(line), c.result);
        EXPECT_EQ(line.usedCols(), c.usedCols);
        EXPECT_EQ(line.generation(), c.generation);
        for (int col = 0; col < line.count(); ++col) {
            const char letter = c.result[static_cast<std::size_t>(col)];
            EXPECT_EQ(line[col], letter == '.' ? CharData::Null : CharData::make(letter, red, 1)) << col;
        }
    }
    BufferLine line(3);
    // The cell gets a protection and a payload first, to show that an ASCII run replaces whole
    // cells and keeps nothing of the old ones.
    line.update(0, [](CharData& c) {
        c.setProtection(2);
        c.setPayload(TinyAtom{5});
    });
    line.fillAsciiRun(0, red, std::vector<std::uint8_t>{'k'});
    EXPECT_EQ(line[0], CharData::make('k', red, 1));  // no protection, no payload
}

// Long runs go four cells to a few wide stores: every look word and every
// code must still land in its own cell, and nothing past the run may change.
TEST(BufferLine, FillLongAsciiRun) {
    const Attribute look(Color::trueColor(1, 2, 3), Color::ansi256(200), CharacterStyle::bold | CharacterStyle::italic,
                         UnderlineStyle::curly, Color::trueColor(7, 8, 9));
    const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz";
    struct Case {
        const char* name;
        int at;
        std::size_t length;
        int written;  // cut by the end of the line
    };
    // Lengths 17 and 31 are 2 x 8 + 1 and 3 x 8 + 7, leaving the shortest and longest rest after
    // steps of eight. The last case asks for 30 cells from column 10 of 32, so 22 fit.
    const Case cases[] = {
        {"steps of eight", 0, 16, 16},
        {"steps and one cell", 3, 17, 17},
        {"steps and seven cells", 1, 31, 31},
        {"cut by the line's end", 10, 30, 22},
    };
    withEachStoreWidth([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            BufferLine line(32);
            line.fillAsciiRun(c.at, look, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), c.length));
            EXPECT_EQ(line.usedCols(), c.at + c.written);
            for (int col = 0; col < line.count(); ++col) {
                const int k = col - c.at;
                const bool inRun = k >= 0 && k < c.written;
                EXPECT_EQ(line[col],
                          inRun ? CharData::make(text[static_cast<std::size_t>(k)], look, 1) : CharData::Null)
                    << col;
            }
        }
    });
}

// Coloured words go straight to the cells with a look built once, in steps
// of four (eight past sixteen) held to the run's end, and words of up to
// fifteen letters in the steps their length needs: each length must fill
// exactly its cells, and the report must move the extent and generation as
// one write per run. Words have a form with SSE4.1's blends too, where the
// processor has them.
TEST(BufferLine, PutAsciiCellsFillsRunsOfEveryLength) {
    const Attribute look(Color::trueColor(1, 2, 3), Color::ansi256(9), CharacterStyle::bold, UnderlineStyle::single,
                         Color::ansi256(4));
    const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz";
    enum class Form { run, word, blendedWord };
    std::vector<Form> forms = {Form::run, Form::word};
#if defined(__SSE2__)
    // The macro tells what the build may use, this call what the running processor can do; SSE4.1
    // instructions on one without them would end the process.
    if (__builtin_cpu_supports("sse4.1")) forms.push_back(Form::blendedWord);
#endif
    withEachStoreWidth([&] {
        for (const Form form : forms) {
            for (int at : {0, 3}) {
                const long long longest = form != Form::run ? 15 : static_cast<long long>(text.size());
                for (long long length = 1; length <= longest; ++length) {
                    SCOPED_TRACE(std::string(form == Form::run    ? "run"
                                             : form == Form::word ? "word"
                                                                  : "blended word") +
                                 " at " + std::to_string(at) + ", length " + std::to_string(length));
                    // Starting at 3, the longest run ends at column 39, so 40 columns leave at
                    // least one cell past it to check for overwriting.
                    BufferLine line(40);
                    const auto* from = reinterpret_cast<const std::uint8_t*>(text.data());
                    if (form == Form::word)
                        line.putWordCells(at, BufferLine::cellTail(look), from, length);
#if defined(__SSE2__)
                    else if (form == Form::blendedWord)
                        line.putWordCellsBlending(at, BufferLine::cellTail(look), from, length);
#endif
                    else
                        line.putAsciiCells(at, BufferLine::cellTail(look), from, length);
                    // The put calls write cells and nothing else; extent and generation are
                    // reported here. The first argument is the column after the run, the second
                    // how many changes to count, so a new line goes from 0 to 3.
                    line.noteWritten(at + static_cast<int>(length), 3);
                    EXPECT_EQ(line.usedCols(), at + length);
                    EXPECT_EQ(line.generation(), 3u);
                    for (int col = 0; col < line.count(); ++col) {
                        const int k = col - at;
                        const bool inRun = k >= 0 && k < length;
                        EXPECT_EQ(line[col],
                                  inRun ? CharData::make(text[static_cast<std::size_t>(k)], look, 1) : CharData::Null)
                            << col;
                    }
                }
            }
        }
    });
}

TEST(BufferLine, ResetForReuseKeepsIdentityAndClearsWhatWasWritten) {
    const Attribute blue(Color::ansi256(4), Color::ansi256(4));
    struct Case {
        const char* name;
        Attribute attribute;
        bool wrappedBefore, wrapArgument;
        bool doubled;
        std::uint64_t generationDelta;
    };
    // A reset costs 2 generations on these lines, which have an image attached, plus 1 if the
    // wrapped flag changes and 1 if the render mode does: 2 + 1 + 1 = 4 in the last case.
    const Case cases[] = {
        {"same blank", Attribute{256, 256, 0}, false, false, false, 2},
        {"other attribute", blue, false, false, false, 2},
        {"wrapped flag changes", blue, true, false, false, 3},
        {"line size was doubled", blue, false, false, true, 3},
        {"both change", blue, true, false, true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Wider than the steps the clear rounds the written extent up to:
        // another blank must still reach the cells past them.
        BufferLine line(20, CharData::make(0, Attribute{256, 256, 0}, 1), c.wrappedBefore);
        if (c.doubled) line.setRenderMode(BufferLine::RenderLineMode::doubleWidth);
        line.attach(std::make_shared<FakeImage>());
        line.fillAsciiRun(0, Attribute::empty, std::vector<std::uint8_t>{'a', 'b'});
        auto id = line.renderID();
        auto before = line.generation();
        line.resetForReuse(c.attribute, c.wrapArgument);
        EXPECT_EQ(line.renderID(), id);
        EXPECT_EQ(line.generation() - before, c.generationDelta);
        EXPECT_EQ(line.getData(), std::vector<CharData>(20, CharData::make(0, c.attribute, 1)));
        EXPECT_EQ(line.fillCharacter(), CharData::make(0, c.attribute, 1));
        EXPECT_EQ(line.usedCols(), 0);
        EXPECT_FALSE(line.images());
        EXPECT_EQ(line.isWrapped(), c.wrapArgument);
        EXPECT_EQ(line.renderMode(), BufferLine::RenderLineMode::single);
    }
}

// Growing pads with a cell that may differ from the fill cell; a later reset
// with the old fill must still clear that padding.
TEST(BufferLine, ResetAfterGrowingClearsThePadding) {
    const Attribute inverted = Attribute::empty;  // background defaultInvertedColor
    BufferLine line(4, CharData::make(0, inverted, 1));
    // Columns 4 to 7 become null cells, unlike the inverted fill cell. The resize has to raise the
    // extent to cover them, or the reset, seeing its own blank, would pass them over.
    line.resize(8, CharData::Null);
    line.resetForReuse(inverted, false);
    EXPECT_EQ(line.getData(), std::vector<CharData>(8, CharData::make(0, inverted, 1)));
}

TEST(BufferLine, ResizeAndCopyFromLineManageTheBlock) {
    BufferLine line = lineOf("ABCD");
    auto g = line.generation();
    line.resize(4, fillX);
    EXPECT_EQ(line.generation(), g);
    line.resize(6, fillX);
    EXPECT_EQ(letters(line), "ABCDxx");
    EXPECT_EQ(line.capacity(), 6);
    EXPECT_EQ(line.generation(), g + 1);
    // resize gives a block of exactly the new width even when shrinking, unlike
    // resizeKeepingBlock.
    line.resize(2, fillX);
    EXPECT_EQ(letters(line), "AB");
    EXPECT_EQ(line.capacity(), 2);
    line.resize(0, fillX);
    EXPECT_EQ(line.count(), 0);
    EXPECT_EQ(line.capacity(), 0);
    EXPECT_EQ(line[0], CharData::Null);

    BufferLine wide(120, cell('w'), true);
    BufferLine narrow(80);
    narrow.setRenderMode(BufferLine::RenderLineMode::doubledTop);
    auto id = narrow.renderID();
    auto ng = narrow.generation();
    // Copying a whole line takes over count, cells, wrapped flag and fill cell. The render mode
    // and renderID remain the destination's own, and the 80-cell block is replaced by one of 120.
    narrow.copyFrom(wide);
    EXPECT_EQ(narrow.count(), 120);
    EXPECT_EQ(narrow.capacity(), 120);
    EXPECT_TRUE(narrow.isWrapped());
    EXPECT_EQ(narrow.fillCharacter(), cell('w'));
    EXPECT_EQ(narrow.renderMode(), BufferLine::RenderLineMode::doubledTop);
    EXPECT_EQ(narrow.renderID(), id);
    EXPECT_EQ(narrow.generation(), ng + 2);

    BufferLine back(80);
    // A narrower source fits the block already there, so the count drops to 80 while the capacity
    // stays at 120.
    wide.copyFrom(back);
    EXPECT_EQ(wide.count(), 80);
    EXPECT_EQ(wide.capacity(), 120);
    EXPECT_FALSE(wide.isWrapped());
}

// Reflow keeps a block that is wide enough; cells past the count are stale
// and must never show again.
TEST(BufferLine, ResizeKeepingBlockReusesAWideEnoughBlock) {
    struct Case {
        const char* name;
        std::vector<int> widths;
        std::string cells;
        int capacity;
    };
    // In {3, 5} the block still has D and E in columns 3 and 4, and both must be overwritten by
    // the padding. Width 8 exceeds the 6 cells of the block, so a new one is taken; width 0 gives
    // the block up.
    const Case cases[] = {
        {"narrower keeps the block", {3}, "ABC", 6},
        {"wider again pads instead of showing old cells", {3, 5}, "ABCxx", 6},
        {"wider than the block takes a new one", {3, 8}, "ABCxxxxx", 8},
        {"no cells", {0}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BufferLine line = lineOf("ABCDEF");
        for (int width : c.widths) {
            auto g = line.generation();
            line.resizeKeepingBlock(width, fillX);
            EXPECT_GT(line.generation(), g);
        }
        EXPECT_EQ(letters(line), c.cells);
        EXPECT_EQ(line.capacity(), c.capacity);
    }

    // As with resize(): padding unlike the fill cell is cleared by a reset.
    const Attribute inverted = Attribute::empty;
    BufferLine line(4, CharData::make(0, inverted, 1));
    line.resizeKeepingBlock(2, CharData::Null);
    line.resizeKeepingBlock(4, CharData::Null);
    line.resetForReuse(inverted, false);
    EXPECT_EQ(line.getData(), std::vector<CharData>(4, CharData::make(0, inverted, 1)));
}

TEST(BufferLine, ANewLineTakesTheBlockOfALineLeavingWhenItIsWideEnough) {
    struct Case {
        const char* name;
        std::string donorCells;
        int cols;
        int capacity;
        std::string donorAfter;
    };
    const Case cases[] = {
        {"wide enough", "ABCDEF", 4, 6, ""},
        {"too narrow", "AB", 4, 4, "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BufferLine donor = lineOf(c.donorCells);
        // The donor's 6-cell block moves to the new line, which then has capacity 6 for 4 cells
        // and leaves the donor without any. A block that is too narrow stays with its donor, and
        // the new line gets one of its own.
        BufferLine line(c.cols, fillX, true, donor);
        EXPECT_EQ(letters(line), std::string(static_cast<std::size_t>(c.cols), 'x'));
        EXPECT_EQ(line.capacity(), c.capacity);
        EXPECT_TRUE(line.isWrapped());
        EXPECT_EQ(line.fillCharacter(), fillX);
        EXPECT_EQ(line.usedCols(), 0);
        EXPECT_NE(line.renderID(), donor.renderID());
        EXPECT_EQ(letters(donor), c.donorAfter);
    }
}

TEST(BufferLine, EveryChangeBumpsTheGeneration) {
    struct Case {
        const char* name;
        std::function<void(BufferLine&)> change;
        std::uint64_t delta;
    };
    auto image = std::make_shared<FakeImage>();
    // Deltas count from 0 on a new line. Assigning the flag it already has still counts as a
    // change, and a whole-line copy counts twice.
    const Case cases[] = {
        {"cell write", [](BufferLine& l) { l.set(1, cell('a')); }, 1},
        {"same wrapped flag assigned", [](BufferLine& l) { l.setIsWrapped(false); }, 1},
        {"render mode", [](BufferLine& l) { l.setRenderMode(BufferLine::RenderLineMode::doubledDown); }, 1},
        {"images", [](BufferLine& l) { l.setImages(std::nullopt); }, 1},
        {"attach", [&](BufferLine& l) { l.attach(image); }, 1},
        {"fill", [](BufferLine& l) { l.fill(fillX); }, 1},
        {"fill range", [](BufferLine& l) { l.fill(fillX, 0, 2); }, 1},
        {"replace", [](BufferLine& l) { l.replaceCells(0, 2, fillX); }, 1},
        {"copy range", [](BufferLine& l) { l.copyFrom(l, 0, 1, 2); }, 1},
        {"copy line", [](BufferLine& l) { l.copyFrom(BufferLine(4)); }, 2},
        {"ascii run",
         [](BufferLine& l) { l.fillAsciiRun(0, Attribute::empty, std::vector<std::uint8_t>{'a'}); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BufferLine line(4);
        c.change(line);
        EXPECT_EQ(line.generation(), c.delta);
    }
    BufferLine line(2);
    // The same image attached twice is listed twice; nothing removes duplicates.
    line.attach(image);
    line.attach(image);
    ASSERT_TRUE(line.images());
    EXPECT_EQ(line.images()->size(), 2u);
}

TEST(BufferLine, RenderIDsAreUniqueAcrossThreads) {
    std::mutex m;
    std::set<std::uint64_t> ids;
    auto make = [&] {
        // IDs are gathered in a local vector and merged under the lock at the end, so the lock
        // does not put the line constructions of the four threads in sequence.
        std::vector<std::uint64_t> mine;
        for (int i = 0; i < 500; ++i) mine.push_back(BufferLine(8).renderID());
        std::lock_guard lock(m);
        ids.insert(mine.begin(), mine.end());
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(make);
    for (auto& t : threads) t.join();
    // 4 x 500 IDs; the set drops duplicates, so one repeated ID would make the count smaller.
    EXPECT_EQ(ids.size(), 2000u);
}

TEST(BufferLineRenderMode, KeyedForm) {
    using Mode = BufferLine::RenderLineMode;
    for (auto [mode, name] :
         {std::pair{Mode::single, "single"}, std::pair{Mode::doubleWidth, "doubleWidth"},
          std::pair{Mode::doubledTop, "doubledTop"}, std::pair{Mode::doubledDown, "doubledDown"}}) {
        SCOPED_TRACE(name);
        // The keyed form of a mode is a single key, its name, with an empty value.
        KeyedForm form{{name, {}}};
        EXPECT_EQ(BufferLine::encodeRenderMode(mode), form);
        auto back = BufferLine::decodeRenderMode(form);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, mode);
    }
    // No key, two keys and one unknown key are refused with the same message, though the last has
    // the expected number.
    for (const KeyedForm& bad :
         {KeyedForm{}, KeyedForm{{"single", {}}, {"doubleWidth", {}}}, KeyedForm{{"tall", {}}}}) {
        auto r = BufferLine::decodeRenderMode(bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().detail, "Invalid number of keys found, expected one.");
    }
}
