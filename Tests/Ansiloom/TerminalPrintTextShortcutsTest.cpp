// Printing's shortcuts against the general way on text: random text, runs
// of one script, joins past and within the cluster cache, UTF-8 cut at the
// edges, fed to a terminal with the shortcuts and one without, which must
// leave the same.
#include <gtest/gtest.h>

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

using testing::expectShortcutsMatchTheGeneralWay;
using testing::feedInTwo;
using testing::sizedOptions;

// The same for random text made of the pieces printing tells apart, under
// random options and modes.
TEST(TerminalPrintTest, ShortcutsMatchTheGeneralWayOnRandomText) {
    // clang-format off
    static constexpr std::string_view pieces[] = {
        "word", " ", "x", "e\xcc\x81", "\xcc\x81", "\xcc\x88\xcc\xa3", "\xe4\xb8\xad", "\xea\xb0\x80",
        "\xf0\x9f\x98\x80", "\xe2\x80\x8d", "\xe2\x8c\x9a\xef\xb8\x8e", "\xe2\x9d\xa4\xef\xb8\x8f", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9",
        "\xf0\x9f\x8f\xb3\xef\xb8\x8f\xe2\x80\x8d\xf0\x9f\x8c\x88", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",
        "\xf0\x9f\x8f\xbd", "\xe2\x9d\xa4", "\xef\xb8\x8f", "\xef\xb8\x8e", "\xe2\x8c\x9a", "#",
        "\xf0\x9f\x87\xaf", "\xf0\x9f\x87\xb5", "\xe2\x80\x8b", "\xe1\x84\x80", "\xe1\x85\xa1", "\xe1\x86\xa8",
        "\xc2\xa1", "\xe2\x91\xa0", "\xee\x80\x80", "\xc2\x85", "\xff", "\xc3", "\xe4\xb8", "\xed\xa0\x80",
        "\x80", "\xc0\x80", "\xc2\x80", "\xe0\x80\x80", "\xe0\xa0\x80", "\xef\xbf\xbf", "\xf0\x80\x80\x80",
        "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xf0\x9f\x98",
        "\r", "\n", "\b", "\t", "\r\n", "\x1b[3G", "\x1b[99G", "\x1b[2D", "\x1b[A",
        "\x1b[4h", "\x1b[4l", "\x1b[?7l", "\x1b[?7h", "\x1b[?69h\x1b[2;5s", "\x1b[?69l",
        "\x1b[1\"q", "\x1b[0\"q", "\x1b]8;;http://a\x1b\\", "\x1b]8;;\x1b\\", "\x1b[31;42m", "\x1b[m",
        "\x1b(0", "\x1b(B", "\x1b[?1049h", "\x1b[?1049l", "\x1b""7", "\x1b""8",
    };
    // SGR as feed's ground shortcut reads it, and the forms it leaves to the parser.
    static constexpr std::string_view sgrPieces[] = {
        "\x1b[38;5;123m",
        "\x1b[1;48;2;10;20;30m",
        "\x1b[4;38;2;300;0;7m",
        "\x1b[;1;;22m",
        "\x1b[38;5m",
        "\x1b[58;5;9m",
        "\x1b[38:5:9m",
        "\x1b[0m",
        "\x1b[0000000000000000007m",
        "\x1b[12345678901;1m",
        "\x1b[1;2;3;4;5;7;8;9;21;22;23;24;25;27;28;29;30;39;40;49;59;90;97;100;107;1;2;3;4;5;7;8;9m",
        "\x1b[6;26;99m",
        "\x1b[?25l",
        "\x1b[K",
        "\x1b[",
        "\x1b",
        "\x7f",
        "\x1b[1 m"};
    // clang-format on
    expectShortcutsMatchTheGeneralWay(std::size(pieces) + std::size(sgrPieces), [&](std::uint32_t k) {
        return k < std::size(pieces) ? pieces[k] : sgrPieces[k - std::size(pieces)];
    });
}

