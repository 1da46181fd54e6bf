// Mouse reports in every encoding, at the edges of what each can carry, and
// focus reports.

#include <gtest/gtest.h>

#include <string>

#include "RecordingDelegate.h"

namespace ansiloom {
namespace {

using Encoding = MouseProtocolEncoding;

// Each case gets a terminal of its own, so no encoding or CSI form carries over into the next. The
// cells passed to sendEvent are 0-based, while the cell encodings report them 1-based.
TEST(TerminalMouseTest, ReportBytes) {
    struct Case {
        std::string_view name;
        Encoding encoding;
        bool send8bit;
        // In flags the low two bits at 3 mean a release and 4 is shift, so 7 is a shifted release:
        // SGR takes the 3 off, sends 4 and ends in m. With 32 added for motion, 35 is no release:
        // it goes out whole and ends in M.
        int flags, x, y, pixelX, pixelY;
        std::string_view hex;  // what reaches send
    };
    // In the UTF-8 rows the limits fall on the sum, not the column: 94 + 33 = 127 is the first to
    // take two bytes (c1 bf), 2013 + 33 = 2046 gives df be, 2014 + 33 = 2047 gives a single 00,
    // and larger sums are held at 2047, written df bf. The pixel rows carry cell values that
    // differ from the pixels, so a report built from the wrong pair fails.
    const Case cases[] = {
        // ESC [ M, then b + 32, x + 33, y + 33 as raw bytes clamped to 255.
        {"x10 press", Encoding::x10, false, 0, 0, 0, 0, 0, "1b5b4d202121"},
        {"x10 column past 222 clamps", Encoding::x10, false, 0, 300, 5, 0, 0, "1b5b4d20ff26"},
        {"x10 eight-bit CSI", Encoding::x10, true, 1, 2, 3, 0, 0, "9b4d212324"},
        {"utf8 below two bytes", Encoding::utf8, false, 0, 93, 0, 0, 0, "1b5b4d207e21"},
        {"utf8 127 takes two bytes", Encoding::utf8, false, 0, 94, 0, 0, 0, "1b5b4d20c1bf21"},
        {"utf8 2046", Encoding::utf8, false, 0, 2013, 0, 0, 0, "1b5b4d20dfbe21"},
        {"utf8 2047 is a lone NUL", Encoding::utf8, false, 0, 2014, 0, 0, 0, "1b5b4d200021"},
        {"utf8 beyond 2047", Encoding::utf8, false, 0, 5000, 0, 0, 0, "1b5b4d20dfbf21"},
        {"sgr press", Encoding::sgr, false, 1, 0, 0, 0, 0, "1b5b3c313b313b314d"},  // CSI < 1 ; 1 ; 1 M
        {"sgr release with shift", Encoding::sgr, false, 7, 4, 9, 0, 0,
         "1b5b3c343b353b31306d"},  // < 4;5;10 m
        {"sgr motion without button", Encoding::sgr, false, 35, 0, 0, 0, 0, "1b5b3c33353b313b314d"},
        {"sgr large coordinates", Encoding::sgr, false, 0, 9998, 9999, 0, 0,
         "1b5b3c303b393939393b31303030304d"},
        {"urxvt press", Encoding::urxvt, false, 1, 0, 0, 0, 0, "1b5b33333b313b314d"},  // CSI 33 ; 1 ; 1 M
        {"urxvt release is not told apart", Encoding::urxvt, false, 3, 0, 0, 0, 0, "1b5b33353b313b314d"},
        {"sgr pixels unchanged", Encoding::sgrPixel, false, 0, 3, 4, 0, 17, "1b5b3c303b303b31374d"},
        {"sgr pixels release", Encoding::sgrPixel, false, 3, 3, 4, 640, 480, "1b5b3c303b3634303b3438306d"},
        {"sgr eight-bit CSI", Encoding::sgr, true, 0, 0, 0, 0, 0, "9b3c303b313b314d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDelegate d;
        Terminal t(&d, TerminalOptions{});
        t.modes.mouseProtocol = c.encoding;
        // With this set the two-byte introducer 1b 5b becomes the single byte 9b; what follows it
        // stays the same.
        t.cc.send8bit = c.send8bit;
        // Drops whatever construction recorded, so the trace below holds nothing but the report.
        d.calls.clear();
        t.sendEvent(c.flags, c.x, c.y, c.pixelX, c.pixelY);
        // Comparing the whole trace also checks that a report reaches the delegate as one send,
        // not in pieces.
        EXPECT_EQ(d.trace(), "send " + std::string(c.hex) + "\n");
    }
}

// Press and release of each button at cell (3, 2), pixel (30, 40), in every
// encoding: only SGR can say which button went up; the others send code 3,
// keeping the modifier bits.
TEST(TerminalMouseTest, PressAndReleaseOfEachButton) {
    struct Case {
        std::string_view name;
        int code;  // the button's press code, modifiers included
        bool release;
        std::string_view x10, utf8, sgr, urxvt, sgrPixel;  // after CSI
    };
    // Cell (3, 2) is $# in the raw encodings: 3 + 33 = 36 and 2 + 33 = 35. For the control-right
    // release, 18 is 2 + 16; the button bits become 3 and control stays, giving 19, so x10 sends
    // 19 + 32 = 51, the character 3, and urxvt writes 51 in decimal. SGR keeps 18 and marks the
    // release by its final m.
    const Case cases[] = {
        {"left press", 0, false, "M $#", "M $#", "<0;4;3M", "32;4;3M", "<0;30;40M"},
        {"left release", 0, true, "M#$#", "M#$#", "<0;4;3m", "35;4;3M", "<0;30;40m"},
        {"middle press", 1, false, "M!$#", "M!$#", "<1;4;3M", "33;4;3M", "<1;30;40M"},
        {"middle release", 1, true, "M#$#", "M#$#", "<1;4;3m", "35;4;3M", "<1;30;40m"},
        {"right press", 2, false, "M\"$#", "M\"$#", "<2;4;3M", "34;4;3M", "<2;30;40M"},
        {"right release", 2, true, "M#$#", "M#$#", "<2;4;3m", "35;4;3M", "<2;30;40m"},
        {"shift-middle release", 5, true, "M'$#", "M'$#", "<5;4;3m", "39;4;3M", "<5;30;40m"},
        {"control-right release", 18, true, "M3$#", "M3$#", "<18;4;3m", "51;4;3M", "<18;30;40m"},
    };
    auto hex = [](std::string_view bytes) {
        std::string out;
        // The bytes are read as unsigned: a negative char would shift to a negative index into
        // digits.
        for (unsigned char ch : bytes) {
            constexpr char digits[] = "0123456789abcdef";
            out += digits[ch >> 4];
            out += digits[ch & 15];
        }
        return out;
    };
    for (const auto& c : cases) {
        const std::pair<Encoding, std::string_view> expected[] = {
            {Encoding::x10, c.x10},     {Encoding::utf8, c.utf8},         {Encoding::sgr, c.sgr},
            {Encoding::urxvt, c.urxvt}, {Encoding::sgrPixel, c.sgrPixel},
        };
        for (const auto& [encoding, text] : expected) {
            SCOPED_TRACE(::testing::Message() << c.name << " in encoding " << static_cast<int>(encoding));
            RecordingDelegate d;
            Terminal t(&d, TerminalOptions{});
            t.modes.mouseProtocol = encoding;
            d.calls.clear();
            // sendRelease is given the code of the button that was pressed, which lets SGR name
            // it. A release passed to sendEvent as code 3 has already lost the button, and SGR
            // then reports 0.
            if (c.release)
                t.sendRelease(c.code, 3, 2, 30, 40);
            else
                t.sendEvent(c.code, 3, 2, 30, 40);
            EXPECT_EQ(d.trace(), "send " + hex("\x1b[") + hex(text) + "\n");
        }
    }
}

// One terminal serves all the calls, so the trace also shows that a change of encoding applies
// from the next report on.
TEST(TerminalMouseTest, CellFormOfPixelEncodingAndRepeatedReports) {
    RecordingDelegate d;
    Terminal t(&d, TerminalOptions{});
    t.modes.mouseProtocol = Encoding::sgrPixel;
    d.calls.clear();
    t.sendEvent(0, 7, 2);  // the cell position stands in for pixels, 0-based
    // Motion adds 32 to the button code, so 0 goes out as 32, with the pixel pair 10;20 rather
    // than the cell.
    t.sendMotion(0, 1, 1, 10, 20);
    t.modes.mouseProtocol = Encoding::sgr;
    // The last argument is a repeat count: three wheel reports are joined into one send, and a
    // count of 0 sends nothing, not even an empty string.
    t.sendEvents(64, 0, 0, 0, 0, 3);
    t.sendEvents(64, 0, 0, 0, 0, 0);
    EXPECT_EQ(d.trace(),
              "send 1b5b3c303b373b324d\n"
              "send 1b5b3c33323b31303b32304d\n"
              "send 1b5b3c36343b313b314d1b5b3c36343b313b314d1b5b3c36343b313b314d\n");
}

TEST(TerminalMouseTest, ButtonCodes) {
    struct Case {
        std::string_view name;
        MouseMode mode;
        int button;
        bool release, shift, meta, control;
        int expected;
    };
    // Modifiers add 4 for shift, 8 for meta and 16 for control: 1 + 4 + 8 + 16 = 29, and control
    // with wheel up is 64 + 16 = 80. A release is a bare 3 even with all three held, and the x10
    // and off modes leave out the modifiers they are given.
    const Case cases[] = {
        {"left", MouseMode::vt200, 1, false, false, false, false, 1},
        {"middle", MouseMode::vt200, 2, false, false, false, false, 2},
        {"third maps to 0", MouseMode::vt200, 3, false, false, false, false, 0},
        {"wheel up", MouseMode::vt200, 4, false, false, false, false, 64},
        {"wheel down", MouseMode::anyEvent, 5, false, false, false, false, 65},
        {"unknown button", MouseMode::vt200, 9, false, false, false, false, 0},
        {"release", MouseMode::vt200, 1, true, true, true, true, 3},
        {"control wheel up", MouseMode::vt200, 4, false, false, false, true, 80},
        {"all modifiers", MouseMode::buttonEventTracking, 1, false, true, true, true, 29},
        {"x10 drops modifiers", MouseMode::x10, 1, false, true, true, true, 1},
        {"off drops modifiers", MouseMode::off, 2, false, true, false, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        Terminal t(&d, TerminalOptions{});
        t.setMouseMode(c.mode);
        EXPECT_EQ(t.encodeButton(c.button, c.release, c.shift, c.meta, c.control), c.expected);
    }
}

TEST(TerminalMouseTest, ShiftCaptureSequence) {
    struct Case {
        std::string_view input;
        bool expected;
    };
    // The later rows switch capture on first, so that a parameter which clears it (0, or none) can
    // be told from one that leaves it alone (2).
    const Case cases[] = {{"\x1b[>1s", true},
                          {"\x1b[>1s\x1b[>s", false},
                          {"\x1b[>1s\x1b[>2s", true},
                          {"\x1b[>1s\x1b[>0s", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(1));
        NullTerminalDelegate d;
        Terminal t(&d, TerminalOptions{});
        t.feed(c.input);
        EXPECT_EQ(t.modes.mouseShiftCapture, c.expected);
    }
}

// Focus in ends in I (49) and focus out in O (4f). The order of steps matters: focus is lost while
// reporting is off, and the explicit report that follows must still say O, which shows that the
// state was kept.
TEST(TerminalMouseTest, FocusReports) {
    RecordingDelegate d;
    Terminal t(&d, TerminalOptions{});
    d.calls.clear();
    t.setTerminalFocus(false);  // reporting off: only remembered
    t.modes.sendFocus = true;
    t.sendFocusReport();
    t.setTerminalFocus(true);
    // Switched between two reports to show that the introducer is chosen when each is sent: the
    // last one starts with 9b.
    t.cc.send8bit = true;
    t.setTerminalFocus(false);
    EXPECT_EQ(d.trace(), "send 1b5b4f\nsend 1b5b49\nsend 9b4f\n");
}

}  // namespace
}  // namespace ansiloom
