/*
 * Checks that AttributedText layers runs per character and key, where a later run overrides just
 * the keys it sets, and that runs() gives the joined result back in order of position.
 */
#include <gtest/gtest.h>

#include "Quillset/Style/AttributeRun.h"

using namespace quillset;

namespace {

TEST(AttributedTextTest, LaterRunWinsPerKey) {
    AttributedText t(10);
    const AttributeRun runs[] = {
        {{0, 6}, {.foreground = QColor(Qt::red), .underline = true}},
        {{2, 2}, {.foreground = QColor(Qt::blue)}},
        {{3, 20}, {.kern = -0.1}},                    // clipped to the text
        {{8, 0}, {.foreground = QColor(Qt::green)}},  // empty: nothing
    };
    t.apply(runs);
    EXPECT_EQ(t.at(0).foreground, QColor(Qt::red));
    EXPECT_EQ(t.at(2).foreground, QColor(Qt::blue));
    EXPECT_EQ(t.at(2).underline, true) << "a later run keeps the keys it does not set";
    EXPECT_EQ(t.at(3).kern, -0.1);
    EXPECT_FALSE(t.at(8).foreground);
    // A new run starts where some key changes: red from 0, blue at 2, blue with kern at 3, red
    // with kern at 4, and kern alone from 6 to the end, where {3,20} is cut at 10.
    const std::vector<AttributeRun> merged = t.runs();
    std::vector<Range> ranges;
    for (const AttributeRun& r : merged) ranges.push_back(r.range);
    EXPECT_EQ(ranges, (std::vector<Range>{{0, 2}, {2, 1}, {3, 1}, {4, 2}, {6, 4}}));
}

TEST(AttributedTextTest, EqualNeighboursJoin) {
    AttributedText t(4);
    t.apply({{0, 2}, {.spellingState = 0}});
    t.apply({{2, 2}, {.spellingState = 0}});
    EXPECT_EQ(t.runs(), (std::vector<AttributeRun>{{{0, 4}, {.spellingState = 0}}}));
    EXPECT_EQ(AttributedText(0).runs(), std::vector<AttributeRun>{});
}

}  // namespace
