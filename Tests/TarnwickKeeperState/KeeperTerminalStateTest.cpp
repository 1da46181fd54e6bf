// The headless terminal on its own, without a daemon around it.
#include <gtest/gtest.h>

#include <string>

#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"
#include "TarnwickKeeper/KeeperTerminalState.h"

namespace tarnwick::keeper {
namespace {

using ansiloom::CursorStyle;
using ansiloom::RegionalIndicatorWidth;
namespace kp = tarnwick::keeperproto;

// Sets the size and nothing else, so a test sees the defaults for every setting it does not name
// itself.
kp::Spawn spawnOf(std::uint16_t cols, std::uint16_t rows) {
    kp::Spawn s;
    s.cols = cols;
    s.rows = rows;
    return s;
}

// Collects what the terminal would send back to the child, added up over all feeds. The callback
// keeps a pointer to this object, so it must stay in place for as long as the state can still
// reply.
struct Replies {
    std::string text;
    void attach(KeeperTerminalState& state) {
        state.reply = [this](std::span<const std::uint8_t> b) { text.append(b.begin(), b.end()); };
    }
};

TEST(KeeperTerminalStateTest, OptionsComeFromTheSpawn) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> scrollback;
        std::optional<std::string> cursorStyle;
        std::optional<bool> narrowFlags;
        int wantScrollback;
        CursorStyle wantStyle;
        RegionalIndicatorWidth wantWidth;
    };
    // Scrollback is clamped to 0 through 100000. "Bar" is not a known style name, so it falls back
    // to blinkBlock just as an absent name does, and narrowFlags gives wide indicators both when
    // false and when absent.
    const Case cases[] = {
        {"nothing named", std::nullopt, std::nullopt, std::nullopt, 10000, CursorStyle::blinkBlock,
         RegionalIndicatorWidth::wide},
        {"scrollback over the cap", 500000, "steadyBar", true, 100000, CursorStyle::steadyBar,
         RegionalIndicatorWidth::narrow},
        {"negative scrollback", -1, "Bar", false, 0, CursorStyle::blinkBlock, RegionalIndicatorWidth::wide},
        {"scrollback as given", 2500, "blinkUnderline", std::nullopt, 2500, CursorStyle::blinkUnderline,
         RegionalIndicatorWidth::wide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kp::Spawn s = spawnOf(90, 30);
        s.scrollback = c.scrollback;
        s.cursorStyle = c.cursorStyle;
        s.narrowFlags = c.narrowFlags;
        KeeperTerminalState state(s);
        const auto& o = state.terminal().options();
        EXPECT_EQ(state.terminal().cols(), 90);
        EXPECT_EQ(state.terminal().rows(), 30);
        EXPECT_EQ(o.scrollback, c.wantScrollback);
        EXPECT_EQ(o.cursorStyle, c.wantStyle);
        EXPECT_EQ(o.regionalIndicatorWidth, c.wantWidth);
        EXPECT_FALSE(o.ambiguousCharsAreWide);
        EXPECT_FALSE(state.terminal().processGraphics);
    }
}

TEST(KeeperTerminalStateTest, ResizeAppliesSettingsThenSize) {
    KeeperTerminalState state(spawnOf(80, 24));
    kp::Size size;
    size.cols = 100;
    size.rows = 30;
    // Over the cap, so 100000 is expected below, the same limit as for a Spawn.
    size.scrollback = 250000;
    size.narrowFlags = true;
    size.cursorStyle = "blinkBar";
    state.resize(size);
    auto& t = state.terminal();
    EXPECT_EQ(t.cols(), 100);
    EXPECT_EQ(t.rows(), 30);
    EXPECT_EQ(t.options().scrollback, 100000);
    EXPECT_EQ(t.options().regionalIndicatorWidth, RegionalIndicatorWidth::narrow);
    EXPECT_EQ(t.options().cursorStyle, CursorStyle::blinkBar);

    // Absent settings and an unknown style name leave things as they are.
    kp::Size next;
    next.cols = 2;
    next.rows = 1;
    next.cursorStyle = "block";
    state.resize(next);
    EXPECT_EQ(t.cols(), 2);
    EXPECT_EQ(t.rows(), 1);
    EXPECT_EQ(t.options().scrollback, 100000);
    EXPECT_EQ(t.options().regionalIndicatorWidth, RegionalIndicatorWidth::narrow);
    EXPECT_EQ(t.options().cursorStyle, CursorStyle::blinkBar);
}

TEST(KeeperTerminalStateTest, ShownPicturesTurnCheckpointsOffQueriesDoNot) {
    struct Case {
        const char* name;
        std::string bytes;
        bool capturable;
    };
    // Sending or placing picture data ends capturability; queries, deletes and status requests do
    // not. In the chunked cases the second command is the same and names no action, so the outcome
    // has to follow the action of the first chunk: a=T turns checkpoints off, a=q leaves them on.
    const Case cases[] = {
        {"kitty transmit and show", "\x1b_Ga=T,f=100,i=1;iVBORw0KGgo=\x1b\\", false},
        {"kitty transmit only", "\x1b_Ga=t,f=24,s=1,v=1,i=2;AAAA\x1b\\", false},
        {"kitty put of a stored image", "\x1b_Ga=p,i=2\x1b\\", false},
        {"kitty animation frame", "\x1b_Ga=f,i=2;AAAA\x1b\\", false},
        {"kitty command naming no action", "\x1b_Gf=24,s=1,v=1;AAAA\x1b\\", false},
        {"kitty transfer in chunks", "\x1b_Ga=T,m=1;AAAA\x1b\\\x1b_Gm=0;AAAA\x1b\\", false},
        {"kitty query", "\x1b_Ga=q,i=31,s=1,v=1,f=24;AAAA\x1b\\", true},
        {"kitty query in chunks", "\x1b_Ga=q,i=3,m=1;AAAA\x1b\\\x1b_Gm=0;AAAA\x1b\\", true},
        {"kitty delete", "\x1b_Ga=d,d=A\x1b\\", true},
        {"sixel image", "\x1bPq#0;2;100;0;0#0~~~~\x1b\\", false},
        {"sixel with parameters", "\x1bP0;1;0q#0~\x1b\\", false},
        {"inline image file", "\x1b]1337;File=inline=1:iVBORw0KGgo=\x07", false},
        {"status string request", "\x1bP$qm\x1b\\", true},
        {"capability request", "\x1bP+q544e\x1b\\", true},
        {"plain text", "hello\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeeperTerminalState state(spawnOf(80, 24));
        Replies replies;
        replies.attach(state);
        state.feed({reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()});
        EXPECT_EQ(state.capturable(), c.capturable);
        // The wrapper, the engine and the encoder must all give the same answer. The 64 MiB limit
        // is far above what these short inputs need, so a refusal cannot be one of size.
        EXPECT_EQ(state.terminal().supportsCheckpoint(), c.capturable);
        using Status = KeeperTerminalState::Checkpoint::Status;
        EXPECT_EQ(state.encodeCheckpoint(std::size_t{64} << 20).status, c.capturable ? Status::ready : Status::unavailable);
    }
}

TEST(KeeperTerminalStateTest, ChildIsNotTrusted) {
    struct Case {
        const char* name;
        std::string query;
        std::string reply;
    };
    // After "ab" the cursor stands in column 3, hence 1;3. The checksum reply repeats the
    // request's number 7 but carries 0000 although "secret" is on the screen. Title and clipboard
    // requests get no reply at all, so text chosen by the output cannot come back as input.
    const Case cases[] = {
        {"cursor position", "ab\x1b[6n", "\x1b[1;3R"},
        {"title report", "\x1b]2;rm -rf ~\x07\x1b[21t\x1b[20t", ""},
        {"screen checksum", "secret\x1b[7;1;1;1;1;10*y", "\x1bP7!~0000\x1b\\"},
        {"clipboard read", "\x1b]52;c;?\x07", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeeperTerminalState state(spawnOf(80, 24));
        Replies replies;
        replies.attach(state);
        state.feed({reinterpret_cast<const std::uint8_t*>(c.query.data()), c.query.size()});
        EXPECT_EQ(replies.text, c.reply);
    }
}

TEST(KeeperTerminalStateTest, CheckpointIsEncodedWithinTheLimit) {
    using Status = KeeperTerminalState::Checkpoint::Status;
    KeeperTerminalState state(spawnOf(80, 24));
    std::string screen;
    // 500 rows on a 24-row screen push most of them into the scrollback. Changing colours and
    // numbers give the checkpoint varied cells to encode.
    for (int i = 0; i < 500; ++i) screen += "\x1b[3" + std::to_string(i % 8) + "mrow " + std::to_string(i * 7919) + "\r\n";
    state.feed({reinterpret_cast<const std::uint8_t*>(screen.data()), screen.size()});

    auto ready = state.encodeCheckpoint(std::size_t{64} << 20);
    ASSERT_EQ(ready.status, Status::ready);
    auto decoded = ansiloom::TerminalCheckpoint::decode(ready.container);
    ASSERT_TRUE(decoded);
    // Nothing was fed since the encoding, so a checkpoint made now must equal the decoded one.
    EXPECT_EQ(*decoded, *state.terminal().makeCheckpoint());

    // The limit is inclusive: a limit of exactly the container's size succeeds, and one byte less
    // gives tooLarge with an empty container, never a truncated one.
    auto exact = state.encodeCheckpoint(ready.container.size());
    EXPECT_EQ(exact.status, Status::ready);
    auto over = state.encodeCheckpoint(ready.container.size() - 1);
    EXPECT_EQ(over.status, Status::tooLarge);
    EXPECT_TRUE(over.container.empty());

    // An open device control string holds the checkpoint back until it ends.
    const std::string open = "\x1bP1|ab";
    state.feed({reinterpret_cast<const std::uint8_t*>(open.data()), open.size()});
    EXPECT_FALSE(state.capturable());
    EXPECT_EQ(state.encodeCheckpoint(std::size_t{64} << 20).status, Status::unavailable);
    const std::string end = "\x1b\\";
    state.feed({reinterpret_cast<const std::uint8_t*>(end.data()), end.size()});
    // Unlike after a picture, the refusal was temporary: the terminator alone makes the same state
    // capturable again.
    EXPECT_TRUE(state.capturable());
    EXPECT_EQ(state.encodeCheckpoint(std::size_t{64} << 20).status, Status::ready);
}

}  // namespace
}  // namespace tarnwick::keeper
