#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "TarnwickBase/HeapTrimmer.h"

namespace tarnwick::base {
namespace {

using namespace std::chrono_literals;

// Waits for the trimmer's worker to have decided, however slow the machine.
bool settled(const HeapTrimmer& trimmer, int decisions) {
    for (int i = 0; i < 3000 && trimmer.trims() + trimmer.skipped() < decisions; ++i) std::this_thread::sleep_for(10ms);
    return trimmer.trims() + trimmer.skipped() >= decisions;
}

TEST(HeapTrimmer, ARunOfRequestsTrimsOnceAndOnlyWhenEnoughIsFree) {
    struct Case {
        const char* name;
        std::size_t freeBytes;
        int trims, skipped;
    } cases[] = {
        {"plenty free: one trim for the whole run", 64u << 20, 1, 0},
        {"too little free: no trim", 1u << 20, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> trimCalls = 0;
        HeapTrimmer trimmer(HeapTrimmer::Hooks{.freeBytes = [&] { return c.freeBytes; }, .trim = [&] { ++trimCalls; }},
                            300ms, 8u << 20);
        for (int i = 0; i < 5; ++i) trimmer.request();
        ASSERT_TRUE(settled(trimmer, 1));
        std::this_thread::sleep_for(400ms);  // nothing more follows the one decision
        EXPECT_EQ(trimmer.trims(), c.trims);
        EXPECT_EQ(trimmer.skipped(), c.skipped);
        EXPECT_EQ(trimCalls.load(), c.trims);

        // A later request is a trim of its own.
        trimmer.request();
        ASSERT_TRUE(settled(trimmer, 2));
    }
}

TEST(HeapTrimmer, APendingTrimIsDroppedWhenTheTrimmerGoes) {
    std::atomic<bool> called = false;
    auto looked = [&] {
        called = true;
        return std::size_t{0};
    };
    {
        HeapTrimmer trimmer(HeapTrimmer::Hooks{.freeBytes = looked, .trim = [&] { called = true; }});
        trimmer.request();  // pending when the trimmer goes: dropped, not run
    }
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tarnwick::base
