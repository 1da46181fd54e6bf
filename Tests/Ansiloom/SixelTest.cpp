// Sixel decoding: canvas size, colours, repeats, bounds, and the pictures the
// headless placement attaches.

#include <gtest/gtest.h>

#include "Ansiloom/Images/SixelDcsHandler.h"
#include "ImageTestSupport.h"

namespace ansiloom {
namespace {

using testing::ImageTerminal;

// Holds a picture as rows of four bytes per pixel, from the top. at() packs one pixel as
// 0xRRGGBBAA, so opaque red reads as 0xFF0000FF and an untouched pixel as 0. It does no range
// check: x and y must lie inside the picture.
struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::uint32_t at(int x, int y) const {
        const std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 4];
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    }
};

struct BitmapDelegate : NullTerminalDelegate {
    std::vector<Decoded> images;
    void handle(Terminal&, TerminalEvent&& event) override {
        if (auto* image = std::get_if<events::ImageBitmap>(&event))
            images.push_back({image->width, image->height, std::move(image->rgba)});
    }
};

// Wraps the body in the DCS introducer and the string terminator and feeds it to a new terminal,
// so that colour registers do not carry over between cases. Exactly one picture must come out.
Decoded decode(std::string_view body) {
    BitmapDelegate d;
    TerminalOptions o;
    Terminal t(&d, o);
    t.feed("\x1bPq" + std::string(body) + "\x1b\\");
    EXPECT_EQ(d.images.size(), 1u) << body;
    return d.images.empty() ? Decoded{} : d.images[0];
}

TEST(SixelTest, CanvasAndColours) {
    struct Case {
        std::string_view name;
        std::string_view body;
        int width, height;
        std::uint32_t topLeft;
    };
    // A data byte less 0x3F gives six bits, the lowest at the top. "~" (0x7E) is 63 and fills six
    // rows, "@" (0x40) is 1 and reaches one row, "A" (0x41) is 2 and reaches the second row,
    // leaving the first unpainted.
    const Case cases[] = {
        {"rgb red, no closing dash", "#0;2;100;0;0~~", 2, 6, 0xFF0000FF},
        {"undefined register uses the ANSI colour", "#1~-#1~", 1, 12, 0},  // checked below
        {"repeat paints a block", "#0;2;0;0;100!5~", 5, 6, 0x0000FFFF},
        {"repeat 0 paints nothing and does not advance", "#0;2;0;0;100!0~", 0, 6, 0},
        {"last byte still measured", "#0;2;100;100;100~", 1, 6, 0xFFFFFFFF},
        {"bit 0 only", "#0;2;100;0;0@", 1, 1, 0xFF0000FF},
        {"0x41 reaches the second row", "#0;2;100;0;0A", 1, 2, 0},
        {"hls hue 0 is blue", "#0;1;0;50;100~", 1, 6, 0x0000FFFF},
        {"hls hue 120 is red", "#0;1;120;50;100~", 1, 6, 0xFF0000FF},
        {"hls white", "#0;1;0;100;0~", 1, 6, 0xFFFFFFFF},
        {"rgb over 100 counts as 100", "#0;2;101;0;0~", 1, 6, 0xFF0000FF},
        {"no # is 0 x 0", "\"1;1;10;10~~~", 0, 0, 0},
        {"undefined high register is transparent", "#300~", 1, 6, 0},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(c.body);
        EXPECT_EQ(std::pair(d.width, d.height), std::pair(c.width, c.height)) << c.name;
        // A topLeft of 0 means the colour is not compared, and a picture of width 0 has no pixel
        // to look up.
        if (c.width > 0 && c.topLeft) {
            EXPECT_EQ(d.at(0, 0), c.topLeft) << c.name;
        }
    }
    const Decoded ansi = decode("#1~-#1~");
    // The low byte is alpha, which must be full, and the rest must not be black. Row 11 is the
    // bottom of the second band.
    EXPECT_EQ(ansi.at(0, 0) & 0xFF, 0xFFu);
    EXPECT_NE(ansi.at(0, 0) >> 8, 0u);
    EXPECT_EQ(ansi.at(0, 11), ansi.at(0, 0));
}

TEST(SixelTest, UnpaintedPixelsStayTransparent) {
    // "@" paints only the top pixel of column 0, "$" returns to that column, each "?" moves on
    // without painting, and "~" fills column 2. The canvas is therefore 3 x 6 with column 1 empty.
    const Decoded d = decode("#0;2;100;0;0@$??~");
    ASSERT_EQ(std::pair(d.width, d.height), std::pair(3, 6));
    EXPECT_EQ(d.at(0, 0), 0xFF0000FFu);
    EXPECT_EQ(d.at(0, 1), 0u);
    EXPECT_EQ(d.at(1, 5), 0u);
}

