/*
 * Checks how MarkdownStyler::parseTableSource turns the source of a table into header, alignments
 * and rows. The larger of header and alignment line sets the column count: missing header cells
 * become empty, missing alignments become left, and surplus row cells are dropped. Whole results
 * are compared at once, with nullopt where fewer than two non-blank lines leave no table.
 */
#include <gtest/gtest.h>

#include <QString>

#include "Quillset/Parse/MarkdownStyler.h"

using namespace quillset;

namespace {

using A = MarkdownStyler::TableAlignment;
using Table = MarkdownStyler::ParsedTable;

TEST(MarkdownStylerTableTest, ParseTableSource) {
    struct Case {
        const char* name;
        QString source;
        std::optional<Table> expected;
    } cases[] = {
        {"two columns", u"| a | b |\n|:--|--:|\n| 1 | 2 |"_qs,
         Table{{u"a"_qs, u"b"_qs}, {A::left, A::right}, {{u"1"_qs, u"2"_qs}}}},
        {"widest of header and alignment line", u"| a |\n|---|---|\n| 1 | 2 | 3 |"_qs,
         Table{{u"a"_qs, u""_qs}, {A::left, A::left}, {{u"1"_qs, u"2"_qs}}}},
        {"alignment padded", u"| a | b |\n|:-:|"_qs, Table{{u"a"_qs, u"b"_qs}, {A::center, A::left}, {}}},
        {"lone colon and letters", u"a|b\n:|xy"_qs, Table{{u"a"_qs, u"b"_qs}, {A::center, A::left}, {}}},
        {"backslash does not protect a pipe", u"h|i\n-|-\nx\\|y"_qs,
         Table{{u"h"_qs, u"i"_qs}, {A::left, A::left}, {{u"x\\"_qs, u"y"_qs}}}},
        {"backticks do not protect a pipe", u"h|i\n-|-\n`a|b`"_qs,
         Table{{u"h"_qs, u"i"_qs}, {A::left, A::left}, {{u"`a"_qs, u"b`"_qs}}}},
        {"two pipes are one empty cell", u"||\n|-|"_qs, Table{{u""_qs}, {A::left}, {}}},
        {"double pipes at both ends", u"||a||\n-|-|-"_qs,
         Table{{u""_qs, u"a"_qs, u""_qs}, {A::left, A::left, A::left}, {}}},
        {"blank lines ignored, CR LF", u"\r\n| a |\r\n\r\n|---|\r\n| 1 |\r\n"_qs,
         Table{{u"a"_qs}, {A::left}, {{u"1"_qs}}}},
        {"unicode blanks trimmed", u"|\u00a0a\u2003|\n|---|"_qs, Table{{u"a"_qs}, {A::left}, {}}},
        {"single line", u"| a |"_qs, std::nullopt},
        {"blank lines only", u"  \n\t\n"_qs, std::nullopt},
    };
    // The pipe cases match a split made after one pipe is taken off at either end: "||a||" leaves
    // "|a|" and gives "", "a", "", while "||" leaves nothing and gives one empty cell.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarkdownStyler::parseTableSource(c.source), c.expected);
    }
}

}  // namespace
