/*
 * Checks the screen Buffer through its public calls: how text lands and wraps, how the line ring
 * grows, recycles and shrinks, and how tab stops, images and repaint state are kept. Tests that
 * need live rows build a Buffer through the fixture, which installs a scroll callback and fills
 * the viewport before anything is written; the others construct one directly and start with an
 * empty ring. Screen rows are read at yBase plus the row, so expectations follow the text as lines
 * scroll. Many tests run a table of cases, with a fresh Buffer per case and SCOPED_TRACE naming
 * the one that failed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Ansiloom/Screen/Buffer.h"
#include "TestDoubles.h"

using namespace ansiloom;
using ansiloom::testing::FakeImage;
using Color = Attribute::Color;

namespace {

// The span borrows the string's storage. A temporary string is fine as an argument because it
// lives until the whole call expression ends, but the result must not be kept beyond that.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A filled buffer whose scroll callback acts as a terminal with a full-screen
// scroll region would: a new bottom line, recycling once the ring is full.
struct ScreenFixture : ::testing::Test {
    // Holds the wrapped flag of each scroll callback, in call order. Every buffer made by one
    // fixture appends here, so a test that loops over cases has to clear it between them.
    std::vector<bool> scrolls;

    // The callback lives inside the buffer it serves, so it captures a raw pointer; a shared or
    // owning one would form a cycle. It also captures the fixture, so the buffer must not scroll
    // after the fixture is gone.
    std::unique_ptr<Buffer> screen(int cols, int rows, std::optional<int> scrollback = 10) {
        auto b = std::make_unique<Buffer>(cols, rows, 8, scrollback);
        Buffer* raw = b.get();
        b->scroll = [this, raw](bool wrapped) {
            scrolls.push_back(wrapped);
            auto& ring = raw->lines();
            // While there is room, a pushed line moves the screen down one index, so yBase and
            // yDisp advance with it. With 3 rows and a scrollback of 10 the ring takes 13 lines,
            // so the first 10 scrolls push and later ones recycle.
            if (ring.count() < ring.maxLength()) {
                ring.push(raw->getBlankLine(Attribute::empty, wrapped));
                raw->setYBase(raw->yBase() + 1);
                raw->setYDisp(raw->yBase());
            } else {
                // In a full ring the oldest line is reused at the bottom and the other lines shift
                // down one index, so yBase must stay put. The wrap flag is set either way, as the
                // reused line may still carry its old one, and the lost line is reported so that
                // absolute rows still add up.
                ring.recycle(Attribute::empty)->setIsWrapped(wrapped);
                raw->noteLinesTrimmed(1);
            }
        };
        b->fillViewportRows();
        b->wraparound = true;
        return b;
    }

    // Screen row as text, '.' for empty cells.
    static std::string row(Buffer& b, int r) {
        // Reads from yBase, not yDisp, so it shows the live screen even if the view is scrolled
        // back. The cast keeps only the low byte of a code, and the code-0 second half of a wide
        // character shows as '.'.
        std::string s;
        for (const auto& c : b.lines()[b.yBase() + r].cells())
            s += c.code() == 0 ? '.' : static_cast<char>(c.code());
        return s;
    }
};

}  // namespace

// No scrollback and zero scrollback give the same ring of 24 lines but differ in reflow, so the
// two must not be folded into one value. The ring has its capacity from the start yet holds no
// lines until something fills it.
TEST(Buffer, ConstructionSetsTheDocumentedState) {
    struct Case {
        const char* name;
        std::optional<int> scrollback;
        int ringLength;
        bool reflow;
    };
    const Case cases[] = {
        {"no scrollback", std::nullopt, 24, false},
        {"zero scrollback still reflows", 0, 24, true},
        {"scrollback", 1000, 1024, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer b(80, 24, 8, c.scrollback);
        EXPECT_EQ(b.lines().maxLength(), c.ringLength);
        // Asking for 30 rows instead of 24 adds the 6 extra rows to the capacity: 1024 becomes
        // 1030, and 24 becomes 30 where there is no history.
        EXPECT_EQ(b.getCorrectBufferLength(30), c.ringLength + 6);
        EXPECT_EQ(b.isReflowEnabled(), c.reflow);
        EXPECT_EQ(b.lines().count(), 0);
        EXPECT_EQ(b.scrollBottom(), 23);
        EXPECT_EQ(b.marginRight(), 79);
        EXPECT_EQ(b.savedAttr, (Attribute{256, 256, 0}));
        EXPECT_EQ(b.curAttr, (Attribute{256, 256, 0}));
        EXPECT_EQ(b.repaintOverflow(), Buffer::RepaintOverflow::off());
        EXPECT_EQ(b.tabStops.size(), 80u);
    }
}

// Each field first gets a distinct non-zero value, so a setter that clamped a negative to 0 would
// fail here just as one that stored it would.
TEST(Buffer, NegativeAssignmentsAreIgnored) {
    Buffer b(80, 24, 8, 10);
    b.setX(5);
    b.setY(6);
    b.setYDisp(7);
    b.setScrollTop(2);
    b.setScrollBottom(9);
    b.setX(-1);
    b.setY(-1);
    b.setYDisp(-1);
    b.setScrollTop(-1);
    b.setScrollBottom(-1);
    EXPECT_EQ(b.x(), 5);
    EXPECT_EQ(b.y(), 6);
    EXPECT_EQ(b.yDisp(), 7);
    EXPECT_EQ(b.scrollTop(), 2);
    EXPECT_EQ(b.scrollBottom(), 9);
}

// Covers how far one call gets and where it leaves the position. An x of 20 on a 20-column screen
// is a pending wrap: the row is full, but the move to the next row waits for more text. In the
// margin case, five characters fill columns 15 to 19 and five continue from column 10, ending at x
// 15. In the bottom-row case, 20 characters fill row 2, the scroll lifts them to row 1, and "XY"
// lands on the new row 2.
TEST_F(ScreenFixture, InsertAsciiRun) {
    struct Case {
        const char* name;
        int x, y;
        std::string text;
        // The three flags have defaults, but fields without one follow them, so each positional
        // initialiser has to spell all three out.
        bool wraparound = true;
        bool insertMode = false;
        bool margins = false;  // margins 10-19 in effect
        int written;
        int x2, y2;
        bool scrolled;
        std::string row0, row1;  // first 20 columns of screen rows 0 and 1
    };
    const std::string dots(20, '.');
    const Case cases[] = {
        {"ends exactly at the edge", 10, 0, "0123456789", true, false, false, 10, 20, 0, false,
         "..........0123456789", dots},
        {"wraps onto the next row", 10, 0, "0123456789abcde", true, false, false, 15, 5, 1, false,
         "..........0123456789", "abcde..............."},
        {"no wraparound stops at the edge", 10, 0, "0123456789abcde", false, false, false, 10, 20, 0, false,
         "..........0123456789", dots},
        {"pending wrap without wraparound writes nothing", 20, 0, "a", false, false, false, 0, 20, 0, false,
         dots, dots},
        {"pending wrap wraps first", 20, 0, "ab", true, false, false, 2, 2, 1, false, dots,
         "ab.................."},
        {"insert mode takes nothing", 0, 0, "abc", true, true, false, 0, 0, 0, false, dots, dots},
        {"margins wrap to the left margin", 15, 0, "0123456789", true, false, true, 10, 15, 1, false,
         "...............01234", "..........56789....."},
        {"bottom row scrolls", 0, 2, "0123456789abcdefghijXY", true, false, false, 22, 2, 2, true, dots,
         "0123456789abcdefghij"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scrolls.clear();
        auto b = screen(20, 3);
        b->wraparound = c.wraparound;
        b->insertMode = c.insertMode;
        if (c.margins) {
            b->marginMode = true;
            b->setMarginLeft(10);
            b->setMarginRight(19);
        }
        b->setX(c.x);
        b->setY(c.y);
        // The return value is the number of bytes consumed, which can be less than the run: 10 of
        // 15 without wraparound, and 0 in insert mode, where the caller still has the whole run to
        // place.
        EXPECT_EQ(b->insertAsciiRun(bytesOf(c.text), Attribute::empty), c.written);
        EXPECT_EQ(b->x(), c.x2);
        EXPECT_EQ(b->y(), c.y2);
        // A scroll caused by wrapping passes true, so the callback marks the new bottom line as a
        // continuation of the one above.
        EXPECT_EQ(scrolls, c.scrolled ? std::vector<bool>{true} : std::vector<bool>{});
        EXPECT_EQ(row(*b, 0), c.row0);
        EXPECT_EQ(row(*b, 1), c.row1);
        // Without a scroll no callback runs, so the buffer itself has to flag the row it wrapped
        // onto.
        if (c.y2 > c.y && !c.scrolled) {
            EXPECT_TRUE(b->lines()[b->yBase() + c.y2].isWrapped());
        }
    }
}

// Row 1 starts out flagged as the continuation of row 0. Text that fills row 0 to its last column
// without going on must drop that flag, or the two rows would still count as one logical line.
TEST_F(ScreenFixture, ReachingTheEdgeEndsAStaleWrapBelow) {
    auto b = screen(20, 3);
    b->lines()[1].setIsWrapped(true);
    b->setX(10);
    EXPECT_EQ(b->insertAsciiRun(bytesOf("0123456789"), Attribute::empty), 10);
    EXPECT_FALSE(b->lines()[1].isWrapped());

    // The earlier run left its wrap pending, so y is still 0. A wide character at column 18 covers
    // 18 and 19 and so reaches the edge by itself, which has to clear the flag through
    // insertCharacter too.
    b->lines()[1].setIsWrapped(true);
    b->setX(18);
    b->insertCharacter(CharData::make('W', Attribute::empty, 2));
    EXPECT_FALSE(b->lines()[1].isWrapped());
}

// At x 9 of 10 columns a width-2 character has one column left: it either moves whole to row 1,
// ending at x 2, or is dropped with x still 9. At a pending wrap without wraparound, a narrow one
// replaces column 9 and x stays 10, whereas insertAsciiRun writes nothing in that position.
TEST_F(ScreenFixture, InsertCharacter) {
    const CharData wide = CharData::make(0x4E2D, Attribute::empty, 2);
    const CharData narrow = CharData::make('n', Attribute::empty, 1);
    struct Case {
        const char* name;
        int x;
        CharData ch;
        bool wraparound;
        int x2, y2;
        std::string row0, row1;
    };
    const std::string dots(10, '.');
    const Case cases[] = {
        {"wide at the last column wraps first", 9, wide, true, 2, 1, dots, "W........."},
        {"wide at the last column without wraparound is dropped", 9, wide, false, 9, 0, dots, dots},
        {"narrow at the pending wrap without wraparound overwrites the edge", 10, narrow, false, 10, 0,
         ".........n", dots},
        {"narrow in the middle", 3, narrow, true, 4, 0, "...n......", dots},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = screen(10, 3);
        b->wraparound = c.wraparound;
        b->setX(c.x);
        b->insertCharacter(c.ch);
        EXPECT_EQ(b->x(), c.x2);
        EXPECT_EQ(b->y(), c.y2);
        // The row text holds only the low byte of 0x4E2D, which is 0x2D or '-', so it is mapped to
        // 'W' to make the expected rows readable.
        auto show = [&](int r) {
            std::string s = row(*b, r);
            for (auto& ch : s)
                if (ch == static_cast<char>(0x4E2D & 0xFF)) ch = 'W';
            return s;
        };
        EXPECT_EQ(show(0), c.row0);
        EXPECT_EQ(show(1), c.row1);
        // A wide character takes two cells: the character, then a width-0 cell whose attribute
        // comes from curAttr. The row it wrapped onto must also be flagged as wrapped.
        if (c.ch.width() == 2 && c.y2 == 1) {
            EXPECT_EQ(b->lines()[b->yBase() + 1][1].width(), 0);
            EXPECT_EQ(b->lines()[b->yBase() + 1][1].attribute(), b->curAttr);
            EXPECT_TRUE(b->lines()[b->yBase() + 1].isWrapped());
        }
    }
}

// Insert mode pushes the cells right of x towards the margin and loses what passes it. Inserting
// 'X' at 5 moves "fgh" to columns 6 to 8 and the first half of the wide character to 9, while its
// second half falls off. Half a wide character cannot stay, so column 9 becomes a blank of width
// 1.
TEST_F(ScreenFixture, InsertModeShiftsToTheMarginAndBlanksASplitWideCharacter) {
    auto b = screen(10, 2);
    b->insertAsciiRun(bytesOf("abcdefgh"), Attribute::empty);
    // Both halves are written by hand, since the pair has to be consistent before the shift splits
    // it.
    b->lines()[b->yBase()].set(8, CharData::make(0x4E2D, Attribute::empty, 2));
    b->lines()[b->yBase()].set(9, CharData::make(0, Attribute::empty, 0));
    b->insertMode = true;
    b->setX(5);
    b->insertCharacter(CharData::make('X', Attribute::empty, 1));
    EXPECT_EQ(b->x(), 6);
    std::string r = row(*b, 0);
    EXPECT_EQ(r.substr(0, 9), "abcdeXfgh");
    EXPECT_EQ(b->lines()[b->yBase()][9],
              CharData::make(0, b->curAttr, 1));  // the wide char shifted onto the edge

    // A wide character shifts the rest by two columns: 'c' moves from 2 to 4 and 'g' from 7 to 9,
    // while 'h' and the blank fall off the edge.
    b->setX(2);
    b->insertCharacter(CharData::make(0x4E2D, Attribute::empty, 2));
    EXPECT_EQ(row(*b, 0).substr(4, 6), "cdeXfg");
}

// State is moved away from its defaults first, so each expected 0 after clear proves a reset.
TEST_F(ScreenFixture, ClearEmptiesTheRingButKeepsTabsAndSavedState) {
    auto b = screen(80, 24, 100);
    // With room for 124 lines, 30 scrolls only push, which takes yBase to 30 and trims nothing.
    // That is why the trimmed count is raised by hand below.
    for (int i = 0; i < 30; ++i) b->scroll(false);
    b->setX(5);
    b->setY(6);
    b->setScrollTop(3);
    b->setMarginLeft(4);
    b->savedX = 9;
    b->tabStops[3] = true;
    b->noteLinesTrimmed(12);
    b->attachImage(std::make_shared<FakeImage>(), 0);
    b->setRepaintOverflow(Buffer::RepaintOverflow::armed(true));
    b->clear();
    EXPECT_EQ(b->lines().count(), 0);
    EXPECT_EQ(b->lines().maxLength(), 124);
    EXPECT_EQ(b->yBase(), 0);
    EXPECT_EQ(b->yDisp(), 0);
    EXPECT_EQ(b->x(), 0);
    EXPECT_EQ(b->y(), 0);
    EXPECT_EQ(b->scrollTop(), 0);
    EXPECT_EQ(b->scrollBottom(), 23);
    EXPECT_EQ(b->marginLeft(), 0);
    EXPECT_EQ(b->marginRight(), 79);
    EXPECT_EQ(b->totalLinesTrimmed(), 0);
    EXPECT_FALSE(b->hasAnyImages());
    EXPECT_EQ(b->savedX, 9);
    EXPECT_TRUE(b->tabStops[3]);
    EXPECT_EQ(b->repaintOverflow(), Buffer::RepaintOverflow::off());
    EXPECT_EQ(b->lines()[0].count(), 80);  // lines are made again lazily
}

// Line i carries the code i % 100 + 1, so the first line kept can be recognised. Shrinking 500
// lines to 24 + 10 = 34 drops 466, and every index into the ring moves down by that much: yBase
// 476 to 10, yDisp 470 to 4. savedY 400 would become negative and stops at 0.
TEST(Buffer, ChangeHistorySizeDropsTheOldestLines) {
    Buffer b(80, 24, 8, 1000);
    for (int i = 0; i < 500; ++i)
        b.lines().push(std::make_shared<BufferLine>(80, CharData::make(i % 100 + 1, Attribute::empty, 1)));
    b.setYBase(476);
    b.setYDisp(470);
    b.savedY = 400;
    b.noteLinesTrimmed(7);
    b.changeHistorySize(10);
    EXPECT_EQ(b.lines().maxLength(), 34);
    EXPECT_EQ(b.lines().count(), 34);
    EXPECT_EQ(b.lines()[0][0].code(), 466 % 100 + 1);
    EXPECT_EQ(b.yBase(), 10);
    EXPECT_EQ(b.yDisp(), 4);
    EXPECT_EQ(b.savedY, 0);
    // The 466 dropped lines count, so absolute rows of the lines kept stay theirs.
    EXPECT_EQ(b.totalLinesTrimmed(), 7 + 466);
    EXPECT_TRUE(b.isReflowEnabled());

    // Dropping from 34 lines to 24 removes ten more, which brings yBase from 10 to 0. Passing no
    // value, unlike passing 0, also turns reflow off.
    b.changeHistorySize(std::nullopt);
    EXPECT_EQ(b.lines().maxLength(), 24);
    EXPECT_EQ(b.lines().count(), 24);
    EXPECT_EQ(b.yBase(), 0);
    EXPECT_FALSE(b.isReflowEnabled());

    b.changeHistorySize(5);  // growing keeps every line
    EXPECT_EQ(b.lines().maxLength(), 29);
    EXPECT_EQ(b.lines().count(), 24);
}

// previousTabStop looks strictly before the given column, so 8 yields 0 and 9 yields 8, and it
// stays at 0 when nothing lies to the left. Without an argument it starts from x.
TEST(Buffer, TabStops) {
    auto stops = [](const Buffer& b) {
        std::vector<int> s;
        for (std::size_t i = 0; i < b.tabStops.size(); ++i)
            if (b.tabStops[i]) s.push_back(static_cast<int>(i));
        return s;
    };
    Buffer b(80, 24, 8, 0);
    EXPECT_EQ(stops(b), (std::vector<int>{0, 8, 16, 24, 32, 40, 48, 56, 64, 72}));
    EXPECT_EQ(b.previousTabStop(0), 0);
    EXPECT_EQ(b.previousTabStop(9), 8);
    EXPECT_EQ(b.previousTabStop(8), 0);
    b.setX(20);
    EXPECT_EQ(b.previousTabStop(), 16);

    // Widening resumes from the last stop before the old width rather than from that width. With
    // 72 cleared the last one is 64, so the grid runs 64, 72, 80 and on, and the cleared stop
    // comes back.
    struct Case {
        const char* name;
        int clearStop;  // -1: none
        std::vector<int> added;
    };
    const Case cases[] = {
        {"widening continues the grid", -1, {80, 88, 96}},
        {"from the last stop before the old width", 72, {64, 72, 80, 88, 96}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer w(80, 24, 8, 0);
        if (c.clearStop >= 0) w.tabStops[static_cast<std::size_t>(c.clearStop)] = false;
        // The vector is grown before setupTabStops runs, so that the new columns up to 99 have
        // entries.
        w.tabStops.resize(100, false);
        w.setCols(100);
        w.setupTabStops(80, 8);
        std::vector<int> s = stops(w);
        for (int col : c.added) EXPECT_NE(std::find(s.begin(), s.end(), col), s.end()) << col;
    }

    // After narrowing to 20 columns, the stops from 24 to 72 must be gone as well.
    Buffer narrow(80, 24, 8, 0);
    narrow.setCols(20);
    narrow.setupTabStops(80, 8);
    EXPECT_EQ(stops(narrow), (std::vector<int>{0, 8, 16}));
    narrow.setupTabStops(-1, 0);  // refused, not a division by zero
    EXPECT_EQ(stops(narrow), (std::vector<int>{0, 8, 16}));
}

// A null cell is a space that keeps the three colours but drops bold and underline. The cells of a
// blank line differ: they have code 0 and keep the whole attribute, styles included.
TEST(Buffer, NullCellsAndBlankLines) {
    Buffer b(10, 2, 8, std::nullopt);
    const Attribute boldRed(Color::ansi256(1), Color::trueColor(1, 2, 3), CharacterStyle::bold,
                            UnderlineStyle::single, Color::ansi256(7));
    struct Case {
        const char* name;
        std::optional<Attribute> attribute;
        Attribute expected;
    };
    const Case cases[] = {
        {"no attribute", std::nullopt, Attribute{256, 256, 0}},
        {"colours only", boldRed,
         Attribute(Color::ansi256(1), Color::trueColor(1, 2, 3), CharacterStyle::none, UnderlineStyle::none,
                   Color::ansi256(7))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CharData n = b.getNullCell(c.attribute);
        EXPECT_EQ(n.code(), ' ');
        EXPECT_EQ(n.width(), 1);
        EXPECT_EQ(n.attribute(), c.expected);
    }
    auto blank = b.getBlankLine(boldRed, true);
    EXPECT_EQ(blank->count(), 10);
    EXPECT_TRUE(blank->isWrapped());
    EXPECT_EQ((*blank)[4], CharData::make(0, boldRed, 1));

    // The first fill is coloured so that the second, uncoloured call would show if it replaced the
    // lines.
    b.fillViewportRows(boldRed);
    EXPECT_EQ(b.lines().count(), 2);
    EXPECT_EQ(b.lines()[1][0], CharData::make(0, boldRed, 1));
    b.fillViewportRows();  // a ring holding lines is left alone
    EXPECT_EQ(b.lines().count(), 2);
    EXPECT_EQ(b.lines()[1][0], CharData::make(0, boldRed, 1));
}

TEST_F(ScreenFixture, GetCharReadsViewportOrRingRows) {
    auto b = screen(10, 2, 10);
    b->lines()[0].set(3, CharData::make('a', Attribute::empty, 1));
    b->scroll(false);  // ring index 0 is now scrollback; viewport follows
    b->lines()[1].set(3, CharData::make('b', Attribute::empty, 1));
    EXPECT_EQ(b->getChar({3, 0}).code(), 'b');
    EXPECT_EQ(b->getCharBufferRelative({3, 0}).code(), 'a');
    EXPECT_EQ(b->getChar({10, 0}), CharData::Null);
    EXPECT_EQ(b->getChar({-1, 0}), CharData::Null);
}

TEST_F(ScreenFixture, CountsLinesWithImages) {
    auto b = screen(10, 2, 0);
    auto image = std::make_shared<FakeImage>();
    b->attachImage(image, 0);
    b->attachImage(image, 0);
    EXPECT_EQ(b->linesWithImagesCount(), 1);
    b->attachImage(image, 1);
    EXPECT_EQ(b->linesWithImagesCount(), 2);
    b->clearImagesFromLine(1);
    b->clearImagesFromLine(1);
    EXPECT_EQ(b->linesWithImagesCount(), 1);
    EXPECT_FALSE(b->lines()[1].hasImages());

    b->scroll(false);  // full ring: recycles line 0, which carried images
    EXPECT_EQ(b->linesWithImagesCount(), 0);
    EXPECT_FALSE(b->hasAnyImages());

    // Attaching to the line itself bypasses the buffer's bookkeeping, so only a recount finds this
    // image.
    auto pushed = b->getBlankLine(Attribute::empty);
    pushed->attach(image);  // straight onto the line: not counted
    b->lines().set(0, pushed);
    b->recalculateLinesWithImagesCount();
    EXPECT_EQ(b->linesWithImagesCount(), 1);

    // A line given images behind the buffer's back cannot drive the count below 0.
    b->clearImagesFromLine(0);
    auto sneaky = b->getBlankLine(Attribute::empty);
    sneaky->attach(image);
    b->lines().set(0, sneaky);
    b->scroll(false);
    EXPECT_EQ(b->linesWithImagesCount(), 0);
}

// Strips of a picture 10,000 points wide: a few bytes of a kitty placement
// draw as this many.
struct WideStrip : TerminalImage {
    int pixelWidth() const override { return 10000; }
    int pixelHeight() const override { return 20; }
    int col() const override { return 0; }
};

TEST_F(ScreenFixture, PicturesPastTheMemoryBudgetLoseTheOldestLinesStrips) {
    // Taken from an instance, because WideStrip does not override byteCount.
    const std::int64_t strip = WideStrip().byteCount();
    auto imageBytes = [](Buffer& b) {
        std::int64_t bytes = 0;
        for (int i = 0; i < b.lines().count(); ++i)
            if (const auto& images = b.lines()[i].images())
                for (const auto& image : *images) bytes += image->byteCount();
        return bytes;
    };
    struct Case {
        const char* name;
        int strips;
        bool oneLine;  // every strip on one line, as pictures placed without moving the cursor pile up
        bool dropped;
    } cases[] = {
        {"under the budget", 500, false, false},
        {"a line each past it", 1000, false, true},
        {"piled on one line", 1000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The ring has room for 1024 lines, so none is recycled with at most 1000 strips, and any
        // image that disappears was dropped for the budget.
        const auto screenOf = screen(80, 24, 1000);
        Buffer& b = *screenOf;
        while (b.lines().count() < c.strips) b.scroll(false);
        bool dropped = false;
        // The |= on a bool does not short-circuit, so attachImage still runs for every strip after
        // the first drop is reported.
        for (int i = 0; i < c.strips; ++i) dropped |= b.attachImage(std::make_shared<WideStrip>(), c.oneLine ? 5 : i);
        EXPECT_EQ(dropped, c.dropped);
        const std::int64_t bytes = imageBytes(b);
        // The budget is not a hard ceiling: the total may stand a quarter above it, plus one
        // strip.
        EXPECT_LE(bytes, Buffer::maxImageBytes + Buffer::maxImageBytes / 4 + strip);
        if (!c.dropped) EXPECT_EQ(bytes, c.strips * strip);
        // The newest picture stays; the oldest lines' go first.
        EXPECT_TRUE(b.lines()[c.oneLine ? 5 : c.strips - 1].hasImages());
        if (c.dropped && !c.oneLine) EXPECT_FALSE(b.lines()[0].hasImages());
        // Dropping strips has to keep the running count in step, so it is compared with a full
        // recount.
        const int counted = b.linesWithImagesCount();
        b.recalculateLinesWithImagesCount();
        EXPECT_EQ(counted, b.linesWithImagesCount());
    }
}

// A soft reset returns the saved state to its defaults and the margins to the full width, but
// leaves x where it was.
TEST(Buffer, SoftResetRestoresSavedStateAndMargins) {
    Buffer b(80, 24, 8, 0);
    b.savedAttr = Attribute::empty;
    b.savedX = 3;
    b.savedY = 4;
    b.savedOriginMode = b.savedMarginMode = b.savedWraparound = b.savedReverseWraparound = true;
    b.setMarginLeft(5);
    b.setMarginRight(40);
    b.setX(7);
    b.softReset();
    EXPECT_EQ(b.savedAttr, (Attribute{256, 256, 0}));
    EXPECT_EQ(b.savedX, 0);
    EXPECT_EQ(b.savedY, 0);
    EXPECT_FALSE(b.savedOriginMode || b.savedMarginMode || b.savedWraparound || b.savedReverseWraparound);
    EXPECT_EQ(b.marginLeft(), 0);
    EXPECT_EQ(b.marginRight(), 79);
    EXPECT_EQ(b.x(), 7);
}

TEST(Buffer, RepaintOverflowAssignmentsAreTraced) {
    using R = Buffer::RepaintOverflow;
    struct Case {
        R state;
        const char* text;
    };
    const Case cases[] = {{R::armed(true), "armed(waitFrameEnd: true)"},
                          {R::candidate(false), "candidate(sawCUP: false)"},
                          {R::sweeping(3), "sweeping(next: 3)"},
                          {R::off(), "off"},
                          {R::repainting(), "repainting"},
                          {R::skippingFrame(), "skippingFrame"}};
    for (const auto& c : cases) EXPECT_EQ(c.state.description(), c.text);

    // yBase is set first because each trace line records it along with the old and new state.
    Buffer b(10, 2, 8, 0);
    b.setYBase(4);
    b.repaintRenderStart = Buffer::RenderStart{.renderID = 7, .absoluteRow = 4};
    b.setRepaintOverflow(R::sweeping(2));
    b.setRepaintOverflow(R::sweeping(2));  // unchanged: no line
    EXPECT_EQ(b.repaintTrace, std::vector<std::string>{"off \u2192 sweeping(next: 2) yBase=4"});
    EXPECT_TRUE(b.repaintRenderStart);
    // The render start survives the move to sweeping and is discarded on the return to off.
    b.setRepaintOverflow(R::off());
    EXPECT_FALSE(b.repaintRenderStart);

    // Starting from off, each of the 300 assignments changes the state and so adds a line. The
    // trace must stay at its limit by losing old entries, as the last change, at i = 299, has to
    // be at the back.
    for (int i = 0; i < 300; ++i) b.setRepaintOverflow(i % 2 ? R::off() : R::repainting());
    EXPECT_EQ(b.repaintTrace.size(), Buffer::repaintTraceLimit);
    EXPECT_EQ(b.repaintTrace.back(), "repainting \u2192 off yBase=4");
}
