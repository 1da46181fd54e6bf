// A picture's heavy work on an off-main host runs with the host lock
// released: the main thread reads the terminal while it runs, the bytes
// after the picture wait for it, and the replies keep their order.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "ImageTestSupport.h"

namespace ansiloom {
namespace {

using namespace std::chrono_literals;
using testing::apcG;
using testing::b64;
using testing::bytesOf;
using testing::Gate;
using testing::MainThreadScope;
using testing::RecordingTarget;
using testing::rgba;

// Makes every picture ready only once the test lets it.
class GatedPreparer : public RecordingTarget {
public:
    using RecordingTarget::RecordingTarget;
    std::promise<void> entered;
    Gate release;
    std::shared_ptr<const PreparedPicture> preparePicture(const PictureRequest&) override {
        entered.set_value();
        release.wait();
        return std::make_shared<PreparedPicture>();
    }
};

TEST(TerminalHostImages, TheLockIsFreeWhileAPictureIsMadeReadyAndTheBytesAfterItWait) {
    MainThreadScope mainThread;
    auto host = TerminalHost::create(TerminalHost::Setup{TerminalHost::Mode::offMain, mainThread.main, nullptr});
    auto target = std::make_shared<GatedPreparer>(mainThread.main);
    TerminalOptions options;
    options.cols = 20;
    options.rows = 5;
    host->terminalRef = std::make_shared<Terminal>(nullptr, options);
    Terminal& terminal = *host->terminalRef;
    terminal.setDelegate(host->makeRelay(target).get());
    host->installHooks(terminal);
    host->bytesRunner = host->plainBytesRunner();

    auto entered = target->entered.get_future();
    host->submitBytes(bytesOf("A\x1b[6n" + apcG("a=T,i=1,s=2,v=2,c=3,r=2", b64(rgba(2, 2))) + "B\x1b[6n"));
    ASSERT_EQ(entered.wait_for(20s), std::future_status::ready);

    std::string firstRow;
    EXPECT_TRUE(host->tryWithTerminalState([&] { firstRow = terminal.getLine(0)->translateToString(true); }));
    EXPECT_EQ(firstRow, "A");
    target->release.open();

    // The picture moved the cursor three columns and two rows before "B" and the second report.
    const std::vector<std::string> expected{"send \x1b[1;2R", "send \x1b_Gi=1;OK\x1b\\", "send \x1b[3;6R"};
    std::vector<std::string> sends;
    ASSERT_TRUE(mainThread.pumpUntil([&] {
        sends.clear();
        for (const std::string& line : target->trace.items())
            if (line.starts_with("send")) sends.push_back(line);
        return sends.size() >= expected.size();
    }));
    EXPECT_EQ(sends, expected);
    host->withTerminalState([&] { EXPECT_EQ(terminal.getLine(2)->translateToString(true).find('B'), 4u); });
}

}  // namespace
}  // namespace ansiloom
