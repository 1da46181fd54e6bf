// Printing's shortcuts against the general way on coloured output: SGR
// lists, coloured rows, live regions, full screens, erases and moves between
// runs, fed to a terminal with the shortcuts and one without, which must
// leave the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalDump.h"
#include "Support/PrintShortcutsCompare.h"
#include "Support/SizedTerminal.h"

namespace ansiloom {
namespace {

using testing::expectExtentsCoverWhatWasWritten;
using testing::expectShortcutsMatchTheGeneralWay;
using testing::feedInTwo;
using testing::rowWords;
using testing::sizedOptions;
using testing::writtenExtents;

// A full screen's colours have a form with a byte shuffle (where the
// processor has it) and one without: each must leave what the general way
// leaves.
template <class Body>
void withEachColorReader(Body body) {
    const bool before = Terminal::colorShuffles();
    for (const bool shuffles : {true, false}) {
        Terminal::setColorShuffles(shuffles);
        SCOPED_TRACE(Terminal::colorShuffles() ? "colours by a shuffle" : "colours without a shuffle");
        body();
    }
    Terminal::setColorShuffles(before);
}

// SGR lists made of random parameters, the forms feed's ground shortcut
// reads and applies itself (codes, whole 5;N and 2;R;G;B colours) mixed with
// the ones it must leave to the parser (cut colours, other modes, colons,
// unknown codes, long digit runs), between short words.
TEST(TerminalPrintTest, ShortcutsMatchTheGeneralWayOnSgrLists) {
    // clang-format off
    static constexpr std::string_view parameters[] = {
        "", "0", "1", "2", "4", "7", "9", "21", "22", "24", "29", "31", "39", "42", "49", "59", "97", "107",
        "38;5;200", "48;5;7", "58;5;3", "38;5;999", "48;05;12", "38;5;", "38;2;1;2;3", "48;2;255;0;300",
        "58;2;9;8;7", "38;2;;;", "48;2;0000255;1;2", "38;5", "48;2;1;2", "38;2", "38;7;1", "38;3;5", "38", "48",
        "58", "38:5:9", "4:3", "1:2", "6", "99", "108", "00000001", "12345678", "1234567", "38;5;12345678",
        "38;5;256", "48;2;299;7;260", "38;2;09;100;1", "48;5;0", "38;2;7;;42", "01", "00", "05",
    };
    // clang-format on
    std::vector<std::string> pieces = {"ab", " ", "\r\n", "word", "\x1b[", "\x1b[31"};
    std::uint32_t state = 7;
    auto next = [&](std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    for (int k = 0; k < 400; ++k) {
        std::string sgr = "\x1b[";
        for (std::uint32_t m = 1 + next(4); m > 0; --m) {
            sgr += parameters[next(std::size(parameters))];
            if (m > 1) sgr += ';';
        }
        pieces.push_back(sgr + 'm');
    }
    // Short writes cut most lists; long ones leave them whole.
    for (const std::uint32_t longestWrite : {24u, 4096u}) {
        SCOPED_TRACE("writes up to " + std::to_string(longestWrite));
        expectShortcutsMatchTheGeneralWay(
            static_cast<std::uint32_t>(pieces.size()), [&](std::uint32_t k) { return std::string_view(pieces[k]); },
            longestWrite);
    }
}

// An SGR list between two words, fed in two writes cut at every byte: the
// shortcut reads the list only when it is whole, and a list it leaves (sub-
// parameters, unknown codes, cut colours, long numbers) must come out as the
// parser makes it.
TEST(TerminalPrintTest, SgrBetweenWordsCutAnywhereMatchesTheGeneralWay) {
    static constexpr std::string_view lists[] = {
        "",
        "0",
        "1;31",
        "38;5;184",
        "48;5;300",
        "38;2;81;220;201",
        "1;48;5;233",
        "4;38;2;194;216;84",
        "58;2;1;2;3",
        "38;2;999;0;12345",
        ";;4;;",
        "38:5:9",
        "4:3",
        "38;5",
        "38;2;1;2",
        "6",
        "0000000001;32",
        // Two codes, read without the list loop unless one is unknown.
        "01;36",
        "39;49",
        "4;31",
        "31;4",
        "1;99",
        "99;1",
        "1;107",
        "00;0",
        "1;2;3;4;5;7;8;9;21;22;23;24;25;27;28;29;30;39;40;49;59;90;97;100;107",
        // Digits past the sixteen bytes the colour reader loads at once.
        "38;2;123456789012345678901234",
        "48;5;123456789012345678901234",
        "38;2;1;2222222222222222222222",
    };
    for (const std::string_view list : lists) {
        const std::string text = "ab\x1b[" + std::string(list) + "mcd";
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            SCOPED_TRACE(std::string(list) + ", cut at " + std::to_string(cut));
            NullTerminalDelegate d;
            Terminal fast(&d, sizedOptions(10, 2));
            Terminal general(&d, sizedOptions(10, 2));
            general.printShortcuts = false;
            feedInTwo({&fast, &general}, text, cut);
            EXPECT_TRUE(general.curAttr == fast.curAttr);
            EXPECT_EQ(dumpCells(general), dumpCells(fast));
            EXPECT_EQ(general.getCursorLocation(), fast.getCursorLocation());
        }
    }
}

// Which rows of both buffers continue the row above: an erase parts its row
// from both neighbours.
std::vector<bool> wrappedRows(Terminal& t) {
    std::vector<bool> wrapped;
    for (Buffer* b : {&t.normalBuffer(), &t.altBuffer()})
        for (int i = 0; i < b->lines().count(); ++i) wrapped.push_back(b->lines()[i].isWrapped());
    return wrapped;
}

// A live region redrawn in place, as agents draw their status lines: moved
// up over, then each line a CR, the erase, a mark in a colour of its own, a
// reset and the text, ended by CR LF; marks that are not that shape go the
// usual way. After old lines that leave the erase other work (a background
// to blank in, a row wrapped onto the next, protected cells, line feeds
// that return the carriage) or the text (a character set, insert mode), cut
// anywhere by the end of a write, on a screen where the text fits and one
// where it wraps.
TEST(TerminalPrintTest, LiveRegionLinesMatchTheGeneralWay) {
    static constexpr std::string_view lines[] = {
        "\r\x1b[2K\x1b[38;5;208m*\x1b[0m Thinking tokens (3s, 1200 tokens)\r\n",
        "\r\x1b[2K\x1b[48;5;7m+\x1b[0m tool call\r\n",
        "\r\x1b[2K\x1b[38;5;999m+\x1b[0m a mark past 255\r\n",
        "\r\x1b[2K\x1b[38;5;9m.\x1b[m short reset\r\n",
        "\r\x1b[2K\x1b[38;5;12mo\x1b[0m\r\n",
        "\r\x1b[K\x1b[38;5;1m*\x1b[0m after a bare erase\r\n",
        "\r\x1b[38;5;1m*\x1b[0m without an erase, over the old text\r\n",
        "\r\x1b[2K\x1b[1;38;5;1m*\x1b[0m bold mark\r\n",
        // Redrawn after a lone CR, from the right margin at 12 columns.
        "\r\x1b[2K\x1b[38;5;3m*\x1b[0m 0123456789\r\x1b[2K\x1b[38;5;4m+\x1b[0m over\r\n",
        // Up to the row's end at 12 columns, and a cell short of it.
        "\r\x1b[2K\x1b[38;5;5m*\x1b[0m 0123456789\r\n",
        "\r\x1b[2K\x1b[38;5;5m*\x1b[0m 012345678\r\n",
        "\r\x1b[2K\x1b[38;5;6m*\x1b[0m wide \xe6\xbc\xa2\xe5\xad\x97 text\r\n",
        "\r\x1b[2K\x1b[38;5;2m*\x1b[0m then \x1b[1mbold\x1b[0m\r\n",
        "\r\x1b[2K\x1b[38;5;2m*\x1b[0m no line end",
    };
    static constexpr std::string_view before[] = {
        "old line one\r\nold line two\r\n",
        "old line one\r\nold line two\x1b[44m\r\n",
        "old line one\r\nold line two, long enough to wrap onto a row of its own even at eighty columns\r\n",
        "\x1bVkept\x1bW old line one\r\nold line two\r\n",
        "\x1b[20hold line one\r\nold line two\r\n",
        "\x1b(0old line one\r\nold line two\r\n",
        "\x1b[4hold line one\r\nold line two\r\n",
    };
    // Moves up by a count, one at a time, past the top, by 0 (one), and
    // inside a scroll region, whose top and foot they stop at, with origin
    // mode too.
    static constexpr std::string_view moves[] = {"\x1b[2A",
                                                 "\x1b[A\x1b[A",
                                                 "\x1b[9A",
                                                 "\x1b[0A\x1b[A",
                                                 "\x1b[2;4r\x1b[3;1H\r\n\x1b[3A",
                                                 "\x1b[1;2r\x1b[?6h\x1b[2;1H\x1b[A"};
    for (const std::string_view old : before) {
        // What the old lines leave meets every line's erase alike: past the
        // first, they are fed before the first few lines only.
        for (const std::string_view line : std::span(lines).first(old == before[0] ? std::size(lines) : 3)) {
            for (const std::string_view move : moves) {
                const std::string text = std::string(old) + std::string(move) + std::string(line) + std::string(line);
                for (const int cols : {80, 12}) {
                    for (std::size_t cut = old.size(); cut <= text.size(); ++cut) {
                        SCOPED_TRACE(std::string(line) + " after " + std::string(old) + std::string(move) + ", " +
                                     std::to_string(cols) + " columns, cut at " + std::to_string(cut));
                        NullTerminalDelegate d;
                        Terminal fast(&d, sizedOptions(cols, 4));
                        Terminal general(&d, sizedOptions(cols, 4));
                        general.printShortcuts = false;
                        // The row writer takes line feeds only when they are
                        // batched.
                        fast.scrollNotificationBatching = true;
                        feedInTwo({&fast, &general}, text, cut);
                        EXPECT_TRUE(general.curAttr == fast.curAttr);
                        EXPECT_TRUE(rowWords(general) == rowWords(fast));
                        EXPECT_EQ(dumpCells(general), dumpCells(fast));
                        EXPECT_EQ(general.getCursorLocation(), fast.getCursorLocation());
                        EXPECT_EQ(writtenExtents(general), writtenExtents(fast));
                        EXPECT_EQ(wrappedRows(general), wrappedRows(fast));
                    }
                }
            }
        }
    }
}

// Whole live regions at the foot of a full screen, as agents draw them: line
// feeds that scroll to make room, then the lines redrawn after each move up
// (by a count or one at a time), the rest of the screen erased after them,
// and the next region. Rows whose text wraps at 16 columns, and regions as
// tall as the screen, go the usual way in part.
TEST(TerminalPrintTest, LiveRegionsAtTheFootMatchTheGeneralWay) {
    auto region = [](int n, int steps, std::string_view text) {
        std::string bytes;
        for (int k = 0; k < n; ++k) bytes += "\r\n";
        for (int step = 0; step < steps; ++step) {
            if (step % 2 == 0) {
                bytes += "\x1b[" + std::to_string(n) + "A";
            } else {
                for (int k = 0; k < n; ++k) bytes += "\x1b[A";
            }
            for (int k = 0; k < n; ++k)
                bytes += "\r\x1b[2K\x1b[38;5;" + std::to_string(40 * step + k) + "m*\x1b[0m " + std::string(text) +
                         std::to_string(step) + "\r\n";
        }
        return bytes + "\x1b[J";
    };
    std::string full;
    for (int k = 0; k < 8; ++k) full += "earlier output " + std::to_string(k) + "\r\n";
    const std::string regions[] = {
        region(3, 3, "Reading file ("),
        region(2, 2, "a line that wraps at sixteen columns (") + region(1, 2, "one line ("),
        region(5, 2, "as tall as the screen ("),
    };
    for (const std::string& live : regions) {
        const std::string text = full + live + "after\r\n";
        for (const int cols : {40, 16}) {
            for (std::size_t cut = full.size(); cut <= text.size(); ++cut) {
                SCOPED_TRACE(std::to_string(cols) + " columns, cut at " + std::to_string(cut));
                NullTerminalDelegate d;
                Terminal fast(&d, sizedOptions(cols, 5));
                Terminal general(&d, sizedOptions(cols, 5));
                general.printShortcuts = false;
                fast.scrollNotificationBatching = true;
                feedInTwo({&fast, &general}, text, cut);
                EXPECT_TRUE(general.curAttr == fast.curAttr);
                EXPECT_TRUE(rowWords(general) == rowWords(fast));
                EXPECT_EQ(general.getCursorLocation(), fast.getCursorLocation());
                EXPECT_EQ(writtenExtents(general), writtenExtents(fast));
                EXPECT_EQ(wrappedRows(general), wrappedRows(fast));
            }
        }
    }
}

// Rows' render modes in the normal buffer: the erase below resets those of
// the rows it clears.
std::vector<int> renderModes(Terminal& t) {
    std::vector<int> modes;
    Buffer& b = t.normalBuffer();
    for (int i = 0; i < b.lines().count(); ++i) modes.push_back(static_cast<int>(b.lines()[i].renderMode()));
    return modes;
}

// The erase below that ends a live region, right after its lines or after
// moves up past them, with rows under the region holding what the erase
// must clear or leave: text, a row wrapped onto the next, a double-width
// row, cells protected by either kind of protection, a background, a scroll
// region, and the region ending at the foot. Erases of other shapes after
// the lines go the usual way. Cut at every byte.
TEST(TerminalPrintTest, LiveRegionsClosingEraseMatchesTheGeneralWay) {
    std::string rows;
    for (int k = 1; k <= 8; ++k) rows += "\x1b[" + std::to_string(k) + ";1Hold row " + std::to_string(k);
    static constexpr std::string_view under[] = {
        "",
        "\x1b[5;1Ha row under the region long enough to wrap at sixteen and at forty columns",
        "\x1b[6;1H\x1b#6",
        "\x1b[6;3H\x1b[1\"qdec\x1b[0\"q",
        "\x1b[6;3H\x1bViso\x1bW",
        "\x1b[44m",
        "\x1b[2;6r",
    };
    static constexpr std::string_view endings[] = {
        "\x1b[J", "\x1b[Jafter", "\x1b[J\x1b[J", "\x1b[2A\x1b[J", "\x1b[0J", "\x1b[1J", "\x1b[?J", "\x1b[2J",
    };
    const std::string lines =
        "\r\x1b[2K\x1b[38;5;208m*\x1b[0m Reading file (3s)\r\n\r\x1b[2K\x1b[38;5;33mo\x1b[0m tool call\r\n";
    for (const std::string_view setup : under) {
        // The region's lines from row 2 and from row 6, the foot's row above
        // them: its erase then falls on a middle row or the last.
        for (const int start : {3, 7}) {
            for (const std::string_view ending : endings) {
                const std::string old = rows + std::string(setup) + "\x1b[" + std::to_string(start) + ";1H";
                const std::string text = old + "\x1b[A" + lines + std::string(ending);
                for (const int cols : {40, 16}) {
                    for (std::size_t cut = old.size(); cut <= text.size(); ++cut) {
                        SCOPED_TRACE(std::string(setup) + ", from row " + std::to_string(start) + ", ending " +
                                     std::string(ending) + ", " + std::to_string(cols) + " columns, cut at " +
                                     std::to_string(cut));
                        NullTerminalDelegate d;
                        Terminal fast(&d, sizedOptions(cols, 8));
                        Terminal general(&d, sizedOptions(cols, 8));
                        general.printShortcuts = false;
                        fast.scrollNotificationBatching = true;
                        feedInTwo({&fast, &general}, text, cut);
                        EXPECT_TRUE(general.curAttr == fast.curAttr);
                        EXPECT_TRUE(rowWords(general) == rowWords(fast));
                        EXPECT_EQ(dumpCells(general), dumpCells(fast));
                        EXPECT_EQ(general.getCursorLocation(), fast.getCursorLocation());
                        EXPECT_EQ(writtenExtents(general), writtenExtents(fast));
                        EXPECT_EQ(wrappedRows(general), wrappedRows(fast));
                        EXPECT_EQ(renderModes(general), renderModes(fast));
                        EXPECT_EQ(general.getUpdateRange(), fast.getUpdateRange());
                    }
                }
            }
        }
    }
}

// A byte at the edges of printable ASCII (controls, space, '~', DEL, bytes
// from 0x80) put in place of each byte of a placed row's coloured words and
// the long run after them: the runs and words end where the general way
// ends them.
TEST(TerminalPrintTest, BytesAtThePrintableEdgesEndRunsAsTheGeneralWay) {
    static constexpr char edges[] = {'\x00', '\x1f', ' ', '~', '\x7f', '\x80', '\xff'};
    const std::string row =
        "\x1b[38;5;1mReading \x1b[38;2;1;2;3mtokens \x1b[48;5;7mThinking \x1b[38;5;9mcall "
        "0123456789abcdefghijklmnopqrstuvwxyz\x1b[0m\x1b[K";
    withEachColorReader([&] {
        for (const char edge : edges) {
            for (std::size_t at = 0; at < row.size(); ++at) {
                std::string changed = row;
                changed[at] = edge;
                const std::string text = "ab\x1b[2;1H" + changed + "\x1b[3;1H" + row;
                SCOPED_TRACE("byte " + std::to_string(static_cast<unsigned char>(edge)) + " at " + std::to_string(at));
                NullTerminalDelegate d;
                Terminal fast(&d, sizedOptions(80, 4));
                Terminal general(&d, sizedOptions(80, 4));
                general.printShortcuts = false;
                fast.feed(text);
                general.feed(text);
                EXPECT_TRUE(general.curAttr == fast.curAttr);
                EXPECT_TRUE(rowWords(general) == rowWords(fast));
                EXPECT_EQ(general.getCursorLocation(), fast.getCursorLocation());
            }
        }
    });
}

// Lone colours of every shape the words' and the letters' loops read,
// foreground and background, indexed and truecolour: each number empty or of
// one to three digits (leading zeros, 255, and past it, which the general
// way caps), each before a word of another length (one to fifteen letters),
// rows placed and ended as full screens do, or before one letter, rows of
// them ended by CR LF as gradients draw. A number's digits gathered from the
// wrong byte, into the wrong lane or without the cap leave another colour.
TEST(TerminalPrintTest, FullScreenColoursOfEveryShapeMatchTheGeneralWay) {
    static constexpr std::string_view numbers[] = {"", "0", "7", "42", "007", "255", "256", "999"};
    static constexpr std::string_view letters = "abcdefghijklmno";
    std::vector<std::string> colours;
    for (const std::string_view head : {"38", "48"}) {
        for (const std::string_view index : numbers) colours.push_back(std::string(head) + ";5;" + std::string(index));
        for (const std::string_view r : numbers)
            for (const std::string_view g : numbers)
                for (const std::string_view b : numbers)
                    colours.push_back(std::string(head) + ";2;" + std::string(r) + ";" + std::string(g) + ";" +
                                      std::string(b));
    }
    withEachColorReader([&] {
        for (const bool gradient : {false, true}) {
            SCOPED_TRACE(gradient ? "a letter after each" : "a word after each");
            NullTerminalDelegate d;
            Terminal fast(&d, sizedOptions(80, 24));
            Terminal general(&d, sizedOptions(80, 24));
            general.printShortcuts = false;
            std::string text;
            std::size_t words = 0;
            int row = 1;
            auto compare = [&](std::size_t upTo) {
                SCOPED_TRACE("colours up to " + std::to_string(upTo) + ": " + colours[upTo - 1]);
                fast.feed(text);
                general.feed(text);
                text.clear();
                EXPECT_TRUE(general.curAttr == fast.curAttr);
                EXPECT_TRUE(rowWords(general) == rowWords(fast));
                EXPECT_EQ(general.getCursorLocation(), fast.getCursorLocation());
            };
            for (const std::string& colour : colours) {
                if (gradient) {
                    // Sixty letters a row, which scrolls at the foot.
                    text += "\x1b[" + colour + "m" + letters[words % 15];
                    if (++words % 60 == 0) {
                        text += "\x1b[0m\r\n";
                        if (words % 600 == 0) compare(words);
                    }
                    continue;
                }
                // Five words a row, at most 75 columns.
                if (words % 5 == 0) text += "\x1b[" + std::to_string(row) + ";1H";
                text += "\x1b[" + colour + "m" + std::string(letters.substr(0, 1 + words % 15));
                if (++words % 5 == 0) {
                    text += "\x1b[0m\x1b[K";
                    if (++row > 24) {
                        row = 1;
                        compare(words);
                    }
                }
            }
            compare(words);
        }
    });
}

// Lone colours the loops' readers must refuse (a number of four digits or
// more, a control or a colon among the numbers), with their 'm' at each byte
// of the sixteen the readers load after the head and past them, each before
// a letter, as gradients draw, or a word: the general way reads them. A
// refused shape taken for one whose end is that 'm' leaves a colour the
// general way never set.
TEST(TerminalPrintTest, LoneColoursOfRefusedShapesMatchTheGeneralWay) {
    static constexpr std::string_view heads[] = {"38;2;", "48;2;", "38;5;", "48;5;"};
    // Written with their lengths: the controls include NUL.
    static constexpr std::string_view bodies[] = {
        {"1008;2;3", 8}, {"1;2;3456", 8}, {"1;2\a\0\0\0", 7}, {"1;2\x10;3", 6}, {"7:1;2", 5}, {"1234", 4}, {"1;;;;", 5},
    };
    std::vector<std::string> colours;
    for (const std::string_view head : heads) {
        for (const std::string_view body : bodies) {
            // The 'm' at each byte from the eighth after the head to past
            // the load: the last number's digits made longer.
            for (std::size_t end = 8; end <= 17; ++end) {
                std::string colour = std::string(head) + std::string(body);
                while (colour.size() - head.size() < end) colour += '9';
                colours.push_back(colour);
            }
        }
    }
    withEachColorReader([&] {
        for (const bool gradient : {false, true}) {
            SCOPED_TRACE(gradient ? "a letter after each" : "a word after each");
            for (const std::string& colour : colours) {
                SCOPED_TRACE(colour);
                NullTerminalDelegate d;
                Terminal fast(&d, sizedOptions(80, 4));
                Terminal general(&d, sizedOptions(80, 4));
                general.printShortcuts = false;
                const std::string after = gradient ? "x" : "word";
                const std::string text = "a\x1b[31m" + after + "\x1b[" + colour + "m" + after + "\x1b[32m" + after +
                                         "\x1b[" + colour + "m" + after + "\x1b[0m\r\n";
                fast.feed(text);
                general.feed(text);
                EXPECT_TRUE(general.curAttr == fast.curAttr);
                EXPECT_TRUE(rowWords(general) == rowWords(fast));
                EXPECT_EQ(general.getCursorLocation(), fast.getCursorLocation());
            }
        }
    });
}

// A full screen's rows, each erased at its end and the next placed, on a
// screen tall enough that every row number lands on a row of its own: rows
// of one and two digits, with a leading 0, 0, past the screen, and
// placements that are not a row's start. Cut anywhere by the end of a write.
TEST(TerminalPrintTest, FullScreenRowsPlacedByNumberMatchTheGeneralWay) {
    static constexpr std::string_view placements[] = {
        "\x1b[7;1H",  "\x1b[12;1H",  "\x1b[21;1H", "\x1b[09;1H", "\x1b[0;1H",
        "\x1b[31;1H", "\x1b[123;1H", "\x1b[5;12H", "\x1b[5;1f",  "\x1b[15;01H",
    };
    const std::string words = "\x1b[38;5;12mReading \x1b[38;2;1;2;3mtokens \x1b[48;5;7mtool \x1b[38;2;9;99;199mcall ";
    withEachColorReader([&] {
        for (const std::string_view placement : placements) {
            // Text first, so that the row writer takes the placements after it.
            const std::string text = "\x1b[?2026h\x1b[3;1Hab\x1b[4;1H" + words + "\x1b[0m\x1b[K" +
                                     std::string(placement) + words + "\x1b[0m\x1b[K\x1b[2;1H" + words +
                                     "\x1b[0m\x1b[K\x1b[?2026l";
            for (std::size_t cut = 0; cut <= text.size(); ++cut) {
                SCOPED_TRACE(std::string(placement.substr(1)) + ", cut at " + std::to_string(cut));
                NullTerminalDelegate d;
                Terminal fast(&d, sizedOptions(80, 24));
                Terminal general(&d, sizedOptions(80, 24));
                general.printShortcuts = false;
                feedInTwo({&fast, &general}, text, cut);
                EXPECT_TRUE(general.curAttr == fast.curAttr);
                EXPECT_TRUE(rowWords(general) == rowWords(fast));
                EXPECT_EQ(general.getCursorLocation(), fast.getCursorLocation());
                EXPECT_EQ(writtenExtents(general), writtenExtents(fast));
            }
        }
    });
}

// A full screen from its first placement on, as redraws send it: its rows'
// words, ends and the next rows' placements are taken from there (not only
// after text the row writer took first), under what changes their steps:
// rows below that the rows above wrapped into, a row filled to the right
// edge or the margin (the wrap left pending), margins without wrap-around,
// origin mode, insert mode, a character set, cells an erase spares, a link;
// a row whose first list lacks its ESC. Cut anywhere by the end of a write.
TEST(TerminalPrintTest, FullScreensFromTheirFirstPlacementMatchTheGeneralWay) {
    const struct {
        const char* name;
        std::string before;
    } cases[] = {
        {"plain", ""},
        {"origin mode", "\x1b[2;20r\x1b[?6h"},
        {"margins without wrap-around", "\x1b[?7l\x1b[?69h\x1b[1;40s"},
        {"wrap-around off", "\x1b[?7l"},
        {"insert mode", "\x1b[4h"},
        {"a character set", "\x1b(0"},
        {"cells an erase spares", "\x1b[3;60H\x1bVkept\x1bW"},
        {"a link", "\x1b]8;;https://example.com\x1b\\"},
    };
    const std::string words = "\x1b[38;5;12mReading \x1b[38;2;1;2;3mtokens \x1b[48;5;7mtool \x1b[38;2;9;99;199mcall ";
    std::string toEdge;
    for (int k = 0; k < 5; ++k) toEdge += "\x1b[38;5;" + std::to_string(k) + "mabcdefghijklmno";
    toEdge += "\x1b[48;2;5;6;7mpqrst";
    const std::string toMargin = "\x1b[38;5;1mabcdefghijklmno\x1b[38;5;2mabcdefghijklmno\x1b[38;5;3mabcdefghij";
    // Rows 4 and 6 continue rows 3 and 5.
    const std::string wrapped = "\x1b[3;1H" + std::string(100, 'x') + "\x1b[5;1H" + std::string(100, 'y');
    const std::string screen = "\x1b[?2026h\x1b[1;1H" + words + "\x1b[0m\x1b[K\x1b[3;1H" + words +
                               "\x1b[0m\x1b[K\x1b[5;1H" + toEdge + "\x1b[0m\x1b[K\x1b[7;1H" + toMargin +
                               "\x1b[0m\x1b[K\x1b[8;1H" + words + "\x1b[0m\x1b[K\x1b[9;1Hf[38;5;9mplan " + words +
                               "\x1b[0m\x1b[K\x1b[?2026lab";
    withEachColorReader([&] {
        for (const auto& c : cases) {
            const std::string text = c.before + wrapped + "\x1b[0m" + screen;
            for (std::size_t cut = 0; cut <= text.size(); ++cut) {
                SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
                NullTerminalDelegate d;
                Terminal fast(&d, sizedOptions(80, 24));
                Terminal general(&d, sizedOptions(80, 24));
                general.printShortcuts = false;
                feedInTwo({&fast, &general}, text, cut);
                ASSERT_TRUE(general.curAttr == fast.curAttr);
                ASSERT_TRUE(rowWords(general) == rowWords(fast));
                ASSERT_EQ(dumpScreen(general), dumpScreen(fast));
                ASSERT_EQ(general.getCursorLocation(), fast.getCursorLocation());
                ASSERT_EQ(writtenExtents(general), writtenExtents(fast));
            }
        }
    });
}

// Coloured words written a row at a time, where the row may end, wrap or be
// cut by margins, insert mode, cursor moves and lists the parser takes: long
// writes, so that many runs and lists come in one.
TEST(TerminalPrintTest, ShortcutsMatchTheGeneralWayOnColouredRows) {
    // clang-format off
    static constexpr std::string_view pieces[] = {
        "ab", "word ", "x", "0123456789abc", "\x1b[31m", "\x1b[m", "\x1b[1;48;5;200m", "\x1b[4;38;2;1;2;3m",
        "\x1b[38;5;12m", "\x1b[38:5:9m", "\x1b[38;5m", "\x1b[6m", "\r\n", "\r", "\x1b[3G", "\x1b[99G", "\x1b[A",
        "\x1b[4h", "\x1b[4l", "\x1b[?7l", "\x1b[?7h", "\x1b[?69h\x1b[2;5s", "\x1b[?69l", "\x1b[K", "\xc3\xa9",
        // Lists of one code, read without the list loop, and the ones it
        // leaves to it (4 may take a style, 99 and 6 are unknown).
        "\x1b[1m", "\x1b[22m", "\x1b[97m", "\x1b[00m", "\x1b[4m", "\x1b[99m", "\x1b[34m\x1b[K",
        // A lone colour, read apart from the list loop, and the lists that
        // look like one but are not (more codes, cut, colons, empty, out of
        // range or long numbers, other codes and modes).
        "\x1b[38;2;255;128;0m", "\x1b[48;2;1;22;233m", "\x1b[38;2;1;2;3;1m", "\x1b[48;2;7;8;9;38;2;1;2;3m",
        "\x1b[38;2;1;2m", "\x1b[38:2::1:2:3m", "\x1b[38;2;;;m", "\x1b[48;2;256;999;300m", "\x1b[38;2;0001;2;3m",
        "\x1b[28;2;1;2;3m", "\x1b[58;2;1;2;3m", "\x1b[38;2;1;2;3:4m", "\x1b[38;2;12345678901234567890m",
        "\x1b[48;5;17m", "\x1b[48;5;300m", "\x1b[38;5;1234m", "\x1b[38;5;m", "\x1b[48;5;7;1m", "\x1b[38;3;1;2;3m",
    };
    // clang-format on
    withEachColorReader([&] {
        for (const std::uint32_t longestWrite : {24u, 4096u}) {
            SCOPED_TRACE("writes up to " + std::to_string(longestWrite));
            expectShortcutsMatchTheGeneralWay(
                std::size(pieces), [&](std::uint32_t k) { return pieces[k]; }, longestWrite);
        }
    });
}

// Coloured lines as programs write them, mostly coloured words and line
// ends so that rows fill, wrap and scroll within one write.
// Wrapping: the row writer carries on past each run that wraps (and
// scrolls), so the runs after a wrap, a run ending on the last column, one
// longer than a row, wrap-around off, margins and insert mode must each
// leave what the general way leaves.
// Scrolling: lines ending in CR LF, which the row writer carries on through
// when the line feed scrolls a full screen at the bottom, and wrapping, which
// it takes itself: scroll regions (one ending above a wrapped row, which the
// wrap must unmark), origin mode, new-line mode, margins, insert mode and
// cursor moves.
TEST(TerminalPrintTest, ColouredLinesWrappingAndScrollingMatchTheGeneralWay) {
    const struct {
        const char* name;
        std::vector<std::string_view> pieces;
    } cases[] = {
        // clang-format off
        {"wrapping", {
            "\x1b[38;5;184mmake return", "\x1b[38;2;81;220;201m0x1f int", "\x1b[1;48;5;233mauto info",
            "\x1b[4;38;2;194;216;84m/usr/lib/x86_64 clean", "\x1b[38;5;12mab", "\x1b[31mx", "\x1b[0m",
            "\x1b[0m\r\n", "\x1b[m", "\x1b[0mword", "0123456789abcdefghijklmnopq", "\x1b[38:5:9mcd", "\xc3\xa9",
            "\x1b[?7l", "\x1b[?7h", "\x1b[?69h\x1b[2;7s", "\x1b[?69l", "\x1b[4h", "\x1b[4l", "\x1b[A", "\x1b[3G",
        }},
        {"scrolling", {
            "\x1b[38;5;184mmake return", "\x1b[38;2;81;220;201m0x1f int", "\x1b[1;48;5;233mauto",
            "\x1b[4;38;2;194;216;84mclean", "\x1b[0m\r\n", "\r\n", "word\r\n", "\x1b[31m\r\nab", "\r",
            "\n", "0123456789abcdefghij", "\x1b[2;3r", "\x1b[1;2r", "\x1b[r", "\x1b[?6h", "\x1b[?6l", "\x1b[20h", "\x1b[20l",
            "\x1b[99B", "\x1b[H", "\x1b[?69h\x1b[2;5s", "\x1b[?69l", "\x1b[4h", "\x1b[4l", "\x1b[?7l", "\x1b[?7h",
        }},
        // Lines ending in CR LF one after another at the foot of a full
        // screen, as listings and logs come: after the first line feed that
        // scrolls, the row writer takes the next ones without fastLineFeed's
        // checks, and the wraps between them without fastWrap's, for as
        // long as only text, lists, wraps and the row's own erases come
        // between. A background set by a list just before the line end or
        // the wrap (the recycled row's blank takes it), erases after the
        // line feed, and what ends the chain: moves off the foot, regions,
        // new-line mode, margins, the saved cursor, the other screen, a bare
        // CR or LF.
        {"lines scrolled one after another", {
            "\x1b[01;34mdir\x1b[0m  ", "name\r\n", "\x1b[44m\r\n", "\x1b[1;44mx\r\n", "\x1b[49m", "\x1b[0m\r\n",
            "\x1b[45mabcdefghijklmnopq\x1b[0m",
            "\r\n\x1b[2K", "\r\n\x1b[K", "\r\n\x1b[1K", "\x1b[43m\r\n\x1b[2Kab", "0123456789abcdefghij\r\n",
            "\r\n\r\n", "\x1b[A", "\x1b[H", "\x1b[99B", "\x1b" "7", "\x1b" "8", "\x1b[1;2r", "\x1b[r", "\x1b[20h",
            "\x1b[20l", "\n", "\r", "\x1b[?7l", "\x1b[?7h", "\x1b[?69h\x1b[2;5s", "\x1b[?69l", "\x1b[4h", "\x1b[4l",
            "\x1b[?1049h", "\x1b[?1049l", "\x1b[?6h", "\x1b[?6l",
        }},
        // A list before each letter, as gradients (a colour) and history
        // graphs (a colour, then a reset) draw, taken a letter at a time up
        // to the right edge: the list whose text is longer, or is no
        // letter, or is cut off by the write, the erase or move after a
        // letter, and the lists after the last letter go on the usual way.
        {"letters between lists", {
            "\x1b[38;2;5;67;189mx", "\x1b[34m|", "\x1b[m ", "\x1b[48;2;1;22;3m#", "\x1b[1;33m*", "\x1b[38;5;208mq",
            "\x1b[48;5;7m.", "\x1b[38;2;;9;m-", "\x1b[0m/", "\x1b[38;2;1;2;3mab", "\x1b[38;2;1;2;3m\r\n",
            "\x1b[38;5;9m\xc3\xa9", "\x1b[38;2;1;2;3;1mz", "\x1b[38;2;256;999;1000my", "\x1b[38:5:9m", "\x1b[0m",
            "\x1b[38;2;1234;5;6mq", "\x1b[38;2;0255;1;2m+", "\x1b[38;2;7;8m!", "\x1b[38;2;9;8;7;48;5;1m~",
            "\x1b[38;2;1;2;3m\x1b[K", "\x1b[38;2;200;100;50m\x1b[38;2;1;1;1mw",
            // Lone colours told by their first 'm': the longest, an 'm' for
            // the letter, too few or too many numbers before an 'm', heads
            // a byte off, and an 'm' past the twelve bytes read.
            "\x1b[48;2;100;200;250m~", "\x1b[38;2;1;2mm", "\x1b[38;5;1;2m3", "\x1b[48;2;1;2;3;4m5",
            "\x1b[38;5;42mm", "\x1b[3;8;5;4mq", "\x1b[38;5;4;mr", "\x1b[38;2;100;200;2500mx", "\x1b[48;5;0012mm",
            "\x1b[m", "\r\n", "\r", "\x1b[K", "\x1b[31m\x1b[K", "\x1b[3G", "\x1b[A", "\x1b[?7l", "\x1b[?7h",
            "\x1b[?69h\x1b[2;7s", "\x1b[?69l", "\x1b[4h", "\x1b[4l",
        }},
        // Lists of two codes met again and again, as listings and graphs
        // colour each name and line, whose effect is remembered by their
        // bytes: lists a digit apart, the same codes the other way round,
        // one list the start of another's bytes, codes the shortcut does not
        // know, the letters between lists, and a device control string with
        // a list's bytes.
        {"lists met again", {
            "\x1b[01;34mdir", "\x1b[01;36mlink", "\x1b[0m  ", "\x1b[1;3mx", "\x1b[1;31my", "\x1b[1;0mz",
            "\x1b[0;1mw", "\x1b[00;36mv", "\x1b[37;41mu", "\x1b[41;37mt", "\x1b[1;99ms", "\x1b[22;39mr",
            "\x1b[01;34m|", "\x1b[m", "\x1b[1;32m*", "\x1b[01;32m", "\x1b[1;36m\r\n", "\x1b[K", "\r\n",
            "\x1b[4;31mq", "\x1b[24;49mp", "\x1b[01;3", "4m", "\x1b[?7l", "\x1b[?7h", "\x1bP01;34m\x1b\\",
        }},
        // A status line updated between the lines that scroll above it, as
        // progress tools draw: the cursor saved, moved, the coloured bar and
        // an erase, the cursor restored, all in the row writer. A cursor
        // saved with a character set, protection, origin mode, margins or a
        // pending wrap, on the other screen, restored after a region was
        // set; and moves whose numbers read like a list's up to the final
        // byte.
        {"saved and restored cursors", {
            "\x1b" "7", "\x1b" "8", "\x1b[3;1H", "\x1b[1;32m[####....]", "\x1b[0m 16%", "\x1b[K", "fetch core\r\n",
            "\x1b[1;2r", "\x1b[r", "\x1b(0", "\x1b(B", "qx", "\x1b[1\"q", "\x1b[0\"q", "\x1b[?6h", "\x1b[?6l",
            "\x1b[?69h\x1b[2;5s", "\x1b[?69l", "\x1b[?1049h", "\x1b[?1049l", "0123456789abcdefgh", "\x1b[4h",
            "\x1b[4l", "\x1b[?7l", "\x1b[?7h", "\x1b[38;2;1;2;3m", "\x1b[2;1H", "\x1b[12;3H", "\x1b[2A", "\x1b[?25l",
            "\x1b[38:5:9m", "\x1b[1 q", "\x1b[5;5;5;5m", "\x1b[1;22;33;4m", "\x1b[1;2;3;4;5H", "\r",
            // Scroll regions set around the status line's block, whole,
            // empty, one row, upside down, past the screen, with an
            // intermediate or a marker.
            "\x1b[1;2r", "\x1b[2;3r", "\x1b[;2r", "\x1b[0;0r", "\x1b[2;2r", "\x1b[3;1r", "\x1b[1;99r", "\x1b[9999r",
            "\x1b[1;2 r", "\x1b[?1r",
        }},
        // Lines redrawn in place, as pulls of image layers draw them: moved
        // up over, each erased whole and written again, then ended by CR LF;
        // the cursor placed by rows and columns read, left out, 0 or past
        // the screen, with and without origin mode and margins; erases after
        // a pending wrap, of the other kinds, and where ISO protection spares
        // cells.
        {"lines redrawn in place", {
            "\x1b[2K", "ab12: Downloading [==>   ] 3.1MB\r\n", "\x1b[3A", "\x1b[2A", "\x1b[A", "\r\n",
            "\x1b[2Kcd34: Pull complete\r\n", "\x1b[1K", "\x1b[0K", "\x1b[K", "0123456789abcdefghijklmnopq",
            "\x1b[H", "\x1b[;5H", "\x1b[0;0H", "\x1b[2H", "\x1b[3;4H", "\x1b[99;99H", "\x1b[9999;1H", "\x1b[1;30H",
            "\x1b[2;3r", "\x1b[r", "\x1b[?6h", "\x1b[?6l", "\x1b[?69h\x1b[2;5s", "\x1b[?69l", "\x1b[4h", "\x1b[4l",
            "\x1b[?7l", "\x1b[?7h", "\x1bV", "\x1bW", "\x1b[1;32m", "\x1b[0m", "\x1b" "7", "\x1b" "8", "\r",
            "one\r\ntwo\r\n\x1b[2A\r\n\x1b[2Kthree", "\r\n\x1b[1K", "\r\n\x1b[K", "\r\n\x1b[3K", "\r\n\x1b[2",
            // A live region's line: CR, the erase, a coloured mark, the
            // text; CRs after a line feed or a move up.
            "\r\n\r\x1b[2K", "\r\r\x1b[2K", "\r\n\r\r\x1b[1K", "\r\x1b[0K", "\r\n\r\n\r",
            "\x1b[38;5;208m*\x1b[0m tool call (3s, 120 tokens)\r\n",
            // Marks that are not a lone indexed colour, one letter and a
            // full reset before text.
            "\x1b[48;5;9m+\x1b[0m\r\n", "\x1b[38;5;12mo\x1b[m x", "\x1b[38;5;1234m.\x1b[0m y", "\x1b[38;5;3mab\x1b[0m z",
            "\x1b[38;2;1;2;3m*\x1b[0m w", "\x1b[38;5;7m\xc3\xa9\x1b[0m v", "\x1b[1;38;5;7m*\x1b[0m u",
        }},
        // Non-ASCII text whose stretches the lists and line ends between
        // them leave on one row writer: joins across a list (a mark, a
        // joiner and the emoji after it, the second indicator of a flag, a
        // presentation selector), a character cut short before a list,
        // stretches that start with ASCII, and what ends the chain.
        {"non-ASCII text between lists", {
            "\xe4\xb8\xad\xe6\x96\x87 ok", "\x1b[36m\xea\xb0\x80\xeb\x82\x98", "\x1b[0m\r\n",
            "\xf0\x9f\x91\xa8\xe2\x80\x8d", "\x1b[1me\xcc\x81", "\x1b[33m\xcc\x81", "\x1b[m\xf0\x9f\x91\xa9",
            "\xf0\x9f\x87\xaf", "\x1b[32m\xf0\x9f\x87\xb5", "\xe2\x9c\x8c", "\x1b[35m\xef\xb8\x8f",
            "\xe2\x80\x8d", "\xe4\xb8", "\xf0\x9f\x98", "\x1b[0m", "\n", "\r", "\r\n", "word ",
            "\xe0\xa4\x95\xe0\xa5\x8d", "\xe0\xa4\xb7", "\xe2\x94\x80\xe2\x94\x82", "\x1b[K", "\x1b[31m\x1b[K",
            "\x1b" "7", "\x1b" "8", "\t", "\b", "\x7f", "\x1b[3G", "\x1b[A", "\x1b[?7l", "\x1b[?7h", "\x1b[4h",
            "\x1b[4l", "\x1b[?69h\x1b[2;7s", "\x1b[?69l", "\x1b[38:5:9m",
        }},
        // Non-ASCII lines at the foot of a full screen, ending in LF alone
        // (the next starts where this one ended, on a recycled row whose old
        // cells are blanked only before it) or CR LF: after the first line
        // feed that scrolls, the row writer's caller takes the next ones and
        // the wraps between them without fastLineFeed's and fastWrap's
        // checks, until a step the general way. A background set just
        // before the line end or the wrap (the recycled row's blank takes
        // it), marks and joins right after the line feed, a character cut
        // short, and what ends the chain: moves, regions, new-line mode,
        // margins, insert mode, the other screen, a DEL and malformed UTF-8.
        {"non-ASCII lines scrolled one after another", {
            "\xe4\xb8\xad\xe6\x96\x87 ok ", "\x1b[36m\xea\xb0\x80\xeb\x82\x98", "\x1b[0m\n", "\x1b[0m\r\n",
            "\xce\xb1\xcc\x81 build ", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9",
            "\x1b[44m\n", "\x1b[45m\r\n", "\x1b[42m\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad",
            "\n\xcc\x81", "\n\xe2\x80\x8d", "\n\xef\xb8\x8f", "\n\xf0\x9f\x87\xb5", "\xf0\x9f\x87\xaf", "\xe4\xb8",
            "\n", "\r", "\r\n\r\n", "\x1b[K", "\x1b[2K", "\x1b[A", "\x1b[H", "\x1b[99B", "\x1b[1;2r", "\x1b[r",
            "\x1b[20h", "\x1b[20l", "\x1b[?7l", "\x1b[?7h", "\x1b[?69h\x1b[2;5s", "\x1b[?69l", "\x1b[4h",
            "\x1b[4l", "\x1b[?1049h", "\x1b[?1049l", "\x7f", "\xc0\x80", "\x1b" "7", "\x1b" "8",
        }},
        // Full screens placed row by row and a coloured word at a time, in
        // synchronized output, taken a word at a time after the cursor's
        // placement: the words of up to fifteen letters that fit, each
        // after a list; the longer ones, the lists of more codes, those the
        // parser takes, the row's end, margins and origin mode go on the
        // usual way; sequences that look like the mode switch but are not;
        // words after lists of two codes, which are looked up by their bytes.
        {"words placed row by row", {
            "\x1b[38;5;12mword ", "\x1b[38;2;1;2;3mtokens ", "\x1b[48;2;9;8;7mab", "\x1b[38;5;300mx",
            "\x1b[38;2;;;m-- ", "\x1b[0m\x1b[K", "\x1b[2;1H", "\x1b[3;1H", "\x1b[1;4H", "\x1b[9;1H",
            "\x1b[38;2;1;2;3;1mz ", "\x1b[48;2;1;2;3;38;5;4mtwo colours ", "\x1b[38;5;9m0123456789abcdefgh",
            "\x1b[38:5:9mcolon ", "\x1b[31mred ", "\x1b[38;2;255;128;0m\xc3\xa9t\xc3\xa9 ", "\x1b[38;5;9m\r\n",
            "\x1b[?2026h", "\x1b[?2026l", "\x1b[?2026;1h", "\x1b[?20261h", "\x1b[?2026$p", "\x1b[?2025h",
            "\x1b[2;3r", "\x1b[r", "\x1b[?6h", "\x1b[?6l", "\x1b[?69h\x1b[2;7s", "\x1b[?69l", "\x1b[?7l",
            "\x1b[?7h", "\x1b[4h", "\x1b[4l", "\x1b[A", "\x1b[J", "\x1b[2K", "\x1b[1;31mbold ", "\x1b[01;34mdir ",
            // A row's end erased and the next placed, taken together after
            // its words: other placements, erases and moves after the
            // erase, and one cut by the write.
            "\x1b[0m\x1b[K\x1b[5;1H\x1b[38;5;9mrow ", "\x1b[K\x1b[H", "\x1b[K\x1b[9;9H", "\x1b[K\x1b[2;1f",
            "\x1b[K\x1b[2K", "\x1b[K\x1b[3A", "\x1b[K\x1b[2;", "\x1b[K\r\n", "\x1b[K\x1b[1;1H\x1b[31mred ",
            // Row starts read from one word, and placements one byte from
            // them: rows of two digits, 0, past the screen, three digits,
            // other columns and final bytes.
            "\x1b[K\x1b[12;1H", "\x1b[K\x1b[05;1H", "\x1b[K\x1b[0;1H", "\x1b[K\x1b[99;1H", "\x1b[K\x1b[123;1H",
            "\x1b[K\x1b[2;12H", "\x1b[K\x1b[2;0H", "\x1b[K\x1b[2;1f", "\x1b[K\x1b[2;1h", "\x1b[K\x1b[2:1H",
        }},
        // Words between pieces of other scripts, which the row writer stores
        // in steps of four cells whatever their length: one letter to past
        // sixteen, cut by the row's end, by a list, by a control or by the
        // write, before a mark that joins their last letter, and after a
        // wide character that fills the row.
        {"words between non-ASCII text", {
            "\xe4\xb8\xad", "a", " ok ", "\xf0\x9f\x98\x80", " build ", "e\xcc\x81", "ab", "abc",
            " status ", " message ", "0123456789abcde", "0123456789abcdef", "0123456789abcdefghijklmnopq",
            "\xe0\xb8\x81\xe0\xb8\xb5", "\xce\xb1\xcc\x81", "\xea\xb0\x80", "\xcc\x81", "\x1b[31m",
            "\x1b[0m", "\r\n", "\n", "\r", "\t", "\x1b[K", "\x1b[3G", "\x1b[?7l", "\x1b[?7h", "\x1b[4h", "\x1b[4l",
        }},
        // Lone colours and their words, the look held in the cells' tail
        // between them: words holding an 'm', words of fifteen and sixteen
        // letters, a word that ends on a control, colours whose reading
        // fails or ends before the 'm' (more codes, four digits, cut short,
        // other codes), indexed colours of one to four digits, which are
        // read from one word, and marks between colours.
        {"lone colours and their words", {
            "\x1b[38;5;7mmake ", "\x1b[38;2;255;255;255mtwelve chars", "\x1b[48;5;255mfifteen letters",
            "\x1b[38;2;1;22;133msixteen letters!", "\x1b[38;5;0012mm", "\x1b[48;2;9;8;7mmm mm ",
            "\x1b[2;1H", "\x1b[1;1H", "\x1b[3;2H", "\r\n", "\r", "\x1b[0m", "\x1b[K", "\x1b[2K", "\x1b[A",
            "\x1b[38;5;256mx ", "\x1b[48;5;m", "\x1b[38;5;1234mn ", "\x1b[38;2;1;2;3;4mm ", "\x1b[38;5;1;1mbold ",
            "\x1b[38;2;1;2mm", "\x1b[38;2;1234;5;6mq ", "\x1b[38;2;0255;1;2mw ", "\x1b[31mred ", "\x1b[38;5;42m*",
            "\x1b[48;5;3m.", "\x1b[38;5;99m\xc3\xa9 ", "\x1b" "7", "\x1b" "8", "\t", "\x1b[?2026h", "\x1b[?2026l",
            "\x1b[58;5;4mu ", "\x1b[28;5;4mv ", "\x1b[38;3;4mz ", "\x1b[38;5;12\x1b[K", "mmmm",
            // Heads one digit from a lone colour's: every other tens digit
            // and mode, and separators moved or changed.
            "\x1b[08;5;4ma ", "\x1b[18;5;4mb ", "\x1b[68;2;1;2;3mc ", "\x1b[78;5;4md ", "\x1b[98;5;4me ",
            "\x1b[38;0;4mf ", "\x1b[48;1;4mg ", "\x1b[38;4;1;2;3mh ", "\x1b[48;6;4mi ", "\x1b[38;7;4mj ",
            "\x1b[39;5;4mk ", "\x1b[37;2;1;2;3ml ", "\x1b[38:5;4mn ", "\x1b[38;5:4mo ", "\x1b[38;;5;4mp ",
            "\x1b[3;8;5;4mq ", "\x1b[?8;5;4mr ", "\x1b[38;5;4;m s", "\x1b[38;2;1;2;3;mt ",
            // The longest colours before the longest words, whose ends are
            // found from the colour's loads; a word ended by a control.
            "\x1b[48;2;255;255;255mfifteen letters", "\x1b[38;2;100;200;250msixteen letters!", "\x1b[38;5;9mab\tc ",
            // Three numbers and the 'm', with something other than ';'
            // between two of them.
            "\x1b[38;2;1:2;3mu ", "\x1b[48;2;10;20:30mv ", "\x1b[38;2;1<2;3mw ", "\x1b[38;2;7;8=9mx ",
        }},
        // clang-format on
    };
    withEachColorReader([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const auto& pieces = c.pieces;
            // The first six pieces (the coloured words) come twice as often.
            expectShortcutsMatchTheGeneralWay(
                static_cast<std::uint32_t>(3 * pieces.size()),
                [&](std::uint32_t k) { return k >= pieces.size() ? pieces[k % 6] : pieces[k]; }, 4096, 30);
        }
    });
}

// A look that is not normalized (a checkpoint may restore one): lists after
// it apply to its normalized words, as cmdCharAttributes does, while the text
// before the first list takes it as it is.
TEST(TerminalPrintTest, ColouredRowsAfterALookNotNormalizedMatchTheGeneralWay) {
    const struct {
        const char* name;
        Attribute look;
    } cases[] = {
        {"indexed colour past 257", Attribute{300, 256, 0}},
        {"underline style past the known ones", Attribute{256, 256 | 7u << Attribute::underlineShift, 0}},
    };
    // Text first, and a full screen's rows from their first placement.
    static constexpr std::string_view texts[] = {
        "word \x1b[1mbold\x1b[38;5;3m three \x1b[4;38;2;1;2;3mrgb\x1b[0m\r\nnext \x1b[48;5;9mline",
        "\x1b[2;1H\x1b[38;5;3mthree \x1b[38;2;1;2;3mrgb\x1b[0m\x1b[K\x1b[3;1H\x1b[48;5;9mline "
        "\x1b[38;5;3mthree \x1b[38;2;1;2;3mrgb\x1b[0m\x1b[K\x1b[1;1H\x1b[38;5;3mthree \x1b[0m\x1b[K",
    };
    for (const auto& c : cases)
        for (const std::string_view text : texts) {
            SCOPED_TRACE(std::string(c.name) + ": " + std::string(text.substr(0, 12)));
            ASSERT_FALSE(c.look.isNormalized());
            NullTerminalDelegate d;
            Terminal fast(&d, sizedOptions(20, 3, 5));
            Terminal general(&d, sizedOptions(20, 3, 5));
            general.printShortcuts = false;
            fast.curAttr = general.curAttr = c.look;
            fast.feed(text);
            general.feed(text);
            // Word for word: a cell's attribute() reads normalized.
            auto& fastLines = fast.normalBuffer().lines();
            auto& generalLines = general.normalBuffer().lines();
            ASSERT_EQ(generalLines.count(), fastLines.count());
            for (int row = 0; row < fastLines.count(); ++row)
                EXPECT_EQ(generalLines[row].getData(), fastLines[row].getData()) << "row " << row;
            EXPECT_TRUE(general.curAttr == fast.curAttr);
        }
}

// Erases the ground shortcut takes in the middle of a coloured row, each
// reading the cells the row writer has just put there.
TEST(TerminalPrintTest, ErasesInLineBetweenColouredRuns) {
    const struct {
        const char* name;
        std::string_view input;
        const char* row;  // the first row; '.' an empty cell
    } cases[] = {
        {"to the end after a run", "abcdef\x1b[3G\x1b[31mX\x1b[K", "abX......."},
        {"to the end written over again", "\x1b[1mabcd\x1b[m\x1b[K\rxy\x1b[K", "xy........"},
        {"from the start through the cursor", "\x1b[31mabcd\x1b[1Kx", "....x....."},
        {"the whole row", "\x1b[31mword\x1b[2Kx", "....x....."},
        {"to the end, the mode written with a 0", "\x1b[31mword\x1b[2D\x1b[0Kx", "wox......."},
        {"at the end of the row, pending wrap", "0123456789\x1b[K", "0123456789"},
        {"a mode it leaves to the parser", "\x1b[31mword\x1b[3Kx", "wordx....."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool shortcuts : {true, false}) {
            NullTerminalDelegate d;
            Terminal t(&d, sizedOptions(10, 3, 5));
            t.printShortcuts = t.eraseShortcuts = shortcuts;
            t.feed(c.input);
            const BufferLine& line = t.buffer().lines()[t.buffer().yBase()];
            std::string row;
            for (int col = 0; col < line.count(); ++col)
                row += line[col].code() == 0 ? '.' : static_cast<char>(line[col].code());
            EXPECT_EQ(row, c.row) << (shortcuts ? "with" : "without") << " the shortcuts";
        }
    }
}

// A restored cursor brings back the character set and protection saved
// with it, which decide whether text may be written in whole runs: the text
// after it in the same write must see them.
TEST(TerminalPrintTest, TextAfterARestoredCursorTakesWhatWasSavedWithIt) {
    const struct {
        const char* name;
        std::string_view input;
    } cases[] = {
        // clang-format off
        {"line drawing", "\x1b(0\x1b" "7\x1b(B\x1b[5Gab\x1b" "8qx"},
        {"protection", "\x1b[1\"q\x1b" "7\x1b[0\"q\x1b[5Gab\x1b" "8cd\x1b[?2K"},
        {"saved plain, restored over line drawing", "\x1b" "7\x1b(0\x1b[5Gqq\x1b" "8qx"},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        Terminal fast(&d, sizedOptions(10, 3, 5));
        Terminal general(&d, sizedOptions(10, 3, 5));
        general.printShortcuts = false;
        fast.feed(c.input);
        general.feed(c.input);
        EXPECT_EQ(dumpCells(general), dumpCells(fast));
        EXPECT_TRUE(rowWords(general) == rowWords(fast));
        EXPECT_EQ(general.getCursorLocation(), fast.getCursorLocation());
    }
}

// Erases as tools send them: after nearly every colour change (compilers,
// search hits), after a carriage return (progress lines) and row by row on
// coloured backgrounds (full-screen redraws), the ground shortcut taking the
// plain forms, and the cursor moves and edits between them (a status line
// drawn between a saved and a restored cursor among them); among protected
// cells, margins, wraps and the forms it leaves to the parser. With the erase shortcuts off as well, the general
// terminal writes every cell an erase covers.
TEST(TerminalPrintTest, ErasesAndMovesAfterColouredRunsMatchTheGeneralWay) {
    // clang-format off
    static constexpr std::string_view pieces[] = {
        "\x1b[K", "\x1b[0K", "\x1b[1K", "\x1b[2K", "\x1b[3K", "\x1b[?K", "\x1b[?2K", "\x1b[01K", "\x1b[K",
        "\x1b[01;31m\x1b[K", "\x1b[m\x1b[K", "word\x1b[2K", "ab\x1b[1K", "abc\x1b[K", "\x1b[41m",
        "\x1b[48;2;9;8;7m", "\x1b[49m", "\x1b[0m",
        "word", "x", "0123456789abc", "\xe2\x80\x98", "\xe4\xb8\xad", "\r", "\r\n", "\n", "\b",
        "\x1b[2G", "\x1b[99G", "\x1b[A", "\x1b[2;3H", "\x1b[J", "\x1b[1J", "\x1b[2J", "\x1b[3X", "\x1b[2P",
        "\x1b[2A", "\x1b[B", "\x1b[3C", "\x1b[D", "\x1b[E", "\x1b[F", "\x1b[;5f", "\x1b[2d", "\x1b[4`", "\x1b[@",
        "\x1b[L", "\x1b[2M", "\x1b[H", "\x1b[12345H", "\x1b[1;2;3H", "\x1b[?5H", "\x1b[ H", "\x1b[;5H", "\x1b[0;0H",
        "\x1b[3H", "\x1b[9999;9999H", "\x1b[?6h", "\x1b[?6l",
        "\x1b[1\"q", "\x1b[0\"q", "\x1bV", "\x1bW", "\x1b[?7l", "\x1b[?7h", "\x1b[?69h\x1b[2;5s", "\x1b[?69l",
        "\x1b[4h", "\x1b[4l", "\x1b""7", "\x1b""8", "\x1b""7\x1b[3;1H\x1b[42;30m 30%\x1b[m [##  ]\x1b[K\x1b""8",
        // The whole row erased right after a line end, from a wrapped row,
        // among protected cells and past the margin.
        "\r\x1b[2K", "\r\n\x1b[2K", "0123456789abc\r\x1b[2K", "\x1b[1\"qab\x1b[0\"q\r\x1b[2Kx",
    };
    // clang-format on
    for (const bool eraseToo : {false, true}) {
        for (const std::uint32_t longestWrite : {24u, 4096u}) {
            SCOPED_TRACE(std::string(eraseToo ? "erase shortcuts off too, " : "") + "writes up to " +
                         std::to_string(longestWrite));
            expectShortcutsMatchTheGeneralWay(
                std::size(pieces), [&](std::uint32_t k) { return pieces[k]; }, longestWrite, 13, eraseToo, true);
        }
    }
}

// A line the ring recycles at a line feed, or whose text an erase took,
// keeps its old cells until something other than text written from where
// it became blank meets them: whatever comes next on the row, the rows read
// as the general way leaves them.
TEST(TerminalPrintTest, RecycledAndErasedRowsReadBlankWhateverComesNext) {
    struct Case {
        std::string_view name, bytes;
    };
    // clang-format off
    static constexpr Case cases[] = {
        {"text from the start", "ab"},
        {"cursor forward", "ab\x1b[4Ccd"},
        {"column", "\x1b[7Gcd"},
        {"position", "\x1b[3;6Hcd"},
        {"tab", "\tcd"},
        {"line feed alone", "ab\ncd"},
        {"insert", "ab\x1b[3@cd"},
        {"delete", "abcdef\x1b[3D\x1b[2P"},
        {"erase characters", "ab\x1b[5Xcd"},
        {"erase to the start", "abcdef\x1b[1K"},
        {"erase the line", "\x1b[2Kab"},
        {"erase to the end with a colour", "ab\x1b[44m\x1b[K\x1b[m"},
        {"non-ASCII after a move", "ab\x1b[3C\xc3\xa9\xe4\xb8\xad"},
        {"non-ASCII after a tab", "\t\xc3\xa9"},
        {"wide after a column the parser moves to", "\x1b[6`\xe4\xb8\xad"},
        {"combining mark", "e\xcc\x81"},
        // Text after LF alone starts at a column past the recycled row's
        // written extent: the old cells before it are blanked, those after
        // the new text stay stale.
        {"wide text after a line feed alone", "ab\n\xe4\xb8\xad\xc3\xa9"},
        {"a mark after a line feed alone", "abc\n\xcc\x81\xe4\xb8\xad"},
        {"wide text wrapping after a line feed alone",
         "abcdefgh\n\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad"},
        {"line feeds alone between wide text", "a\n\xe4\xb8\xad\x1b[31m\xc3\xa9\n\xe4\xb8\xad\x1b[m\nx"},
        {"wrap", "0123456789abc"},
        {"a run past a move", "ab\x1b[2C\x1b[31mcd\x1b[m"},
        {"carriage return then a move", "abcd\r\x1b[6Cx"},
        {"save and restore", "\x1b""7ab\x1b[5C\x1b""8\x1b[6Cx"},
        {"insert mode", "\x1b[4hab\x1b[4l"},
        {"another rendition", "\x1b[44mab\x1b[m"},
    };
    // clang-format on
    const std::string longRows = [] {
        std::string rows;
        for (int i = 0; i < 8; ++i) rows += "XYZXYZXYZX\r\n";
        return rows;
    }();
    // How the row became blank before each case: full rows fill the ring,
    // then each new row comes back recycled at the foot of the screen or of
    // a region from the top (a status line below it); a region's top row
    // comes back at its foot; a line is inserted; a full row is erased
    // whole, or from its fourth column on.
    static constexpr Case ways[] = {
        {"recycled", "\r\n"},
        {"recycled above a status line", "\r\n\x1b[1;2r\x1b[2HXYZXYZXYZX\r\n"},
        {"a region's top row", "\r\n\x1b[2;3r\x1b[3HXYZXYZXYZX\r\n"},
        {"inserted", "\r\nXYZXYZXYZX\x1b[L"},
        {"erased whole", "\r\nXYZXYZXYZX\r\x1b[2K"},
        {"erased from the middle", "\r\nXYZXYZXYZX\r\x1b[3C\x1b[K\r"},
    };
    for (const Case& way : ways) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(way.name) + ", " + std::string(c.name));
            NullTerminalDelegate d;
            Terminal fast(&d, sizedOptions(10, 3, 2));
            Terminal general(&d, sizedOptions(10, 3, 2));
            // The general terminal writes every cell an erase covers.
            general.printShortcuts = false;
            general.eraseShortcuts = false;
            fast.scrollNotificationBatching = true;
            general.scrollNotificationBatching = false;
            const std::string text = longRows + std::string(way.bytes) + std::string(c.bytes) + "\r\nq" +
                                     std::string(way.bytes) + std::string(c.bytes);
            for (Terminal* t : {&fast, &general}) t->feed(text);
            // Cell by cell first, as a renderer reads them: the dumps below
            // clear what a reset or an erase left.
            expectExtentsCoverWhatWasWritten(fast);
            EXPECT_EQ(dumpCells(general), dumpCells(fast));
            EXPECT_EQ(dumpScreen(general) + dumpHistory(general), dumpScreen(fast) + dumpHistory(fast));
            EXPECT_TRUE(rowWords(general) == rowWords(fast));
            // Widened, the rows carry what they read as.
            for (Terminal* t : {&fast, &general}) t->resize(14, 3);
            EXPECT_EQ(dumpScreen(general) + dumpHistory(general), dumpScreen(fast) + dumpHistory(fast));
            EXPECT_TRUE(rowWords(general) == rowWords(fast));
        }
    }
}

}  // namespace
}  // namespace ansiloom
