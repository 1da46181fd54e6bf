// A real shell behind the view: its output arrives, keys reach it, and the
// pseudo-terminal follows the view's size. Another connection in its place
// gets all of that instead.

#include <gtest/gtest.h>

#include <QKeyEvent>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "ViewTestSupport.h"

namespace ansiloom::view {
namespace {

class ExitRecorder : public LocalProcessTerminalViewDelegate {
public:
    void processTerminated(LocalProcessTerminalView&, std::optional<std::int32_t> code) override { exit = code; }
    std::optional<std::optional<std::int32_t>> exit;
};

TEST(LocalProcessTerminalView, SttySizeFollowsTheView) {
    LocalProcessTerminalView view;
    ExitRecorder recorder;
    view.processDelegate = &recorder;
    const QSizeF cell = *view.cellDimension();
    view.resize(static_cast<int>(cell.width() * 50 + 1), static_cast<int>(cell.height() * 12 + 1));
    view.show();
    ASSERT_TRUE(test::pumpUntil([&] { return view.requestedCols() == 50; }));
    ASSERT_TRUE(test::pumpUntil([&] {
        return view.withTerminalState([&] { return view.getTerminal().cols() == 50; });
    }));

    ASSERT_TRUE(view.startProcess("/bin/sh", {"-c", "stty size; read line; stty size; read line"}));
    ASSERT_TRUE(test::pumpUntil([&] { return test::screenText(view).find("12 50") != std::string::npos; }))
        << test::screenText(view);

    view.resize(static_cast<int>(cell.width() * 70 + 1), static_cast<int>(cell.height() * 20 + 1));
    ASSERT_TRUE(test::pumpUntil([&] {
        return view.withTerminalState([&] { return view.getTerminal().cols() == 70; });
    }));
    test::settle(50);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(&view, &enter);
    ASSERT_TRUE(test::pumpUntil([&] { return test::screenText(view).find("20 70") != std::string::npos; }))
        << test::screenText(view);

    QApplication::sendEvent(&view, &enter);
    ASSERT_TRUE(test::pumpUntil([&] { return recorder.exit.has_value(); }));
    EXPECT_EQ(recorder.exit->value_or(-1), 0);
}

// A child started before the grid caught up with the view's request starts
// at the requested size, the one its output will be parsed in (here the
// request waits, as a kept session's does, until its keeper answers).
TEST(LocalProcessTerminalView, AChildStartsAtTheSizeAskedFor) {
    LocalProcessTerminalView view(nullptr, test::inlineOptions());
    std::vector<std::pair<int, int>> asked;
    view.managedResizeRequest = [&](int cols, int rows, std::uint64_t) { asked.emplace_back(cols, rows); };
    view.resizeTerminal(50, 12);
    ASSERT_EQ(asked, (std::vector<std::pair<int, int>>{{50, 12}}));
    ASSERT_NE(view.withTerminalState([&] { return view.getTerminal().cols(); }), 50);
    EXPECT_EQ(view.startingWindowSize().ws_col, 50);
    EXPECT_EQ(view.startingWindowSize().ws_row, 12);
    ASSERT_TRUE(view.startProcess("/bin/sh", {"-c", "stty size"}));
    ASSERT_TRUE(test::pumpUntil([&] { return test::screenText(view).find("12 50") != std::string::npos; }))
        << test::screenText(view);
}

// A session kept elsewhere, as the view sees it.
class FakeConnection final : public TerminalConnection {
public:
    void write(std::span<const std::uint8_t> data) override { written.append(data.begin(), data.end()); }
    void resize(const winsize& size) override { sizes.emplace_back(size.ws_col, size.ws_row); }
    bool running() const override { return true; }
    int masterFD() const override { return -1; }
    pid_t programPid() const override { return 0; }
    bool sizesGrid() const override { return farEndSizesGrid; }
    void requestGrid(int cols, int rows, std::uint64_t generation) override {
        gridRequests.push_back({cols, rows, generation});
    }
    void emit(const std::string& text) {
        onOutput(std::vector<std::uint8_t>(text.begin(), text.end()), [this] { ++consumed; });
    }
    struct GridRequest {
        int cols, rows;
        std::uint64_t generation;
        bool operator==(const GridRequest&) const = default;
    };
    bool farEndSizesGrid = false;
    std::string written;
    std::vector<std::pair<int, int>> sizes;
    std::vector<GridRequest> gridRequests;
    int consumed = 0;
};

TEST(LocalProcessTerminalView, AnotherConnectionCarriesInputOutputSizeAndEnd) {
    LocalProcessTerminalView view;
    ExitRecorder recorder;
    view.processDelegate = &recorder;
    FakeConnection kept;
    view.setConnection(&kept);
    ASSERT_EQ(&view.connection(), &kept);

    // Output, acknowledged once parsed; the terminal's answer to a query
    // goes back the same way.
    kept.emit("kept-hello\x1b[6n");
    ASSERT_TRUE(test::pumpUntil([&] { return test::screenText(view).find("kept-hello") != std::string::npos; }));
    ASSERT_TRUE(test::pumpUntil([&] { return kept.consumed == 1; }));
    ASSERT_TRUE(test::pumpUntil([&] { return kept.written == "\x1b[1;11R"; })) << kept.written;

    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(&view, &a);
    EXPECT_EQ(kept.written, "\x1b[1;11Ra");

    const QSizeF cell = *view.cellDimension();
    view.resize(static_cast<int>(cell.width() * 40 + 1), static_cast<int>(cell.height() * 10 + 1));
    view.show();
    ASSERT_TRUE(test::pumpUntil([&] { return !kept.sizes.empty() && kept.sizes.back() == std::pair{40, 10}; }));

    kept.onEnded(256);
    ASSERT_TRUE(recorder.exit.has_value());
    EXPECT_EQ(recorder.exit->value_or(-1), 256);

    // Given back, the local child is the connection again and the kept one
    // hears nothing more.
    view.setConnection(nullptr);
    EXPECT_NE(&view.connection(), &kept);
    EXPECT_FALSE(kept.onOutput);
    QApplication::sendEvent(&view, &a);
    EXPECT_EQ(kept.written, "\x1b[1;11Ra");
}

// A connection whose far end sizes the grid hears each grid request with its
// generation, and the view's own grid waits for the answer; given back, the
// local child's grid follows requests again.
TEST(LocalProcessTerminalView, AConnectionThatSizesTheGridGetsTheRequests) {
    LocalProcessTerminalView view(nullptr, test::inlineOptions());
    FakeConnection kept;
    kept.farEndSizesGrid = true;
    view.setConnection(&kept);
    view.resizeTerminal(50, 12);
    const std::uint64_t first = view.requestedGeneration();
    view.resizeTerminal(52, 13);
    EXPECT_EQ(kept.gridRequests, (std::vector<FakeConnection::GridRequest>{{50, 12, first}, {52, 13, first + 1}}));
    EXPECT_TRUE(kept.sizes.empty());
    test::settle(50);
    EXPECT_NE(view.withTerminalState([&] { return view.getTerminal().cols(); }), 52);

    view.setConnection(nullptr);
    EXPECT_FALSE(view.managedResizeRequest);
    view.resizeTerminal(60, 14);
    EXPECT_EQ(kept.gridRequests.size(), 2u);
    ASSERT_TRUE(
        test::pumpUntil([&] { return view.withTerminalState([&] { return view.getTerminal().cols() == 60; }); }));
}

// An owner's delegate in place of the view's own hears what the engine view
// sends and may hold it back; given back, the view's own writes again.
TEST(LocalProcessTerminalView, AnOwnersDelegateStandsInForTheViewsOwn) {
    LocalProcessTerminalView view(nullptr, test::inlineOptions());
    FakeConnection kept;
    view.setConnection(&kept);
    struct Gate : ConnectedViewDelegate {
        using ConnectedViewDelegate::ConnectedViewDelegate;
        void send(TerminalView& source, std::span<const std::uint8_t> data) override {
            heard.append(data.begin(), data.end());
            if (open) ConnectedViewDelegate::send(source, data);
        }
        std::string heard;
        bool open = false;
    } gate(view);
    view.setViewDelegate(&gate);
    ASSERT_EQ(&view.viewDelegate(), &gate);

    view.send(std::string("held"));
    gate.open = true;
    view.send(std::string("passed"));
    EXPECT_EQ(gate.heard, "heldpassed");
    EXPECT_EQ(kept.written, "passed");

    view.setViewDelegate(nullptr);
    EXPECT_NE(&view.viewDelegate(), &gate);
    view.send(std::string("own"));
    EXPECT_EQ(gate.heard, "heldpassed");
    EXPECT_EQ(kept.written, "passedown");
}

// An owner that takes the output hears every chunk from the connection before
// the engine parses it, and parses it when it feeds it on; the view's own
// entry point hands chunks the same way.
TEST(LocalProcessTerminalView, AnOwnerTakesTheOutputFirst) {
    struct Taking : LocalProcessTerminalView {
        Taking() : LocalProcessTerminalView(nullptr, test::inlineOptions()) {
            takeOutput([this](std::vector<std::uint8_t> bytes, std::function<void()> onConsumed) {
                taken.append(bytes.begin(), bytes.end());
                if (passOn) feed(std::move(bytes), std::move(onConsumed), {});
            });
        }
        std::string taken;
        bool passOn = true;
    } view;
    FakeConnection kept;
    view.setConnection(&kept);
    kept.emit("seen-first");
    EXPECT_EQ(view.taken, "seen-first");
    ASSERT_TRUE(test::pumpUntil([&] { return test::screenText(view).find("seen-first") != std::string::npos; }));
    ASSERT_TRUE(test::pumpUntil([&] { return kept.consumed == 1; }));

    view.passOn = false;
    const std::string held = " held";
    view.dataReceived({reinterpret_cast<const std::uint8_t*>(held.data()), held.size()}, [] {});
    EXPECT_EQ(view.taken, "seen-first held");
    test::settle(50);
    EXPECT_EQ(test::screenText(view).find("held"), std::string::npos) << "the owner decides what is parsed";

    // Given back, the local connection reaches the owner too.
    view.setConnection(nullptr);
    EXPECT_FALSE(kept.onOutput);
    EXPECT_TRUE(view.connection().onOutput);
}

TEST(LocalProcessTerminalView, WindowSizeInPixels) {
    LocalProcessTerminalView view(nullptr, test::inlineOptions());
    const QSizeF cell = *view.cellDimension();
    const double scale = view.devicePixelRatioF();
    const winsize size = view.getWindowSize(80, 24);
    EXPECT_EQ(size.ws_col, 80);
    EXPECT_EQ(size.ws_row, 24);
    EXPECT_EQ(size.ws_xpixel, static_cast<unsigned short>(std::trunc(scale * cell.width() * 80)));
    EXPECT_EQ(size.ws_ypixel, static_cast<unsigned short>(std::trunc(scale * cell.height() * 24)));
    EXPECT_EQ(view.getWindowSize(100000, -3).ws_col, 65535);
    EXPECT_EQ(view.getWindowSize(100000, -3).ws_row, 0);
}

}  // namespace
}  // namespace ansiloom::view
