/*
 * Runs stored font sizes through the bigger, smaller and reset actions and both size readers, one
 * row per stored value, with 13 standing in where no usable size is stored.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Tarnwick/Core/Appearance/FontSizing.h"

namespace tarnwick {
namespace {

TEST(FontSizing, ActionsAndNormalisation) {
    using A = FontSizeAction;
    struct Case {
        const char* name;
        std::optional<double> stored;
        double bigger, smaller, normalised, pane;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The step comes before the clamp to 8 and 32: a stored 40 made smaller is 39, then 32, not
    // 31. Pane sizes are not clamped, so 40 and 5 stay.
    const Case cases[] = {
        {"absent", std::nullopt, 14, 12, 13, 13},
        {"zero", 0.0, 14, 12, 13, 13},
        {"default", 13.0, 14, 12, 13, 13},
        {"at the floor", 8.0, 9, 8, 8, 8},
        {"above the floor", 9.0, 10, 8, 9, 9},
        {"at the ceiling", 32.0, 32, 31, 32, 32},
        {"hand-written 40", 40.0, 32, 32, 32, 40},
        {"hand-written 5", 5.0, 8, 8, 8, 5},
        {"not a number", nan, 14, 12, 13, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fontSizeAfter(A::bigger, c.stored), c.bigger);
        EXPECT_EQ(fontSizeAfter(A::smaller, c.stored), c.smaller);
        EXPECT_EQ(fontSizeAfter(A::reset, c.stored), 13);
        EXPECT_EQ(normalisedFontSize(c.stored), c.normalised);
        EXPECT_EQ(paneFontSize(c.stored), c.pane);
    }
}

}  // namespace
}  // namespace tarnwick
