// Kitty graphics commands: parsing, replies, chunked transfers, the store
// and its limit, placing, deletes and relative placements.

#include <gtest/gtest.h>
#include <algorithm>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Ansiloom/Images/KittyPayload.h"
#include "ImageTestSupport.h"

namespace ansiloom {
namespace {

using testing::apcG;
using testing::b64;
using testing::ImageTerminal;
using testing::makePng;
using testing::rgba;
using Strings = std::vector<std::string>;

// Feeds escape sequences to an in-memory terminal and checks what comes out: replies, stored
// images and placement records, picture strips attached to buffer lines, and the cursor. Image and
// placement records live in the terminal's graphics state, while the strips hang on the lines of a
// buffer, so many tests check both sides. Table tests build a new terminal for each row, since
// ids, placements and pending chunks would otherwise carry over. The other tests depend on the
// order of their feeds. Cells are 10 x 20 pixels unless a test removes the cell size, and red2x2
// is 16 bytes of RGBA before encoding.
const std::string red2x2 = b64(rgba(2, 2));

// Tests the parser alone, without a terminal. Bad or empty values fall back to the default of
// their key and never make the parse fail, which is why each row can name a complete expected
// control.
TEST(KittyGraphicsTest, ParsesKeysAsTheProtocolDefines) {
    struct Case {
        std::string_view name;
        std::string_view content;
        KittyGraphicsControl expected;
    };
    // Starts from the default control and changes only what a row names, so each expectation reads
    // as a difference from the defaults.
    auto with = [](auto change) {
        KittyGraphicsControl c;
        change(c);
        return c;
    };
    const Case cases[] = {
        {"empty is a transmit", "", KittyGraphicsControl{}},
        {"empty values keep defaults", "a=,f=,i=", KittyGraphicsControl{}},
        {"letters in a number keep the default", "f=3x", KittyGraphicsControl{}},
        {"ids of 0, above 32 bits and negative are none", "i=0,I=4294967296,p=-1", KittyGraphicsControl{}},
        {"later key wins", "i=3,i=4", with([](auto& c) { c.imageId = 4; })},
        {"plus sign accepted", "i=+7,z=-2", with([](auto& c) {
             // A sign is legal in both numbers, but its meaning depends on the key: z keeps -2 as
             // a value, while p=-1 in the row above counts as no id.
             c.imageId = 7;
             c.zIndex = -2;
         })},
        {"m only read for direct data", "t=f,m=1", with([](auto& c) { c.transmission = 'f'; })},
        {"long keys are ignored", "ab=1,a=q", with([](auto& c) { c.action = 'q'; })},
        {"cells are limited", "c=1000000000,r=99999", with([](auto& c) {
             // 1000000000 and 99999 both end at the same limit. A span that is too large is
             // lowered to it, not reset to the default as an unreadable number would be.
             c.columns = maxPlacementCells;
             c.rows = maxPlacementCells;
         })},
    };
    for (const Case& c : cases) EXPECT_EQ(parseKittyGraphicsControl(c.content).control, c.expected) << c.name;
    // Only the first semicolon separates control from payload; a later one belongs to the payload.
    EXPECT_EQ(parseKittyGraphicsControl("a=q;abc;d").payload, "abc;d");
    EXPECT_EQ(parseKittyGraphicsControl("a=q").payload, "");
}

TEST(KittyGraphicsTest, RepliesAndSuppression) {
    struct Case {
        std::string_view name;
        std::string input;
        // The exact list of replies in order; an empty list demands silence.
        Strings replies;
    };
    // An exclamation mark is not in the base64 alphabet, so decoding fails before size or format
    // matter.
    const std::string bad = "!!!!";
    const Case cases[] = {
        {"query answers with its own ids", apcG("a=q,i=31,s=2,v=2", red2x2), {"Gi=31;OK"}},
        {"query without payload", apcG("a=q,i=3"), {"Gi=3;EINVAL: bad payload"}},
        {"bad transmit", apcG("i=5", bad), {"Gi=5;EINVAL: bad payload"}},
        // q=1 drops only the OK; errors still reach the program.
        {"q=1 keeps errors", apcG("i=5,q=1", bad), {"Gi=5;EINVAL: bad payload"}},
        {"q=1 drops OK", apcG("i=5,q=1,s=2,v=2", red2x2), {}},
        {"q=2 drops errors", apcG("i=5,q=2", bad), {}},
        {"unsupported action", apcG("a=f,i=1"), {"Gi=1;EINVAL: unsupported action"}},
        {"error names only the image id", apcG("a=f,i=2,I=9"), {"Gi=2;EINVAL: unsupported action"}},
        {"error with a number only", apcG("a=f,I=9"), {"GI=9;EINVAL: unsupported action"}},
        {"i and I exclusive", apcG("i=1,I=2,s=2,v=2", red2x2), {"Gi=1;EINVAL: i and I are mutually exclusive"}},
        {"unsupported medium", apcG("t=x,i=1", red2x2), {"Gi=1;ENOTSUP: unsupported transmission"}},
        {"put of a missing id", apcG("a=p,i=9"), {"Gi=9;ENOENT: image not found"}},
        {"transmit stores and answers", apcG("i=7,p=3,s=2,v=2", red2x2), {"Gi=7,p=3;OK"}},
        {"no ids: silent", apcG("s=2,v=2", red2x2), {}},
    };
    for (const Case& c : cases) {
        ImageTerminal it;
        it.feed(c.input);
        EXPECT_EQ(it.replyTexts(), c.replies) << c.name;
    }
}

TEST(KittyGraphicsTest, EightBitControlsFrameReplies) {
    ImageTerminal it;
    // ESC SP G asks the terminal to send its own controls as single 8-bit bytes.
    it.feed("\x1b G");
    // The query has no payload, so the answer is an error; only the framing around it is tested.
    it.feed(apcG("a=q,i=1"));
    ASSERT_EQ(it.delegate.replies.size(), 1u);
    // 0x9F is the one-byte form of APC and 0x9C that of ST. In 7-bit mode they would be ESC _ and
    // ESC \, two bytes each.
    EXPECT_EQ(it.delegate.replies[0].front(), '\x9f');
    EXPECT_EQ(it.delegate.replies[0].back(), '\x9c');
}

TEST(KittyGraphicsTest, ChunksJoinUnderTheFirstControl) {
    ImageTerminal it;
    const std::string data = b64(makePng(4, 3));
    // Rounded down to a multiple of 4, so the first two chunks end on whole base64 groups. For 100
    // characters: 100 / 3 = 33, 33 / 4 = 8, 8 * 4 = 32, which gives chunks of 32, 32 and 36.
    const std::size_t third = data.size() / 3 / 4 * 4;
    // Only this chunk carries the action, id and format. The later ones have nothing but m or q,
    // so the result below shows that the first control governs the whole transfer.
    it.feed(apcG("a=T,i=7,f=100,m=1", data.substr(0, third)));
    it.feed(apcG("m=1", data.substr(third, third)));
    EXPECT_TRUE(it.replyTexts().empty());
    // q=2 on the last chunk has no effect.
    it.feed(apcG("q=2", data.substr(2 * third)));
    EXPECT_EQ(it.replyTexts(), Strings{"Gi=7;OK"});
    // The id and the PNG format come from the first chunk, and the size of 4x3 shows that all
    // three parts were joined in order.
    EXPECT_NE(it.images().find("image id=7 number=- format=png size=4x3"), std::string::npos);
}

TEST(KittyGraphicsTest, DeleteDropsPendingChunks) {
    ImageTerminal it;
    // 8 base64 characters hold 6 of the 16 bytes, and m=1 leaves the transfer open.
    it.feed(apcG("i=1,s=2,v=2,m=1", red2x2.substr(0, 8)));
    it.feed(apcG("a=d"));
    // Had the pending chunk survived the delete, this command would have been taken as its
    // continuation and the reply would name image 1.
    it.feed(apcG("i=2,s=2,v=2", red2x2));
    EXPECT_EQ(it.replyTexts(), Strings{"Gi=2;OK"});
    EXPECT_EQ(it.graphics().state.imagesById.count(1), 0u);
}

TEST(KittyGraphicsTest, OversizedChunkedTransferIsDropped) {
    ImageTerminal it;
    // With chunks of 40 characters the total runs 40, 80, 120, so the third chunk is the first to
    // pass the limit.
    it.graphics().pendingBase64Limit = 100;
    const std::string chunk(40, 'A');
    it.feed(apcG("i=4,s=2,v=2,m=1", chunk));
    it.feed(apcG("m=1", chunk));
    EXPECT_TRUE(it.delegate.replies.empty());
    it.feed(apcG("m=1", chunk));
    // The error comes at once, although the chunk still says m=1, and it names the id from the
    // first chunk because the later ones carry none.
    EXPECT_EQ(it.replyTexts(), Strings{"Gi=4;EINVAL: bad payload"});
    EXPECT_FALSE(it.graphics().state.pending);
    // The rest of the dropped transfer is an ordinary command of its own.
    it.feed(apcG("i=5,s=2,v=2", red2x2));
    EXPECT_EQ(it.replyTexts().back(), "Gi=5;OK");
}

// A command that leaves nothing behind, whether it failed, asked or deleted, keeps the terminal
// checkpointable. One stored image or one drawn picture is enough to stop it, even when the
// program gave no id.
TEST(KittyGraphicsTest, OnlyStoredOrDrawnImagesStopCheckpoints) {
    struct Case {
        std::string_view name;
        std::string input;
        bool checkpointable;
    };
    const Case cases[] = {
        {"query", apcG("a=q,i=31,s=2,v=2", red2x2), true},
        {"bad transmit", apcG("i=1", "!!"), true},
        {"missing put", apcG("a=p,i=1"), true},
        {"delete", apcG("a=d"), true},
        {"stored", apcG("i=1,s=2,v=2", red2x2), false},
        {"shown without id", apcG("a=T,s=2,v=2", red2x2), false},
        {"virtual placement", apcG("a=T,U=1,i=1,s=2,v=2", red2x2), false},
    };
    for (const Case& c : cases) {
        ImageTerminal it;
        it.feed(c.input);
        EXPECT_EQ(it.t().supportsCheckpoint(), c.checkpointable) << c.name;
    }
}

// With graphics off the sequence is still swallowed whole: the program gets neither an OK nor an
// error, and nothing is stored.
TEST(KittyGraphicsTest, GraphicsOffConsumesSilently) {
    ImageTerminal it;
    it.t().processGraphics = false;
    it.feed(apcG("i=1,s=2,v=2", red2x2));
    EXPECT_TRUE(it.delegate.replies.empty());
    EXPECT_TRUE(it.images().empty());
}

TEST(KittyGraphicsTest, NumbersPickIdsAndPutsFallBack) {
    ImageTerminal it;
    // An image number doesn't identify one image. The terminal picks a free id for each transmit,
    // so sending I=3 twice makes images 1 and 2, and the reply tells the program which id it got.
    it.feed(apcG("I=3,s=2,v=2", red2x2));
    it.feed(apcG("I=3,s=2,v=2", red2x2));
    it.feed(apcG("i=4,s=2,v=2", red2x2));
    // No image has number 99, so the put falls back to i=4 and its reply names only that id. A
    // transmit with both keys is refused instead.
    it.feed(apcG("a=p,I=99,i=4,C=1"));
    EXPECT_EQ(it.replyTexts(), (Strings{"Gi=1,I=3;OK", "Gi=2,I=3;OK", "Gi=4;OK", "Gi=4;OK"}));
}

TEST(KittyGraphicsTest, SerialIsNewWheneverAnIdGetsItsPixelsAgain) {
    ImageTerminal it;
    // Uses at(), which throws when id 1 is absent, so a step that fails to store the image fails
    // the test instead of adding an entry.
    auto serial = [&] { return it.graphics().state.imagesById.at(1).serial; };
    it.feed(apcG("a=T,i=1,p=1,s=2,v=2", red2x2));
    std::set<std::uint64_t> seen{serial()};
    it.feed(apcG("a=p,i=1,p=2"));
    EXPECT_TRUE(seen.contains(serial())) << "a put shows the pixels already stored";
    // Each step stores the same bytes under id 1 again.
    const struct {
        const char* name;
        // Fed before the pixels are sent again. The reset is written as two literals because c is
        // a hex digit, and "\x1bc" would be read as a single escape.
        std::string before;
    } cases[] = {
        {"sent again", ""},
        {"freed, then the id reused", apcG("a=d,d=I,i=1")},
        {"every image cleared by ED 2", "\x1b[2J"},
        {"every image cleared by a reset",
         "\x1b"
         "c"},
    };
    for (const auto& c : cases) {
        it.feed(c.before);
        it.feed(apcG("i=1,s=2,v=2", red2x2));
        // insert() reports false for a serial seen at any earlier step, so this also catches a
        // counter that starts over after the images are cleared, not just one that stands still.
        EXPECT_TRUE(seen.insert(serial()).second) << c.name;
    }
}

TEST(KittyGraphicsTest, CacheLimitEvictsUnusedOldestFirst) {
    // A: 4 bytes placed, B: 4 bytes unused, then C: 8 bytes with a limit of 15.
    ImageTerminal it;
    // 4 + 4 + 8 = 16 is one byte over the limit. B goes although A is older, because A has a
    // placement; that leaves 4 + 8 = 12.
    it.t().options().kittyImageCacheLimitBytes = 15;
    it.feed(apcG("a=T,i=1,p=1,s=1,v=1", b64(rgba(1, 1))));
    it.feed(apcG("i=2,s=1,v=1", b64(rgba(1, 1))));
    it.feed(apcG("i=3,s=2,v=1", b64(rgba(2, 1))));
    const auto& images = it.graphics().state.imagesById;
    EXPECT_TRUE(images.contains(1));
    EXPECT_FALSE(images.contains(2));
    EXPECT_TRUE(images.contains(3));
    EXPECT_EQ(it.graphics().state.totalImageBytes, 12);

    // Replacing A with more than the limit leaves nothing unused: A itself goes.
    ImageTerminal small;
    small.t().options().kittyImageCacheLimitBytes = 10;
    small.feed(apcG("a=T,i=1,p=1,s=1,v=1", b64(rgba(1, 1))));
    // 3 x 1 pixels take 12 bytes, more than the limit of 10 even with nothing else stored.
    small.feed(apcG("i=1,s=3,v=1", b64(rgba(3, 1))));
    // Drops the replies to the two transmits, so that only the answer to the put is compared.
    small.delegate.replies.clear();
    small.feed(apcG("a=p,i=1"));
    EXPECT_EQ(small.replyTexts(), Strings{"Gi=1;ENOENT: image not found"});
    // The strips on the lines don't depend on the stored image, so eviction ends later puts but
    // leaves what is already drawn.
    EXPECT_NE(small.images().find("picture row=0"), std::string::npos) << "pictures stay on screen";
}

// The limit governs storing, not drawing: with room for no image at all, a=T still delivers its
// bitmap and answers OK. Only the later put notices that nothing was kept.
TEST(KittyGraphicsTest, ZeroLimitStillShowsTransmitAndDisplay) {
    ImageTerminal it;
    it.t().options().kittyImageCacheLimitBytes = 0;
    it.feed(apcG("a=T,i=1,s=2,v=2", red2x2));
    EXPECT_TRUE(it.graphics().state.imagesById.empty());
    EXPECT_EQ(it.delegate.bitmaps, 1);
    it.feed(apcG("a=p,i=1"));
    EXPECT_EQ(it.replyTexts(), (Strings{"Gi=1;OK", "Gi=1;ENOENT: image not found"}));
}

TEST(KittyGraphicsTest, PlacementRecordsStripsAndCursor) {
    ImageTerminal it;  // cells of 10 x 20 pixels
    // Cursor positions in the sequence count from 1, the records from 0, so this is row 1, column
    // 5.
    it.feed("\x1b[2;6H");
    it.feed(apcG("a=T,i=7,p=3,s=100,v=50,X=5", b64(rgba(100, 50))));
    EXPECT_EQ(it.replyTexts(), Strings{"Gi=7,p=3;OK"});
    // The offset of 5 pixels is not part of the recorded span, which stays 10 cells wide although
    // the cursor moves 11. Each covered row gets a strip of its own with full cell height; the
    // last is 20 pixels high too, though only 50 - 40 = 10 rows of the image are left for it.
    EXPECT_EQ(it.images(),
              "image id=7 number=- format=rgba size=100x50 bytes=20000\n"
              "placement image=7 placement=3 col=5 row=1 cells=10x3 z=0 virtual=no alt=no\n"
              "picture row=1 col=5 size=100x20 kind=kitty image=7 placement=3\n"
              "picture row=2 col=5 size=100x20 kind=kitty image=7 placement=3\n"
              "picture row=3 col=5 size=100x20 kind=kitty image=7 placement=3\n");
    // ceil(105 / 10) columns and ceil(50 / 20) rows past the start.
    EXPECT_EQ(it.t().getCursorLocation(), (CursorLocation{16, 4}));
}

TEST(KittyGraphicsTest, CursorPolicyAndCellSpans) {
    struct Case {
        std::string_view name;
        std::string control;
        bool cellSize;
        CursorLocation cursor;
    };
    // All rows start at column 5, row 2. For c=5 alone the width is 5 * 10 = 50 pixels, the aspect
    // ratio of 100 x 50 gives a height of 25, and 25 / 20 rounds up to 2 rows, so the cursor ends
    // at column 10, row 4.
    const Case cases[] = {
        {"c and r", "c=3,r=2", true, {8, 4}},
        {"C=1 stays", "c=3,r=2,C=1", true, {5, 2}},
        {"c only keeps the aspect", "c=5", true, {10, 4}},
        {"no cell size: index", "c=3,r=2", false, {8, 4}},
    };
    for (const Case& c : cases) {
        ImageTerminal it;
        // Without a cell size, spans in pixels can't be turned into cells; c and r given together
        // still tell the cursor how far to go.
        if (!c.cellSize) it.delegate.cellSize.reset();
        it.feed("\x1b[3;6H");
        it.feed(apcG("a=T,i=1,s=100,v=50," + c.control, b64(rgba(100, 50))));
        EXPECT_EQ(it.t().getCursorLocation(), c.cursor) << c.name;
    }
}

TEST(KittyGraphicsTest, FullHeightPlacementScrollsOnlyWhenTheCursorMoves) {
    // 40 rows of 20 pixels at the top of a 40-row screen.
    struct Case {
        std::string_view name;
        std::string control;
        int yBase;
        CursorLocation cursor;
        std::string_view firstRow;
    };
    // The cursor starts at column 2, row 0. Moving 40 rows down would put it on row 40, one past
    // the last, so C=0 scrolls by one line: yBase becomes 1, the cursor lands on row 39, and the
    // line with "top" leaves the screen.
    const Case cases[] = {
        {"C=1 keeps screen and cursor", "C=1", 0, {2, 0}, "top"},
        {"C=0 ends below the picture", "C=0", 1, {3, 39}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageTerminal it(20, 40);
        it.feed("top\x1b[H\x1b[3G");
        it.feed(apcG("a=T,i=1,p=1,s=10,v=800,c=1,r=40," + c.control, b64(rgba(10, 800))));
        Buffer& b = it.t().buffer();
        EXPECT_EQ(b.yBase(), c.yBase);
        EXPECT_EQ(it.t().getCursorLocation(), c.cursor);
        EXPECT_EQ(b.lines()[b.yBase()].translateToString(true), c.firstRow);
        // Every picture row is attached, the last on the screen's last line.
        for (int row = 0; row < 40; ++row) EXPECT_TRUE(b.lines()[row].hasImages()) << row;
    }
}

TEST(KittyGraphicsTest, CursorKeepingPlacementIsCutAtTheScreenBottom) {
    ImageTerminal it(20, 10);
    // Row 7 counted from 0. Of the five rows asked for, only 7, 8 and 9 fit on a screen of ten;
    // with C=1 the rest is cut off instead of scrolling the screen.
    it.feed("\x1b[8H");
    it.feed(apcG("a=T,i=1,p=1,s=10,v=100,c=1,r=5,C=1", b64(rgba(10, 100))));
    Buffer& b = it.t().buffer();
    EXPECT_EQ(b.yBase(), 0);
    EXPECT_EQ(it.t().getCursorLocation(), (CursorLocation{0, 7}));
    for (int line = 0; line < 10; ++line) EXPECT_EQ(b.lines()[line].hasImages(), line >= 7) << line;
}

TEST(KittyGraphicsTest, PixelOffsetsAreClampedToTheCell) {
    struct Case {
        std::string control;
        int x, y;
    };
    // An offset must stay inside one cell of 10 x 20 pixels, so X ends in 0..9 and Y in 0..19: 50
    // becomes 9, 99 becomes 19 and -3 becomes 0.
    const Case cases[] = {{"X=5", 5, 0}, {"X=50", 9, 0}, {"X=-3,Y=2", 0, 2}, {"Y=99", 0, 19}};
    for (const Case& c : cases) {
        ImageTerminal it;
        // U=1 makes the placement virtual. The offsets are read back from its record, so nothing
        // needs to be drawn.
        it.feed(apcG("a=T,U=1,i=1,p=1,s=2,v=2," + c.control, red2x2));
        const auto& record = it.graphics().state.placementsByKey.at({1, 1});
        EXPECT_EQ(std::pair(record.pixelOffsetX, record.pixelOffsetY), std::pair(c.x, c.y)) << c.control;
    }
}

TEST(KittyGraphicsTest, VirtualPlacements) {
    ImageTerminal it;
    it.feed("\x1b[2;3H");
    it.feed(apcG("i=1,s=2,v=2", red2x2));
    // Without p the placement gets an id from the terminal, here 1, and the next such put gets 2.
    it.feed(apcG("a=p,U=1,i=1,c=4,r=2"));
    it.feed(apcG("a=p,U=1,i=1"));
    // p=1 names the record made by the first put and replaces it, so its 4x2 cells become 1x1 and
    // no third record appears.
    it.feed(apcG("a=p,U=1,i=1,p=1,c=1,r=1"));
    it.feed(apcG("a=p,U=1,i=1,P=1,Q=1"));
    // The dump has no picture lines, since a virtual placement draws nothing itself. A span that
    // was not given stays 0x0.
    EXPECT_EQ(it.images(),
              "image id=1 number=- format=rgba size=2x2 bytes=16\n"
              "placement image=1 placement=1 col=2 row=1 cells=1x1 z=0 virtual=yes alt=no\n"
              "placement image=1 placement=2 col=2 row=1 cells=0x0 z=0 virtual=yes alt=no\n");
    EXPECT_EQ(it.replyTexts().back(), "Gi=1;EINVAL: virtual placement cannot refer to parent");
    EXPECT_EQ(it.t().getCursorLocation(), (CursorLocation{2, 1}));
}

TEST(KittyGraphicsTest, Crops) {
    struct Case {
        std::string_view name;
        std::string control;
        std::string reply;
        // Size of the delivered bitmap; 0 and 0 mean that none arrives.
        int width, height;
    };
    // A width or height of 0 means up to the edge, and one that is too large is cut there: x=4 in
    // a 10-pixel image leaves 10 - 4 = 6. A start at x=10 leaves no pixels and is an error.
    const Case cases[] = {
        {"no crop", "x=0,y=0,w=0,h=0", "Gi=1;OK", 10, 4},
        {"x at the edge", "x=10", "Gi=1;EINVAL: bad crop", 0, 0},
        {"wide w keeps the rest", "x=4,w=100", "Gi=1;OK", 6, 4},
        {"window", "x=1,y=1,w=2,h=2", "Gi=1;OK", 2, 2},
    };
    for (const Case& c : cases) {
        ImageTerminal it;
        it.delegate.cellSize.reset();  // keep the bitmap size visible through the count only
        // Records the size of the bitmap and hands other events to the base class, which still has
        // to collect the replies checked below.
        struct Capture : testing::ImageDelegate {
            int w = 0, h = 0;
            void handle(Terminal& t, TerminalEvent&& event) override {
                const auto* image = std::get_if<events::ImageBitmap>(&event);
                if (!image) return ImageDelegate::handle(t, std::move(event));
                w = image->width;
                h = image->height;
                EXPECT_EQ(image->rgba.size(), std::size_t(w * h * 4));
            }
        } capture;
        it.t().setDelegate(&capture);
        it.feed(apcG("a=T,i=1,s=10,v=4," + c.control, b64(rgba(10, 4))));
        EXPECT_EQ(std::pair(capture.w, capture.h), std::pair(c.width, c.height)) << c.name;
        ASSERT_EQ(capture.replies.size(), 1u) << c.name;
        EXPECT_EQ(capture.replies[0].substr(2, capture.replies[0].size() - 4), c.reply) << c.name;
        // capture is destroyed before the terminal, so the terminal gets its own delegate back
        // first.
        it.t().setDelegate(&it.delegate);
    }
}

// A crop needs pixels, so the PNG is decoded and delivered as a bitmap. Without a crop the encoded
// data is passed on as it is.
TEST(KittyGraphicsTest, CroppedPngArrivesAsBitmap) {
    ImageTerminal it;
    it.feed(apcG("a=T,i=1,f=100,x=1", b64(makePng(4, 2))));
    EXPECT_EQ(it.delegate.bitmaps, 1);
    EXPECT_EQ(it.delegate.encoded, 0);
    it.feed(apcG("a=T,i=2,f=100", b64(makePng(4, 2))));
    EXPECT_EQ(it.delegate.encoded, 1);
}

TEST(KittyGraphicsTest, Deletes) {
    // Image 1 at row 0, image 2 at row 3 with z=-1, image 3 at row 6; each
    // 2 x 1 cells, placement ids 1. "rows" lists the rows still holding pictures.
    struct Case {
        std::string_view name;
        std::string command;
        std::string rows;
        std::string reply;
    };
    // Cell positions count from 1: x=2,y=4 is column 1, row 3, the second cell of image 2. Column
    // 2 hits all three pictures, since each covers columns 0 and 1. The id range has its bounds
    // reversed and still takes images 2 and 3. A number that matches nothing is silent, while a
    // missing key is answered with an error even though the command names no id.
    const Case cases[] = {
        {"all on screen", "a=d", "", ""},
        {"by id", "a=d,d=i,i=2", "0 6 ", ""},
        {"by id without id", "a=d,d=i", "0 3 6 ", "G;EINVAL: missing image id"},
        {"by number unknown", "a=d,d=n,I=5", "0 3 6 ", ""},
        {"at cell", "a=d,d=p,x=2,y=4", "0 6 ", ""},
        {"at cell without x", "a=d,d=p,y=4", "0 3 6 ", "G;EINVAL: missing cell position"},
        {"at cell with other z", "a=d,d=q,x=1,y=4,z=0", "0 3 6 ", ""},
        {"at cell with its z", "a=d,d=q,x=1,y=4,z=-1", "0 6 ", ""},
        {"column", "a=d,d=x,x=2", "", ""},
        {"row", "a=d,d=y,y=7", "0 3 ", ""},
        {"z", "a=d,d=z,z=-1", "0 6 ", ""},
        {"id range", "a=d,d=r,x=3,y=2", "0 ", ""},
        {"unsupported", "a=d,d=k", "0 3 6 ", "G;EINVAL: unsupported delete"},
    };
    for (const Case& c : cases) {
        ImageTerminal it;
        it.feed(apcG("a=T,i=1,p=1,s=2,v=2,c=2,r=1,C=1", red2x2));
        it.feed("\x1b[4H");
        it.feed(apcG("a=T,i=2,p=1,s=2,v=2,c=2,r=1,z=-1,C=1", red2x2));
        it.feed("\x1b[7H");
        it.feed(apcG("a=T,i=3,p=1,s=2,v=2,c=2,r=1,C=1", red2x2));
        // The three transmits were answered as well; only the reply to the delete is of interest.
        it.delegate.replies.clear();
        it.feed(apcG(c.command));
        std::string rows;
        auto& lines = it.t().buffer().lines();
        for (int r = 0; r < lines.count(); ++r)
            if (lines[r].hasImages()) rows += std::to_string(r) + " ";
        EXPECT_EQ(rows, c.rows) << c.name;
        EXPECT_EQ(it.replyTexts(), c.reply.empty() ? Strings{} : Strings{c.reply}) << c.name;
        // rows holds one blank for each line found, so counting blanks gives the number of lines.
        // The buffer's own count must agree with this scan after each kind of delete.
        EXPECT_EQ(it.t().buffer().linesWithImagesCount(), int(std::count(rows.begin(), rows.end(), ' ')))
            << c.name;
    }
}

TEST(KittyGraphicsTest, DeletesOnOneScreenLeaveTheOtherScreensPlacements) {
    // A picture on the normal screen and one at the same cells on the
    // alternate screen; a delete by position on the alternate screen takes
    // only its own, and the normal one can still parent a child.
    const std::string_view commands[] = {"a=d",         "a=d,d=c",     "a=d,d=p,x=1,y=1", "a=d,d=q,x=1,y=1,z=0",
                                         "a=d,d=x,x=1", "a=d,d=y,y=1", "a=d,d=A"};
    for (const auto command : commands) {
        SCOPED_TRACE(command);
        ImageTerminal it;
        it.feed(apcG("a=T,i=1,p=1,s=2,v=2,c=2,r=1,C=1", red2x2));
        // Switches to the alternate screen and homes the cursor, which puts both pictures at the
        // same cells.
        it.feed("\x1b[?1049h\x1b[H");
        it.feed(apcG("a=T,i=2,p=1,s=2,v=2,c=2,r=1,C=1", red2x2));
        it.feed(apcG(std::string(command)));
        EXPECT_FALSE(it.graphics().state.placementsByKey.contains({2, 1}));
        EXPECT_FALSE(it.t().buffer().hasAnyImages());
        it.feed("\x1b[?1049l");
        EXPECT_TRUE(it.graphics().state.placementsByKey.contains({1, 1}));
        EXPECT_TRUE(it.t().buffer().hasAnyImages());
        it.delegate.replies.clear();
        // A child can be placed only if the record of its parent still exists; had the delete
        // taken it, the reply would be ENOPARENT.
        it.feed(apcG("a=T,i=3,p=1,s=2,v=2,P=1,Q=1,H=2,c=1,r=1", red2x2));
        EXPECT_EQ(it.replyTexts(), Strings{"Gi=3,p=1;OK"});
    }
}

TEST(KittyGraphicsTest, UpperCaseDeletesFreeUnusedImages) {
    ImageTerminal it;
    it.feed(apcG("a=T,i=5,p=1,s=2,v=2", red2x2));
    // The lower-case form removes the placement and keeps the pixels for later puts. The
    // upper-case form below also frees the image once no placement uses it.
    it.feed(apcG("a=d,d=i,i=5"));
    EXPECT_TRUE(it.graphics().state.imagesById.contains(5));
    it.feed(apcG("a=T,i=5,p=1,s=2,v=2", red2x2));
    it.feed(apcG("a=d,d=I,i=5"));
    EXPECT_FALSE(it.graphics().state.imagesById.contains(5));
    it.feed(apcG("i=6,s=2,v=2", red2x2));
    it.feed(apcG("a=d,d=K"));
    EXPECT_FALSE(it.graphics().state.imagesById.contains(6)) << "freed even after an unsupported delete";
}

TEST(KittyGraphicsTest, DisplayEraseAndScreenSwitches) {
    ImageTerminal it;
    it.feed(apcG("a=T,i=1,p=1,s=2,v=2", red2x2));
    it.feed("\x1b[?1049h");
    it.feed(apcG("a=T,i=2,p=1,s=2,v=2", red2x2));
    EXPECT_EQ(it.graphics().state.placementsByKey.size(), 2u);
    // Leaving the alternate screen and entering it again removes image 2's placement; the one on
    // the normal screen stays.
    it.feed("\x1b[?1049l\x1b[?1049h");
    EXPECT_EQ(it.graphics().state.placementsByKey.size(), 1u) << "entering the alternate screen clears it";
    it.feed("\x1b[?1049l");
    EXPECT_TRUE(it.t().buffer().hasAnyImages());
    // On the normal screen ED 2 takes the pictures off the lines and empties the image store.
    it.feed("\x1b[2J");
    EXPECT_FALSE(it.t().buffer().hasAnyImages());
    EXPECT_TRUE(it.graphics().state.imagesById.empty());
}

TEST(KittyGraphicsTest, RelativePlacements) {
    ImageTerminal it;
    it.feed("\x1b[3;4H");
    it.feed(apcG("a=T,i=1,p=1,s=2,v=2,c=2,r=2,C=1", red2x2));
    // H and V are cell offsets from the parent at column 3, row 2, so the child lands at 3 + 2 = 5
    // and 2 + 1 = 3.
    it.feed(apcG("a=T,i=2,p=1,s=2,v=2,P=1,Q=1,H=2,V=1,c=1,r=1", red2x2));
    const auto& child = it.graphics().state.placementsByKey.at({2, 1});
    EXPECT_EQ(std::pair(child.col, child.row), std::pair(5, 3));
    EXPECT_EQ(it.t().getCursorLocation(), (CursorLocation{3, 2})) << "relative placements leave the cursor";

    it.feed(apcG("a=T,i=3,s=2,v=2,P=9,Q=9", red2x2));
    it.feed("\x1b[10H");
    // The parent exists this time, but V=20 asks for row 2 + 20 = 22, so the error differs from
    // the one for a missing parent.
    it.feed(apcG("a=T,i=3,s=2,v=2,P=1,Q=1,V=20", red2x2));
    EXPECT_EQ(it.replyTexts(), (Strings{"Gi=1,p=1;OK", "Gi=2,p=1;OK", "Gi=3;ENOPARENT: parent placement not found",
                                        "Gi=3;EINVAL: placement out of range"}));
}

TEST(KittyGraphicsTest, ScrollRegionKeepsChildBesideParent) {
    // The parent sits inside a scroll region, the child below it: scrolling
    // the region moves the parent up, and the child follows.
    ImageTerminal it(20, 10, 0);
    it.feed("\x1b[2;1H");
    it.feed(apcG("a=T,i=1,p=1,s=2,v=2,c=2,r=1,C=1", red2x2));
    it.feed(apcG("a=T,i=2,p=1,s=2,v=2,P=1,Q=1,V=6,c=1,r=1", red2x2));
    // Limits scrolling to rows 1 to 5, sends a line feed on the last of them and lifts the limit.
    // The parent moves from row 1 to 0. The child on row 7 is outside the region, so it moves only
    // because its place is worked out again from the parent: 0 + 6 = 6.
    it.feed("\x1b[1;5r\x1b[5H\n\x1b[r");
    const auto& parent = it.graphics().state.placementsByKey.at({1, 1});
    const auto& child = it.graphics().state.placementsByKey.at({2, 1});
    EXPECT_EQ(parent.row, 0);
    EXPECT_EQ(child.row, 6);
    EXPECT_TRUE(it.t().buffer().lines()[6].hasImages());
    // The old strip must be gone from row 7, not just copied to row 6.
    EXPECT_FALSE(it.t().buffer().lines()[7].hasImages());
}

TEST(KittyGraphicsTest, ParentCycleResolvesToNothing) {
    ImageTerminal it;
    auto& records = it.graphics().state.placementsByKey;
    KittyPlacementRecord a;
    a.imageId = 1;
    a.placementId = 1;
    a.parentImageId = 2;
    a.parentPlacementId = 1;
    // The copy keeps placement id 1 on both sides, so swapping the image ids closes the loop: 1/1
    // points to 2/1, which points back to 1/1.
    KittyPlacementRecord b = a;
    b.imageId = 2;
    b.parentImageId = 1;
    records[{1, 1}] = a;
    records[{2, 1}] = b;
    // Looking up the parent has to end although each record leads to the other; the loop is
    // answered like a parent that doesn't exist.
    it.feed(apcG("a=T,i=3,s=2,v=2,P=1,Q=1", red2x2));
    EXPECT_EQ(it.replyTexts(), Strings{"Gi=3;ENOPARENT: parent placement not found"});
}

// A tiny picture asked to cover 100,000 cells each way is cut into strips
// 10,000 points wide, hundreds of megabytes from a few bytes of output;
// placed where the cursor stays (C=1), such strips pile up on one row.
TEST(KittyGraphicsTest, HugePlacementsOfATinyPictureStayWithinTheMemoryBudget) {
    ImageTerminal it(80, 24, 10000);
    // 2 x 2 pixels at 3 bytes each, as f=24 has no alpha.
    const std::string pixels = b64(std::string(12, '\x7f'));
    for (int i = 0; i < 3; ++i) it.feed(apcG("a=T,f=24,s=2,v=2,c=100000,r=100000,q=2", pixels));
    // Going home before each placement and keeping the cursor with C=1 puts all ten pictures on
    // the same rows.
    for (int i = 0; i < 10; ++i) it.feed("\x1b[H" + apcG("a=T,f=24,s=2,v=2,c=100000,r=100000,C=1,q=2", pixels));
    std::int64_t bytes = 0, largest = 0;
    Buffer& b = it.t().buffer();
    for (int i = 0; i < b.lines().count(); ++i)
        if (const auto& images = b.lines()[i].images())
            for (const auto& image : *images) {
                bytes += image->byteCount();
                largest = std::max(largest, image->byteCount());
            }
    // Without this check the limit below would also hold if no picture had been attached at all.
    EXPECT_GT(largest, 0);
    // The total may pass the budget by a quarter plus one strip, so the test bounds the growth
    // without demanding an exact figure.
    EXPECT_LE(bytes, Buffer::maxImageBytes + Buffer::maxImageBytes / 4 + largest);
    // The last picture's top row is still there.
    EXPECT_TRUE(b.lines()[b.yBase()].hasImages());
}

}  // namespace
}  // namespace ansiloom