TEST(SixelTest, HugeRepeatsAndBandsStayInsideTheCanvasLimit) {
    struct Case {
        std::string name;
        std::string body;
        int width, height;
    };
    const Case cases[] = {
        {"repeat of 999999999", "#0;2;100;0;0!999999999@", SixelDcsHandler::maxCanvasSide, 1},
        {"endless bands", "#0;2;100;0;0" + std::string(2000, '-') + "@", 0, 0},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(c.body);
        // Width 0 marks the case with no fixed size: 2000 bands of six rows would need 12000, so
        // only the limits and the buffer size are checked.
        if (c.width) {
            EXPECT_EQ(std::pair(d.width, d.height), std::pair(c.width, c.height)) << c.name;
        }
        EXPECT_LE(d.width, SixelDcsHandler::maxCanvasSide) << c.name;
        EXPECT_LE(d.height, SixelDcsHandler::maxCanvasSide) << c.name;
        EXPECT_EQ(d.pixels.size(), std::size_t(d.width) * d.height * 4) << c.name;
    }
}

TEST(SixelTest, OverlongDataIsDroppedWithoutAPicture) {
    BitmapDelegate d;
    TerminalOptions o;
    Terminal t(&d, o);
    SixelDcsHandler handler(t);
    handler.hook("", Parameters{}, 'q');
    const std::string block(1 << 20, '~');
    handler.put("#0;2;100;0;0");
    // The inclusive bound sends one block more than the whole blocks that fit, so the total passes
    // maxDataBytes even when the division leaves no remainder.
    for (std::size_t i = 0; i <= SixelDcsHandler::maxDataBytes / block.size(); ++i) handler.put(block);
    handler.unhook();
    EXPECT_TRUE(d.images.empty());
    // No picture was attached, so checkpoints remain possible. Placed strips turn this off, as the
    // next test shows.
    EXPECT_TRUE(t.supportsCheckpoint());
}

TEST(SixelTest, PicturesOneCellRowHighOnSuccessiveLines) {
    // 96 x 60 with cells of 10 x 20: three strips of 96 x 20 on rows 0-2.
    ImageTerminal it(80, 25);
    std::string body = "#0;2;100;0;0";
    // Ten bands of six rows make 60. The last "-" starts a band that stays empty and adds no
    // height.
    for (int band = 0; band < 10; ++band) body += "!96~-";
    it.feed("\x1bPq" + body + "\x1b\\");
    EXPECT_EQ(it.images(),
              "picture row=0 col=0 size=96x20 kind=sixel\n"
              "picture row=1 col=0 size=96x20 kind=sixel\n"
              "picture row=2 col=0 size=96x20 kind=sixel\n");
    EXPECT_EQ(it.t().getCursorLocation(), (CursorLocation{0, 3}));
    EXPECT_FALSE(it.t().supportsCheckpoint());
}

TEST(SixelTest, WideImageIsLimitedToTheView) {
    // 300 x 60 in a view 200 wide: 200 x 40 points, 2 rows.
    ImageTerminal it(20, 10);
    std::string body = "#0;2;100;0;0";
    for (int band = 0; band < 10; ++band) body += "!300~-";
    it.feed("\x1bPq" + body + "\x1b\\");
    // Width shrinks from 300 to 200 and height in the same ratio from 60 to 40, which fills two
    // cell rows.
    EXPECT_EQ(it.images(),
              "picture row=0 col=0 size=200x20 kind=sixel\n"
              "picture row=1 col=0 size=200x20 kind=sixel\n");
}

TEST(SixelTest, PictureOnTheBottomLineScrolls) {
    ImageTerminal it(20, 4, 10);
    // Row 4 is the last of the view, so each of the picture's three rows pushes the screen up by
    // one line and yBase ends at 3.
    it.feed("\x1b[4H");
    // Cleared after moving the cursor, so the range read below comes from the picture alone.
    it.t().clearUpdateRange();
    it.feed("\x1bPq#0;2;100;0;0~-~-~-~-~-~-~\x1b\\");  // 1 x 42: three rows
    EXPECT_EQ(it.t().buffer().yBase(), 3);
    EXPECT_EQ(it.t().getUpdateRange(), (RowRange{0, 4}));
}

}  // namespace
}  // namespace ansiloom
