// The damage counters that decide whether a frame is needed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ansiloom/Host/RenderDamage.h"

using ansiloom::RenderDamage;

TEST(RenderDamage, NeedsFrameFollowsBumpsSubmissionsAndFullRequests) {
    RenderDamage damage;
    std::vector<std::string> reasons;
    damage.setOnBump([&](std::string_view r) { reasons.emplace_back(r); });
    EXPECT_FALSE(damage.needsFrame());
    damage.bump("queue:test");
    EXPECT_TRUE(damage.needsFrame());
    damage.lastSubmitted.store(damage.seq.load());
    EXPECT_FALSE(damage.needsFrame());
    damage.requestFull();
    EXPECT_TRUE(damage.needsFrame());
    // The capture takes the request; only the value 1 counts.
    EXPECT_EQ(damage.forceFull.exchange(0), 1u);
    EXPECT_FALSE(damage.needsFrame());
    damage.forceFull.store(2);
    EXPECT_FALSE(damage.needsFrame());
    EXPECT_EQ(reasons, std::vector<std::string>{"queue:test"});
}

TEST(RenderDamage, ABumpDuringAFrameLeavesAnotherFrameDue) {
    RenderDamage damage;
    damage.bump("sliceEpilogue(source:)");
    const auto seen = damage.seq.load();  // the frame starts
    damage.bump("sliceEpilogue(source:)");  // more output while it is built
    damage.lastSubmitted.store(seen);
    EXPECT_TRUE(damage.needsFrame());
}
