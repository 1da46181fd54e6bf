// OSC commands: what reaches the delegate and what the terminal keeps. The
// delegate traces of the common commands are golden files (fixtures/osc);
// these tests cover terminal state and the hyperlink cells.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "RecordingDelegate.h"
#include "Support/SizedTerminal.h"

namespace ansiloom {
namespace {

using testing::sizedOptions;

std::string osc(std::string_view body) { return "\x1b]" + std::string(body) + "\x1b\\"; }

// The characters of every cell that carries a payload, row by row (ring
// index): "_" for an empty cell, "*" for a character beyond ASCII.
std::string linkedText(Terminal& t) {
    std::string s;
    auto& lines = t.buffer().lines();
    for (int r = 0; r < lines.count(); ++r) {
        std::string row;
        for (const CharData& cell : lines[r].cells())
            if (cell.hasPayload())
                row += cell.code() == 0 ? '_' : cell.code() < 0x80 ? static_cast<char>(cell.code()) : '*';
        if (!row.empty()) s += std::to_string(r) + ":" + row + " ";
    }
    return s;
}

TEST(TerminalOscTest, HyperlinkMarksExactlyThePrintedCells) {
    struct Case {
        std::string_view name;
        std::string input;
        std::string linked;
    };
    const Case cases[] = {
        // The cell under the cursor at the close is not part of the link.
        {"three letters", osc("8;;https://a") + "abc" + osc("8;;") + "d", "0:abc "},
        {"open and close only", osc("8;;https://a") + osc("8;;") + "abc", ""},
        {"close without open", "ab" + osc("8;;") + "c", ""},
        {"wraps to the next row", "xxxxxxxx" + osc("8;;https://a") + "abcd" + osc("8;;"), "0:ab 1:cd "},
        {"a reset ends the link",
         osc("8;;https://a") + "ab\x1b"
                               "cxy",
         ""},
        {"second open replaces the first", osc("8;;https://a") + "a" + osc("8;;https://b") + "b" + osc("8;;"),
         "0:ab "},
        // The filler half carries nothing; lookups read it through its wide cell.
        {"wide character", osc("8;;https://a") + "\xe4\xb8\xad" + osc("8;;") + "x", "0:* "},
        // Marking from the ring index where the link opened went stale once the
        // scrollback was full: the ring had turned and whole empty rows were
        // marked. Cells are marked as they are printed: "go", "1" and "2" left
        // the ring; what stayed is exactly the printed text.
        {"ring turned while open",
         osc("8;;https://a") + "go\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\nhere" + osc("8;;"),
         "0:3 1:4 2:5 3:6 4:here "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        Terminal t(&d, sizedOptions(10, 3, 2));
        t.feed(c.input);
        EXPECT_EQ(linkedText(t), c.linked);
    }
}

// Links stopped working for good after 65534 links in a terminal's life,
// because payload codes were never handed out again.
TEST(TerminalOscTest, LinksKeepWorkingPastEveryPayloadCode) {
    NullTerminalDelegate d;
    Terminal t(&d, sizedOptions(20, 3, 0));
    constexpr int links = PayloadStore::maxCode + 2000;
    for (int i = 0; i < links; ++i)
        t.feed("\r" + osc("8;;https://h/" + std::to_string(i)) + "x" + osc("8;;"));
    const auto match = t.linkMatch(LinkLookupLocation::screen({0, 0}), LinkLookupMode::explicitOnly);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->text, "https://h/" + std::to_string(links - 1));

    // One payload printed many times takes one code.
    Terminal same(&d, sizedOptions(20, 3, 0));
    for (int i = 0; i < 100; ++i) same.feed(osc("8;;https://same") + "y" + osc("8;;"));
    EXPECT_EQ(same.payloadStore.map.size(), 1u);
}

TEST(TerminalOscTest, StateTheCommandsKeep) {
    RecordingDelegate d;
    d.trusted = true;
    Terminal t(&d, sizedOptions(20, 3));
    t.feed(osc("0;window"));
    EXPECT_EQ(t.terminalTitle, "window");
    EXPECT_EQ(t.iconTitle, "");  // OSC 0 leaves the icon title alone
    t.feed(osc("7;file://host/tmp") + osc("6;doc"));
    EXPECT_EQ(t.hostCurrentDirectory, "file://host/tmp");
    EXPECT_EQ(t.hostCurrentDocument, "doc");

    // Folder reports come from every program, ssh hosts' shells included.
    d.trusted = false;
    t.feed(osc("7;file://remote/etc"));
    EXPECT_EQ(t.hostCurrentDirectory, "file://remote/etc");

    t.feed(osc("5;3;#102030"));
    EXPECT_EQ(t.specialColors.at(259), Color::fromRgb8(0x10, 0x20, 0x30));
    t.feed(osc("105;3"));
    EXPECT_TRUE(t.specialColors.empty());

    t.feed(osc("4;1;#010203"));
    EXPECT_EQ(t.ansiColors()[1], Color::fromRgb8(1, 2, 3));
    t.feed(osc("104;1"));
    EXPECT_NE(t.ansiColors()[1], Color::fromRgb8(1, 2, 3));

    EXPECT_TRUE(t.supportsCheckpoint());
    t.feed(osc("1337;File=inline=1:aGk="));
    EXPECT_FALSE(t.supportsCheckpoint());

    // A full reset forgets the directory and closes the link.
    t.feed(osc("8;;https://a") +
           "\x1b"
           "c");
    EXPECT_FALSE(t.hostCurrentDirectory);
    EXPECT_FALSE(t.hyperLinkTracking());
}

TEST(TerminalOscTest, WithoutADelegateStateStillChanges) {
    Terminal t(nullptr, sizedOptions(20, 3));
    t.feed(osc("2;title") + osc("7;file://host/tmp") + osc("1337;File=inline=1:aGk=") + osc("8;id=1;u") +
           "a");
    EXPECT_EQ(t.terminalTitle, "title");
    // Directory changes need a delegate that says the process is trusted.
    EXPECT_FALSE(t.hostCurrentDirectory);
    EXPECT_FALSE(t.supportsCheckpoint());
    ASSERT_TRUE(t.hyperLinkTracking());
    EXPECT_EQ(t.hyperLinkTracking()->payload, "id=1;u");
    EXPECT_EQ(t.hyperLinkTracking()->start, (Position{0, 0}));
}

TEST(TerminalOscTest, PromptStartRestoresTheDefaultCursorStyle) {
    struct Case {
        std::string_view name;
        bool alternate;
        std::string trace;
    };
    const Case cases[] = {
        {"normal screen", false,
         "cursorStyleChanged blinkBlock\npromptMarker promptStart globalRow=0 col=0 row=0 cols=20 alt=no\n"},
        {"alternate screen", true, "promptMarker promptStart globalRow=0 col=0 row=0 cols=20 alt=yes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDelegate d;
        Terminal t(&d, sizedOptions(20, 3));
        t.options().cursorStyle = CursorStyle::steadyBar;
        if (c.alternate) t.activateAltBuffer(std::nullopt);
        d.calls.clear();
        t.feed(osc("133;A;cl=m"));
        EXPECT_EQ(d.trace(), c.trace);
        EXPECT_EQ(t.options().cursorStyle, c.alternate ? CursorStyle::steadyBar : CursorStyle::blinkBlock);
    }
}

TEST(TerminalOscTest, RegisteredHandlerWinsOverBuiltInNumbers) {
    RecordingDelegate d;
    Terminal t(&d, sizedOptions(20, 3));
    std::string seen;
    t.registerOscHandler(52, [&](std::string_view data) { seen = data; });
    d.calls.clear();
    t.feed(osc("52;c;aGk="));
    EXPECT_EQ(seen, "c;aGk=");
    EXPECT_EQ(d.trace(), "");
}

}  // namespace
}  // namespace ansiloom
