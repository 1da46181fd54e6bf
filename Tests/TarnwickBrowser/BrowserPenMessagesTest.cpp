/*
 * Feeds message bodies to browserpen::scrollOffsets and checks that a map with two finite numbers
 * becomes a point, while lists, text, bools, infinities and a missing key give nullopt.
 */
#include <gtest/gtest.h>

#include <QVariantMap>

#include <limits>

#include "Tarnwick/Core/Browser/BrowserPenMessages.h"

namespace tarnwick {
namespace {

// An invalid QVariant leaves its key out of the map; the "sy missing" row passes {} to get a map
// with sx alone.
QVariant object(QVariant sx, QVariant sy) {
    QVariantMap m;
    if (sx.isValid()) m.insert(QStringLiteral("sx"), sx);
    if (sy.isValid()) m.insert(QStringLiteral("sy"), sy);
    return m;
}

TEST(BrowserPenMessages, ScrollOffsetsNeedAnObjectWithTwoNumbers) {
    const struct {
        const char* what;
        QVariant body;
        // nullopt means the whole body is refused: one bad offset also discards the good one
        // beside it.
        std::optional<QPointF> offsets;
    } cases[] = {
        {"numbers", object(12.5, 640.0), QPointF(12.5, 640)},
        {"integers", object(0, 3), QPointF(0, 3)},
        {"negative (overscroll)", object(-4.0, 0.0), QPointF(-4, 0)},
        {"null", QVariant(), std::nullopt},
        {"a list", QVariantList{1.0, 2.0}, std::nullopt},
        {"a string", QStringLiteral("{\"sx\":1,\"sy\":2}"), std::nullopt},
        {"sy missing", object(1.0, {}), std::nullopt},
        {"a number as text", object(QStringLiteral("1"), 2.0), std::nullopt},
        {"a bool", object(true, 2.0), std::nullopt},
        {"not finite", object(std::numeric_limits<double>::infinity(), 2.0), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(browserpen::scrollOffsets(c.body), c.offsets) << c.what;
}

}  // namespace
}  // namespace tarnwick
