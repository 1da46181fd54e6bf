// What a headless terminal does without a child: window sizes, scrollback
// changes, kept images, sends with no process.
#include "Ansiloom/Host/HeadlessTerminal.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

using namespace ansiloom;

namespace {

std::shared_ptr<HeadlessTerminal> makeHeadless(int cols, int rows) {
    TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    return HeadlessTerminal::create(std::make_shared<SerialQueue>("headless-state"), options, nullptr);
}

TEST(HeadlessTerminal, WindowSizeIsTheGridTimesTheCellSize) {
    struct Case {
        const char* name;
        int cols, rows;
        std::optional<PixelSize> cell;
        winsize expected;
    };
    const Case cases[] = {
        {"cell size unknown: no pixel size", 80, 24, std::nullopt, {24, 80, 0, 0}},
        {"known cell size", 80, 24, PixelSize{9, 18}, {24, 80, 720, 432}},
        {"pixel size beyond 16 bits is clamped", 4096, 10, PixelSize{20, 20}, {10, 4096, 65535, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto headless = makeHeadless(c.cols, c.rows);
        headless->cellSize = c.cell;
        const winsize ws = headless->getWindowSize();
        EXPECT_EQ(ws.ws_row, c.expected.ws_row);
        EXPECT_EQ(ws.ws_col, c.expected.ws_col);
        EXPECT_EQ(ws.ws_xpixel, c.expected.ws_xpixel);
        EXPECT_EQ(ws.ws_ypixel, c.expected.ws_ypixel);
    }
}

TEST(HeadlessTerminal, ChangeScrollbackStoresTheLimitAndRedrawsEveryRow) {
    struct Case {
        const char* name;
        std::optional<int> lines;
        int stored;
    };
    const Case cases[] = {{"a limit", 120, 120}, {"no value stores 0", std::nullopt, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto headless = makeHeadless(80, 24);
        Terminal& t = headless->terminal();
        t.clearUpdateRange();
        headless->changeScrollback(c.lines);
        EXPECT_EQ(t.options().scrollback, c.stored);
        const auto range = t.getUpdateRange();
        ASSERT_TRUE(range);
        EXPECT_EQ(range->startY, 0);
        EXPECT_EQ(range->endY, 23);
    }
}

// Images are kept newest first within both bounds; without them a program
// could grow the list for as long as it runs.
TEST(HeadlessTerminal, ImageListKeepsTheNewestWithinItsBounds) {
    struct Case {
        const char* name;
        std::size_t count;
        std::size_t bytesEach;
        std::size_t expectedKept;
    };
    const std::size_t big = HeadlessTerminal::maxImageBytes / 4;
    const Case cases[] = {
        {"a few small images are all kept", 3, 16, 3},
        {"past the count limit the oldest go", HeadlessTerminal::maxImages + 10, 16, HeadlessTerminal::maxImages},
        {"past the byte limit the oldest go", 6, big, 4},
        {"an image larger than the byte limit is not kept", 1, HeadlessTerminal::maxImageBytes + 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto headless = makeHeadless(80, 24);
        for (std::size_t i = 0; i < c.count; ++i) {
            std::vector<std::uint8_t> bytes(c.bytesEach, static_cast<std::uint8_t>(i));
            headless->handle(headless->terminal(),
                             events::ImageBitmap{std::move(bytes), static_cast<int>(i), 1, nullptr});
        }
        const auto& images = headless->images();
        ASSERT_EQ(images.size(), c.expectedKept);
        std::size_t total = 0;
        for (std::size_t k = 0; k < images.size(); ++k) {
            // Arrival order survives, and the kept ones are the newest.
            EXPECT_EQ(images[k].width, static_cast<int>(c.count - c.expectedKept + k));
            EXPECT_EQ(images[k].bytes.size(), c.bytesEach);
            total += images[k].bytes.size();
        }
        EXPECT_LE(total, HeadlessTerminal::maxImageBytes);
    }
}

TEST(HeadlessTerminal, SendWithoutARunningOrAnyProcessIsDropped) {
    // A socket pair stands in for an adopted master, so what reaches it can be read back.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd master(pair[0]), peer(pair[1]);
    // The bytes go out on the process's writer thread: wait as long as it
    // takes for `expected`, then 200 ms more for anything beyond it.
    auto readPeer = [&](std::string_view expected) {
        std::string got;
        pollfd p{peer.get(), POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto wait = [&] {
            if (got.size() >= expected.size()) return 200;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
        };
        while (::poll(&p, 1, wait()) > 0) {
            char buf[256];
            const ssize_t n = ::read(peer.get(), buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    };

    auto headless = makeHeadless(80, 24);
    headless->send(std::string_view("not running"));
    headless->terminal().feed("\x1b[6n");  // a reply with nowhere to go
    // Nothing sent before there was a master may reach it later.
    ASSERT_TRUE(headless->process->startAdopted(std::move(master), ::getpid()));
    headless->send(std::string_view("live"));
    EXPECT_EQ(readPeer("live"), "live");
    headless->process->detach();

    headless->process.reset();
    headless->send(std::string_view("no process"));
    headless->terminal().feed("\x1b[c");
    EXPECT_EQ(readPeer(""), "");
}

}  // namespace