// Runs of wide and narrow scalars of three and four bytes in one script (the
// row writer reads them apart once a few have come in a row), broken by what
// it must leave to the general steps: marks, joiners, selectors, indicators,
// ambiguous widths, malformed and cut forms, controls, the row's end; ASCII
// between them goes on in the run unless a character set translates it.
TEST(TerminalPrintTest, ShortcutsMatchTheGeneralWayInRunsOfOneScript) {
    static constexpr std::string_view pieces[] = {
        "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6\xe4\xb8\xb2",  // 中文字符串
        "\xea\xb0\x80\xeb\x82\x98\xeb\x8b\xa4\xeb\x9d\xbc",              // 가나다라
        "\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88\xe3\x81\x8a",  // あいうえお
        "\xf0\x9f\x98\x80\xf0\x9f\x98\x81\xf0\x9f\x98\x82\xf0\x9f\x8c\x88\xf0\x9f\x8d\x95",
        "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x82\xe2\x94\x8c\xe2\x94\x90",  // box drawing, ambiguous
        "\xe2\x86\x90\xe2\x86\x92\xe2\x88\x9a\xe2\x82\xac",              // narrow symbols
        "\xf0\xa0\x80\x80\xf0\xaa\x9b\x96",
        "\xf0\xb0\x80\x80",  // planes 2 and 3
        "\xe4\xb8\xad",
        "\xf0\x9f\x98\x80",
        "\xcc\x81",
        "\xe2\x80\x8d",
        "\xef\xb8\x8f",
        "\xef\xb8\x8e",
        "\xf0\x9f\x8f\xbd",
        "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5",
        "\xe2\x80\x8b",
        "\xe1\x84\x80\xe1\x85\xa1",
        "\xed\xa0\x80",
        "\xe0\x80\x80",
        "\xe0\xa0\x80",
        "\xf0\x80\x80\x80",
        "\xf4\x90\x80\x80",
        "\xf5\x80\x80\x80",
        "\xe4\xb8",
        "\xf0\x9f\x98",
        "\xee\x80\x80",
        "\xef\xbf\xbf",
        "ab",
        " ",
        ", ",
        "a\xcc\x81",
        "\r\n",
        "\r",
        "\x1b[31m",
        "\x1b[4h",
        "\x1b[4l",
        "\x1b[?7l",
        "\x1b[?7h",
        "\x1b(0",
        "\x1b(B",
        "\x1b]8;;http://a\x1b\\",
        "\x1b]8;;\x1b\\",
    };
    // Runs come up far more often than the breaks between them, in writes
    // and on rows long enough for the longest to reach the last column.
    expectShortcutsMatchTheGeneralWay(
        3 * std::size(pieces), [&](std::uint32_t k) { return k >= std::size(pieces) ? pieces[k % 4] : pieces[k]; }, 96,
        40);
}

// More joins than the cluster cache holds (letters of both cases, Devanagari
// consonants, Greek, Cyrillic, Armenian and Georgian letters with one or two
// marks, so that pairs also
// clash in its slots), printed twice so the second time finds them again,
// then after a restore from a terminal that numbered the same clusters in
// another order: what the joins remembered must go with the old table. Some
// clusters are followed by a pair that makes none (a presentation selector
// after a mark, which is kept and changes nothing; a zero-width space, which
// starts a cluster of its own), remembered as well.
TEST(TerminalPrintTest, JoinsPastTheClusterCacheMatchTheGeneralWayAndGoWithARestore) {
    auto utf8 = [](char32_t c) {
        std::string out;
        if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (c & 0x3F));
        return out;
    };
    auto clusters = [&](bool reversed) {
        std::vector<std::string> all;
        for (char32_t base = 0; base < 259; ++base) {
            const char32_t letter = base < 26    ? U'a' + base
                                    : base < 52  ? U'A' + (base - 26)
                                    : base < 89  ? 0x915 + (base - 52)     // क and on
                                    : base < 114 ? 0x3B1 + (base - 89)     // α and on
                                    : base < 178 ? 0x410 + (base - 114)    // А and on
                                    : base < 216 ? 0x531 + (base - 178)    // Ա and on
                                                 : 0x10D0 + (base - 216);  // ა and on
            for (char32_t mark = 0x300; mark < 0x370; ++mark) {
                const std::string b = letter < 0x80 ? std::string(1, static_cast<char>(letter)) : utf8(letter);
                const std::string after = mark % 5 == 1 ? utf8(0xFE0F) : mark % 7 == 2 ? utf8(0x200B) : std::string();
                all.push_back(b + utf8(mark) + (mark % 3 == 0 ? utf8(0x323) : std::string()) + after + " ");
            }
        }
        if (reversed) std::reverse(all.begin(), all.end());
        std::string text;
        for (const std::string& c : all) text += c;
        return text;
    };
    NullTerminalDelegate d;
    auto fast = testing::makeTerminal(d, 37, 6);
    auto general = testing::makeTerminal(d, 37, 6);
    general->printShortcuts = false;
    auto expectSame = [&](std::string_view when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(dumpCells(*general), dumpCells(*fast));
        ASSERT_EQ(dumpScreen(*general) + dumpHistory(*general), dumpScreen(*fast) + dumpHistory(*fast));
        // A cluster the table holds already is not stored again.
        ASSERT_EQ(general->graphemeTableSize(), fast->graphemeTableSize());
    };
    for (int round = 0; round < 2; ++round) {
        const std::string text = clusters(false);
        feedInTwo({fast.get(), general.get()}, text, text.size() / 3);
        expectSame(round == 0 ? "first time" : "second time");
    }
    EXPECT_GT(fast->graphemeTableSize(), 32768u);

    auto other = testing::makeTerminal(d, 37, 6);
    other->feed(clusters(true));
    const auto record = other->makeCheckpoint();
    ASSERT_TRUE(record);
    fast->restoreCheckpoint(*record, false);
    general->restoreCheckpoint(*record, false);
    expectSame("restored");
    const std::string text = clusters(false);
    feedInTwo({fast.get(), general.get()}, text, text.size() / 2);
    expectSame("after the restore");
}

