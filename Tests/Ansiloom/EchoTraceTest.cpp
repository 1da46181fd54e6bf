// The echo trace keeps the newest marks, oldest first, once its ring wraps,
// and keeps none while it is off.
#include <gtest/gtest.h>

#include "Ansiloom/Host/EchoTrace.h"

namespace {

using ansiloom::EchoStage;
using ansiloom::EchoTrace;

TEST(EchoTrace, KeepsTheNewestMarksInOrderOnceFull) {
    EchoTrace::start();
    EchoTrace::mark(EchoStage::written);  // the oldest: pushed out below
    for (std::size_t i = 0; i < EchoTrace::capacity - 1; ++i) EchoTrace::mark(EchoStage::read);
    EchoTrace::mark(EchoStage::model);
    EchoTrace::mark(EchoStage::flushed);
    const auto events = EchoTrace::events();
    ASSERT_EQ(events.size(), EchoTrace::capacity);
    EXPECT_EQ(events.front().stage, EchoStage::read);
    EXPECT_EQ(events[events.size() - 2].stage, EchoStage::model);
    EXPECT_EQ(events.back().stage, EchoStage::flushed);
    for (std::size_t i = 1; i < events.size(); ++i) ASSERT_LE(events[i - 1].ns, events[i].ns) << i;

    EchoTrace::stop();
    EchoTrace::mark(EchoStage::sent);
    EXPECT_EQ(EchoTrace::events().back().stage, EchoStage::flushed);
    // A new start forgets what the last one kept.
    EchoTrace::start();
    EXPECT_TRUE(EchoTrace::events().empty());
    EchoTrace::stop();
}

}  // namespace
