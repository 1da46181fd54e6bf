// The word Look Up takes from a cell: every cell of a word gives the whole
// word, wherever it sits on its row.

#include <gtest/gtest.h>

#include "Ansiloom/Selection/LookUpTarget.h"
#include "Support/SizedTerminal.h"

namespace ansiloom {
namespace {

TEST(LookUpTarget, EveryCellOfAWordGivesTheWord) {
    struct Case {
        const char* name;
        std::string_view output;
        int col;
        std::optional<std::string> word;
    };
    const Case cases[] = {
        {"first letter of the last word", "notes.txt  pipe.txt  sub\r\n", 21, "sub"},
        {"inside the last word", "notes.txt  pipe.txt  sub\r\n", 22, "sub"},
        {"last letter of the last word", "notes.txt  pipe.txt  sub\r\n", 23, "sub"},
        {"after a tab", "a\tsub\r\n", 9, "sub"},
        {"inside the first word", "notes.txt  pipe.txt  sub\r\n", 2, "notes.txt"},
        {"blank after the row's text", "notes.txt  pipe.txt  sub\r\n", 26, std::nullopt},
    };
    for (const Case& c : cases) {
        NullTerminalDelegate delegate;
        auto terminal = testing::makeTerminal(delegate, 40, 5, 100);
        terminal->feed(c.output);
        const auto target = lookUpTarget(*terminal, nullptr, c.col, 0);
        EXPECT_EQ(target ? std::optional(target->text) : std::nullopt, c.word) << c.name;
    }
}

}  // namespace
}  // namespace ansiloom