// After a joiner, scalars whose low 14 bits are the same (a mark, ideographs,
// a syllable, letters of plane 1, an ideograph of plane 2) meet one base in
// one slot of the cluster cache: some join and some take cells of their own,
// and each must keep its own answer whichever came before it.
TEST(TerminalPrintTest, JoinsOfOneBaseSharingACacheSlotMatchTheGeneralWay) {
    auto utf8 = [](char32_t c) {
        std::string out;
        if (c < 0x80) return std::string(1, static_cast<char>(c));
        if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (c & 0x3F));
        return out;
    };
    static constexpr char32_t bases[] = {U'a', 0x915, 0x1F44D};
    static constexpr char32_t sharing[] = {0x0301, 0x4301, 0x8301, 0xC301, 0x10301, 0x14301, 0x20301, 0x1F3FB};
    std::string text;
    for (int order = 0; order < 3; ++order) {
        for (char32_t base : bases) {
            for (std::size_t k = 0; k < std::size(sharing); ++k) {
                // Forwards, backwards, and each one twice before the next.
                const std::size_t j = order == 1 ? std::size(sharing) - 1 - k : k;
                for (int times = 0; times < (order == 2 ? 2 : 1); ++times)
                    text += utf8(base) + utf8(0x200D) + utf8(sharing[j]) + " ";
            }
        }
    }
    NullTerminalDelegate d;
    auto fast = testing::makeTerminal(d, 23, 5);
    auto general = testing::makeTerminal(d, 23, 5);
    general->printShortcuts = false;
    for (std::size_t cut : {text.size(), text.size() / 2}) {
        feedInTwo({fast.get(), general.get()}, text, cut);
        ASSERT_EQ(dumpCells(*general), dumpCells(*fast)) << "cut at " << cut;
        ASSERT_EQ(dumpScreen(*general) + dumpHistory(*general), dumpScreen(*fast) + dumpHistory(*fast));
    }
}

// The first and last scalar of each UTF-8 length, the forms just past them
// (overlong, surrogate, above U+10FFFF, bytes that lead nothing) and a cut
// sequence, each between wide characters the row writer takes in a row, at
// the end of a write and split across two writes at every byte, on a row
// whose last column the wide characters reach: the row writer must read
// each exactly as the general way does.
TEST(TerminalPrintTest, ShortcutsReadTheEdgesOfUtf8AsTheGeneralWay) {
    static constexpr std::string_view edges[] = {
        "\xc2\x80",         "\xdf\xbf",         "\xc1\xbf",         "\xc0\x80",         "\xe0\xa0\x80",
        "\xe0\x9f\xbf",     "\xed\x9f\xbf",     "\xed\xa0\x80",     "\xed\xbf\xbf",     "\xee\x80\x80",
        "\xef\xbf\xbf",     "\xf0\x90\x80\x80", "\xf0\x8f\xbf\xbf", "\xf0\x9f\xbf\xbf", "\xf0\xa0\x80\x80",
        "\xf4\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xf7\xbf\xbf\xbf", "\x80\x80",
        "\xe4\xb8",         "\xe4\xb8\x41",     "\xcc\x81",         "\xe2\x80\x8d",     "\xef\xb8\x8f",
    };
    // 中文 before, 字 and x after: wide characters in a row around the edge.
    static constexpr std::string_view before = "\xe4\xb8\xad\xe6\x96\x87", after = "\xe5\xad\x97x";
    for (std::string_view edge : edges) {
        for (const std::string& text :
             {std::string(before) + std::string(edge) + std::string(after), std::string(before) + std::string(edge)}) {
            for (std::size_t cut = 0; cut <= text.size(); ++cut) {
                SCOPED_TRACE(::testing::PrintToString(text) + " cut at " + std::to_string(cut));
                NullTerminalDelegate d;
                Terminal fast(&d, sizedOptions(7, 3));
                Terminal general(&d, sizedOptions(7, 3));
                general.printShortcuts = false;
                feedInTwo({&fast, &general}, text, cut);
                ASSERT_EQ(dumpCells(general), dumpCells(fast));
                ASSERT_EQ(general.getCursorLocation(), fast.getCursorLocation());
            }
        }
    }
}

}  // namespace
}  // namespace ansiloom
