// Pictures in the view: strips cut from pictures, their placement on lines,
// encoded pictures, and how the QPainter path draws strips and placeholder
// cells.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <cmath>
#include <string>

#include "Ansiloom/Images/KittyGraphics.h"
#include "Ansiloom/Terminal/Base64.h"
#include "Ansiloom/Terminal/RecordingDelegate.h"
#include "Ansiloom/View/ImageDrawing.h"
#include "Ansiloom/View/InlineImages.h"
#include "ViewTestSupport.h"

namespace ansiloom::view {
namespace {

// Rows 0-9 red, 10-19 green, 20-29 blue, 30-39 white.
QImage fourBands() {
    // The row divided by 10 picks the colour: row 25 gives index 2, blue.
    QImage image(10, 40, QImage::Format_RGBA8888);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::white};
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 10; ++x) image.setPixelColor(x, y, colours[y / 10]);
    return image;
}

QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG chunk with its length and checksum.
QByteArray pngChunk(const char* type, const QByteArray& data) {
    // The checksum covers the type and the data but not the length, so these two are joined first
    // and the length is put in front at the end.
    const QByteArray body = QByteArray(type) + data;
    std::uint32_t crc = 0xffffffff;
    for (char c : body) {
        crc ^= std::uint8_t(c);
        // CRC-32 one bit at a time. 0 - (crc & 1) is a mask of all ones when the low bit is set
        // and zero otherwise, so the polynomial is applied just for set bits.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    crc ^= 0xffffffff;
    // PNG stores its numbers with the highest byte first.
    auto be = [](std::uint32_t v) {
        QByteArray out;
        for (int shift = 24; shift >= 0; shift -= 8) out.append(char((v >> shift) & 0xff));
        return out;
    };
    // The length counts the data alone, without the type and the checksum.
    return be(std::uint32_t(data.size())) + body + be(crc);
}

// A PNG whose header promises width x height pixels and whose data holds none.
QByteArray pngPromising(std::uint32_t width, std::uint32_t height) {
    // Width and height take four bytes each, highest first: 20000 becomes 00 00 4e 20.
    QByteArray header;
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header.append(char((v >> shift) & 0xff));
    header.append(QByteArray::fromHex("0806000000"));  // 8 bits, RGBA
    return QByteArray::fromHex("89504e470d0a1a0a") + pngChunk("IHDR", header) +
           pngChunk("IDAT", QByteArray::fromHex("789c030000000001")) + pngChunk("IEND", {});
}

// A view without a copy: the byte array has to outlive it. A temporary passed within a call lasts
// until that call has returned.
std::span<const std::uint8_t> span(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size())};
}

// A band cut alone, or cut from the picture scaled once for all strips: both
// must give the same strips.
using Cutter = QImage (*)(const QImage&, const ImagePlacementGeometry&, double, int, QSize);
const struct {
    const char* name;
    Cutter cut;
} cutters[] = {
    {"band scaled alone", cutStrip},
    {"scaled once",
     [](const QImage& source, const ImagePlacementGeometry& geometry, double cellHeight, int row, QSize pixelSize) {
         // Scales the whole picture again for each strip asked for, so that the two-step way fits
         // the signature of cutStrip and runs through the same cases.
         return cutScaledStrip(scaleForStrips(source, geometry, cellHeight, pixelSize), row, pixelSize);
     }},
};

TEST(InlineImageStrips, EachRowShowsItsBandOfThePicture) {
    const QImage source = fourBands();
    const struct {
        const char* name;
        double targetHeight;
        int row;
        QColor top, bottom;
    } cases[] = {
        // One source band per row.
        {"natural size, first row", 40, 0, Qt::red, Qt::red},
        {"natural size, last row", 40, 3, Qt::white, Qt::white},
        // Half height: a row shows two source bands squeezed.
        {"half height, first row", 20, 0, Qt::red, Qt::green},
        {"half height, second row", 20, 1, Qt::blue, Qt::white},
        // Double height: two rows per band.
        {"double height, second row", 80, 1, Qt::red, Qt::red},
        {"double height, third row", 80, 2, Qt::green, Qt::green},
    };
    for (const auto& cutter : cutters) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(cutter.name) + ": " + c.name);
            ImagePlacementGeometry geometry;
            geometry.width = 10;
            geometry.height = c.targetHeight;
            const QImage strip = cutter.cut(source, geometry, 10, c.row, QSize(10, 10));
            ASSERT_EQ(strip.format(), QImage::Format_RGBA8888);
            ASSERT_EQ(strip.size(), QSize(10, 10));
            // Sampled near the top and the bottom of the strip. At half height two bands meet in
            // the middle, around row 5, where scaling may mix their colours.
            EXPECT_EQ(strip.pixelColor(5, 1), c.top);
            EXPECT_EQ(strip.pixelColor(5, 8), c.bottom);
        }
    }
}

TEST(InlineImageStrips, AStripPastThePictureIsTransparentBelowIt) {
    // 40 source rows shown 30 high in cells of 20: the second row is half picture.
    ImagePlacementGeometry geometry;
    geometry.width = 10;
    geometry.height = 30;
    for (const auto& cutter : cutters) {
        SCOPED_TRACE(cutter.name);
        // Row 1 covers heights 20 to 40 of a picture that ends at 30. Strip row 5 is height 25,
        // source row 33, which is white; strip row 15 is height 35, past the picture, and must
        // stay transparent.
        const QImage strip = cutter.cut(fourBands(), geometry, 20, 1, QSize(10, 20));
        ASSERT_EQ(strip.size(), QSize(10, 20));
        EXPECT_EQ(strip.pixelColor(5, 5), QColor(Qt::white));
        EXPECT_EQ(strip.pixelColor(5, 15).alpha(), 0);
    }
}

TEST(InlineImageStrips, PictureScaledOnceForStripsIsRefusedPastTheStripLimit) {
    ImagePlacementGeometry geometry;
    geometry.width = 10;
    geometry.height = 40;
    // 20 strips of 10 x 10 take 2,000 pixels; 200,000 rows of 400 go past the limit.
    EXPECT_EQ(scaleForStrips(fourBands(), geometry, 2, QSize(10, 10)).size(), QSize(10, 200));
    // 40 / 0.001 gives 40,000 strips of 5 pixel rows, which at 400 across makes 80,000,000 pixels.
    // A null image is the refusal.
    EXPECT_TRUE(scaleForStrips(fourBands(), geometry, 0.001, QSize(400, 5)).isNull());
}

TEST(InlineImageStrips, ScaledPictureIsFittedAndCentred) {
    QImage wide(100, 50, QImage::Format_RGBA8888);
    wide.fill(Qt::red);
    // The picture shrinks by 0.4 to 40 x 20, which leaves 10 clear rows above it and 10 below.
    const QImage out = scale(wide, QSize(40, 40));
    ASSERT_EQ(out.size(), QSize(40, 40));
    EXPECT_EQ(out.pixelColor(20, 5).alpha(), 0);
    EXPECT_EQ(out.pixelColor(20, 20), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(20, 35).alpha(), 0);
}

class PlacedPictures : public ::testing::Test {
protected:
    PlacedPictures() {
        fresh();
        // Cells of 8 x 16 points at scale 2 are 16 x 32 device pixels; the tests mix the two
        // units, points for strip sizes and device pixels for the images.
        cache.cellWidth = 8;
        cache.cellHeight = 16;
        cache.backingScale = 2;
        cache.viewWidth = 1000;
        cache.viewHeight = 500;
    }
    // A new terminal for each case, so the cursor starts at the top left and no strips are left
    // over from the case before.
    void fresh() {
        TerminalOptions o;
        o.cols = 40;
        o.rows = 10;
        o.scrollback = 100;
        terminal = std::make_unique<Terminal>(&delegate, o);
    }
    // Gives the strips of one line as borrowed pointers, good as long as the terminal keeps that
    // line. An image of another type comes out as null, and a line without images gives an empty
    // list.
    std::vector<const render::RenderableImage*> stripsOn(int line) {
        std::vector<const render::RenderableImage*> out;
        const auto& images = terminal->buffer().lines()[line].images();
        if (images)
            for (const auto& i : *images) out.push_back(dynamic_cast<const render::RenderableImage*>(i.get()));
        return out;
    }

    // The terminal is given a pointer to the delegate, so the delegate is declared first and
    // destroyed last.
    RecordingDelegate delegate;
    std::unique_ptr<Terminal> terminal;
    UICacheSnapshot cache;
};

// Each case placed as it comes (inside the parse) and made ready first (off
// the host lock, then attached): both give the same strips.
template <typename Case, std::size_t N>
std::vector<std::pair<const Case&, bool>> casesBothWays(const Case (&cases)[N]) {
    // The pairs refer to the caller's array and copy nothing, so that array has to outlive the
    // result.
    std::vector<std::pair<const Case&, bool>> out;
    for (const Case& c : cases)
        for (const bool prepared : {false, true}) out.emplace_back(c, prepared);
    return out;
}

TEST_F(PlacedPictures, BitmapStripsGoOnSuccessiveLinesAtDeviceResolution) {
    const struct {
        const char* name;
        double viewWidth;
        int rows;
        int stripWidth;
    } cases[] = {
        // 200 x 100 pixels at scale 2: 100 x 50 points, ceil(50 / 16) rows.
        {"wide view", 1000, 4, 100},
        // The view is narrower than the bitmap: as wide as the view, aspect kept.
        {"narrow view", 80, 3, 80},
        // Narrower than the bitmap's pixels but wider than its points.
        {"view between points and pixels", 150, 4, 100},
    };
    for (const auto& [c, prepared] : casesBothWays(cases)) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(prepared ? "made ready first" : "placed as it comes");
        fresh();
        // In the narrow view 100 x 50 points shrink to 80 x 40, and 40 / 16 rounds up to 3 rows. A
        // width of 150 is less than the 200 pixels but more than the 100 points, so nothing
        // shrinks: the limit is applied in points.
        cache.viewWidth = c.viewWidth;
        // A start away from column 0 shows that strips begin at the cursor's column and that this
        // column is kept afterwards.
        terminal->buffer().setX(3);
        std::vector<std::uint8_t> rgba(200 * 100 * 4, 0xff);
        if (prepared) {
            PictureRequest request;
            request.bytes = rgba;
            request.width = 200;
            request.height = 100;
            // Needs the cell sizes in cache but not the terminal; the terminal comes in with the
            // insertion on the next line. The request refers to the bytes in rgba, which must stay
            // alive until here.
            const auto picture = preparePicture(cache, request);
            ASSERT_TRUE(insertPreparedPicture(*terminal, *picture, KittyPlacementImage::Kind::sixel));
        } else {
            createImageFromBitmap(*terminal, cache, rgba, 200, 100);
        }
        for (int line = 0; line < c.rows; ++line) {
            const auto strips = stripsOn(line);
            ASSERT_EQ(strips.size(), 1u) << line;
            ASSERT_NE(strips[0], nullptr);
            EXPECT_EQ(strips[0]->kind, KittyPlacementImage::Kind::sixel);
            EXPECT_EQ(strips[0]->column, 3);
            EXPECT_EQ(strips[0]->stripWidth, c.stripWidth);
            EXPECT_EQ(strips[0]->stripHeight, 16);
            // One strip is a single row high, 16 points or 32 device pixels at scale 2, and as
            // many device pixels wide as twice its points.
            EXPECT_EQ(strips[0]->image.size(), QSize(2 * c.stripWidth, 32));
            EXPECT_EQ(strips[0]->image.format(), QImage::Format_RGBA8888);
        }
        EXPECT_TRUE(stripsOn(c.rows).empty());
        // The cursor ends on the line below the last strip, so text that follows does not run into
        // the picture.
        EXPECT_EQ(terminal->buffer().y(), c.rows);
        EXPECT_EQ(terminal->buffer().x(), 3);
    }
}

TEST_F(PlacedPictures, EncodedPicturesAreReadOrDropped) {
    QImage picture(200, 100, QImage::Format_RGBA8888);
    picture.fill(Qt::green);
    const QByteArray huge = pngPromising(20000, 20000);
    {
        QByteArray copy = huge;
        QBuffer probe(&copy);
        probe.open(QIODevice::ReadOnly);
        // Makes sure Qt accepts the header and reads the size from it. Without this, the case
        // could pass because the data was malformed and not because 20000 x 20000, 400 million
        // pixels, is too large.
        ASSERT_EQ(QImageReader(&probe).size(), QSize(20000, 20000));
    }
    const struct {
        const char* name;
        QByteArray data;
        ImageSizeRequest width;
        int rows;
    } cases[] = {
        // 10 cells of 8 points wide, the height to match: 40 points, 3 rows.
        {"cells wide", png(picture), {ImageSizeRequest::Kind::cells, 10}, 3},
        {"not a picture", QByteArray("not a picture at all"), {}, 0},
        {"header too large", huge, {}, 0},
    };
    for (const auto& [c, prepared] : casesBothWays(cases)) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(prepared ? "made ready first" : "placed as it comes");
        fresh();
        if (prepared) {
            PictureRequest request;
            request.encoded = true;
            request.bytes = span(c.data);
            request.widthRequest = c.width;
            const auto picture = preparePicture(cache, request);
            ASSERT_TRUE(insertPreparedPicture(*terminal, *picture, KittyPlacementImage::Kind::inline_));
        } else {
            createImage(*terminal, cache, span(c.data), c.width, {}, true);
        }
        for (int line = 0; line < c.rows; ++line) {
            const auto strips = stripsOn(line);
            ASSERT_EQ(strips.size(), 1u);
            EXPECT_EQ(strips[0]->kind, KittyPlacementImage::Kind::inline_);
            EXPECT_EQ(strips[0]->stripWidth, 80);
            EXPECT_EQ(strips[0]->image.pixelColor(10, 10), QColor(Qt::green));
        }
        EXPECT_TRUE(stripsOn(c.rows).empty());
        EXPECT_EQ(terminal->buffer().y(), c.rows);
    }
}

TEST_F(PlacedPictures, BothSizesWithAspectKeptFitThePictureIntoTheBox) {
    QImage picture(100, 50, QImage::Format_RGBA8888);
    picture.fill(Qt::red);
    createImage(*terminal, cache, span(png(picture)), {ImageSizeRequest::Kind::pixels, 32},
                 {ImageSizeRequest::Kind::pixels, 32}, true);
    // 32 x 32 points, the picture 32 x 16 in its middle: rows 0 and 1 half filled.
    const auto top = stripsOn(0), bottom = stripsOn(1);
    ASSERT_EQ(top.size(), 1u);
    ASSERT_EQ(bottom.size(), 1u);
    // Strips here are 64 x 32 device pixels. The picture leaves 8 points free above it, which is
    // 16 pixels, so the upper strip is clear down to row 15 and red from 16 on, and the lower one
    // is the reverse. Rows 4 and 28 lie well inside the halves.
    EXPECT_EQ(top[0]->image.pixelColor(32, 4).alpha(), 0);
    EXPECT_EQ(top[0]->image.pixelColor(32, 28), QColor(Qt::red));
    EXPECT_EQ(bottom[0]->image.pixelColor(32, 4), QColor(Qt::red));
    EXPECT_EQ(bottom[0]->image.pixelColor(32, 28).alpha(), 0);
}

TEST_F(PlacedPictures, StripsAreDrawnAtTheirOwnPixelSize) {
    // A rectangle off by a pixel rescales the strip on every frame.
    const struct {
        double cellWidth, cellHeight, scale;
    } cases[] = {
        {7.1875, 17, 1},  // 120 cells: 862.5 points
        {7.1875, 17, 2},
        {8.3, 16.6, 1},
        {8.3, 17.5, 2},
    };
    QImage picture(40, 40, QImage::Format_RGBA8888);
    picture.fill(Qt::blue);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cellWidth << " x " << c.cellHeight << " at " << c.scale);
        fresh();
        cache.cellWidth = c.cellWidth;
        cache.cellHeight = c.cellHeight;
        cache.backingScale = c.scale;
        // The aspect is not kept here, so the square picture is stretched over the full 120 x 2
        // cells and its edges fall where the fractional cell sizes put them.
        insertImage(*terminal, cache, picture, {ImageSizeRequest::Kind::cells, 120}, {ImageSizeRequest::Kind::cells, 2},
                    false, KittyPlacementImage::Kind::kitty);
        for (int line = 0; line < 2; ++line) {
            const auto strips = stripsOn(line);
            ASSERT_EQ(strips.size(), 1u);
            const QRectF drawn = stripRect(*strips[0], QSizeF(c.cellWidth, c.cellHeight), line * c.cellHeight, c.scale);
            // Drawn size times scale must equal the image's own pixels, so that one image pixel
            // lands on one device pixel.
            EXPECT_DOUBLE_EQ(drawn.width() * c.scale, strips[0]->image.width());
            EXPECT_DOUBLE_EQ(drawn.height() * c.scale, strips[0]->image.height());
            // An image has whole pixels, so 862.5 points at scale 1 must become 862 or 863. Half a
            // point is thus the largest difference that rounding can make.
            EXPECT_NEAR(drawn.width(), 120 * c.cellWidth, 0.5);
        }
    }
}

TEST(ImagePasses, StripsSortIntoLayersByZThenId) {
    auto strip = [](bool kitty, int z, std::optional<std::uint32_t> id) {
        auto s = std::make_shared<render::RenderableImage>();
        s->kittyIsKitty = kitty;
        s->kittyZIndex = z;
        s->kittyImageId = id;
        return s;
    };
    const auto a = strip(true, 2, 1), b = strip(true, -1, 4), c = strip(false, -5, std::nullopt),
               d = strip(true, 0, 9), e = strip(true, 0, std::nullopt), f = strip(true, -3, 2), g = strip(true, 0, 3);
    const BufferLine::Images images{a, b, c, d, e, f, g};
    // The result holds plain pointers into images, which keeps the strips alive for the
    // comparisons.
    const RowImages sorted = sortRowImages(images);
    using V = std::vector<const render::RenderableImage*>;
    // Negative z goes below the text, lowest first: -3, then -1.
    EXPECT_EQ(sorted.below, (V{f.get(), b.get()}));
    // Zero counts as above. Among the three strips with z 0 the one without an id comes first,
    // then 3, then 9; the strip with z 2 follows although its id is the lowest.
    EXPECT_EQ(sorted.above, (V{e.get(), g.get(), d.get(), a.get()}));
    // A strip that is not from kitty goes here whatever its z says, in this case -5.
    EXPECT_EQ(sorted.plain, (V{c.get()}));
}

TEST(ImagePasses, StripsHangFromTheRowTopAndMoveByTheirOffsets) {
    render::RenderableImage s;
    s.column = 3;
    s.stripWidth = 50;
    s.stripHeight = 16;
    s.kittyPixelOffsetX = 4;
    s.kittyPixelOffsetY = 6;
    const QSizeF cell(8, 16);
    EXPECT_EQ(stripRect(s, cell, 32, 2), QRectF(24, 32, 50, 16));  // not kitty: offsets unused
    s.kittyIsKitty = true;
    // The offsets are in device pixels and are divided by the scale of 2: 24 + 4 / 2 = 26 and 32 +
    // 6 / 2 = 35. The size does not change.
    EXPECT_EQ(stripRect(s, cell, 32, 2), QRectF(26, 35, 50, 16));
}

TEST(ImagePasses, PlaceholderCellSeesItsPartOfThePlacement) {
    KittyPlacementRecord record;
    record.cols = 4;
    record.rows = 3;
    record.pixelOffsetX = 2;
    const QSizeF cell(8, 16);
    const struct {
        int col, placeholderRow, placeholderCol;
        QRectF whole;
    } cases[] = {
        {5, 0, 0, QRectF(41, 100, 32, 48)},
        {7, 0, 2, QRectF(41, 100, 32, 48)},
        // A cell of the second image row: the placement started one row up.
        {5, 1, 0, QRectF(41, 84, 32, 48)},
    };
    for (const auto& c : cases) {
        render::KittyPlaceholderCell p;
        p.col = c.col;
        p.placeholderRow = c.placeholderRow;
        p.placeholderCol = c.placeholderCol;
        // The result is the whole placement, seen from one cell of it. Column 7 showing image
        // column 2 starts at 7 - 2 = 5, so x is 5 * 8 + 2 / 2 = 41, the same as for column 5
        // itself. A cell of image row 1 puts the top one cell higher, at 100 - 16 = 84.
        EXPECT_EQ(placeholderPlacementRect(p, record, cell, 100, 2), c.whole);
    }
}

class DrawnPictures : public ::testing::Test {
protected:
    DrawnPictures() : view(nullptr, test::inlineOptions()) {
        cell = *view.cellDimension();
        // Rounded up, because a fractional cell size rounded down could leave the widget too small
        // for the last column or row.
        view.resize(static_cast<int>(std::ceil(cell.width() * 40)), static_cast<int>(std::ceil(cell.height() * 12)));
        view.show();
        test::settle();
    }
    // Takes a position in points, since the grabbed image may have several pixels per point on a
    // dense screen.
    QColor at(const QImage& image, double x, double y) {
        const double s = image.devicePixelRatio();
        return image.pixelColor(static_cast<int>(x * s), static_cast<int>(y * s));
    }
    // Lets pending work finish and brings the display up to date before grabbing, so the image
    // shows what was fed last.
    QImage drawn() {
        test::settle(40);
        view.updateDisplay(false);
        return view.grab().toImage();
    }
    TerminalView view;
    QSizeF cell;
};

TEST_F(DrawnPictures, SixelAndKittyPicturesAppearInTheirCells) {
    // A red sixel 24 x 12 pixels at the top left; a blue 2 x 2 kitty picture
    // stretched over 3 x 2 cells from row 4, column 10.
    std::string s = "\x1bPq#0;2;100;0;0#0!24~-#0!24~\x1b\\";
    // Cursor positions in escape sequences count from one: 5;11 is row 4, column 10. With q=2 the
    // terminal sends no reply to the picture command.
    s += "\x1b[5;11H\x1b_Ga=T,f=24,s=2,v=2,c=3,r=2,q=2;" + encodeBase64(std::vector<std::uint8_t>{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255}) + "\x1b\\";
    view.feed(s);
    const QImage image = drawn();
    EXPECT_EQ(at(image, 5, 5), QColor(Qt::red));
    EXPECT_NE(at(image, 30, 5), QColor(Qt::red));
    // The picture covers columns 10 to 12 and rows 4 and 5, so column 11.5 is its middle. The two
    // checks after it look below the picture, in row 7, and to its left, in column 9.
    EXPECT_EQ(at(image, cell.width() * 11.5, cell.height() * 5), QColor(Qt::blue));
    EXPECT_NE(at(image, cell.width() * 11.5, cell.height() * 7.5), QColor(Qt::blue));
    EXPECT_NE(at(image, cell.width() * 9.5, cell.height() * 5), QColor(Qt::blue));
}

TEST_F(DrawnPictures, PlaceholderCellsShowTheirSliceOfAVirtualPlacement) {
    // Image 5 placed virtually over 2 x 1 cells; two placeholder cells in the
    // image's colour (256-colour index 5) on row 2, the second continuing the first.
    std::string s = "\x1b_Ga=T,U=1,i=5,f=24,s=2,v=2,c=2,r=1,q=2;" +
                    encodeBase64(std::vector<std::uint8_t>{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255}) + "\x1b\\";
    // 3;1 is row 2, column 0. The combining marks after the first placeholder character give its
    // row and column within the image; the second character has no marks and takes the next column
    // of the same row.
    s += "\x1b[3;1H\x1b[38;5;5m\xf4\x8e\xbb\xae\xcc\x85\xcc\x85\xf4\x8e\xbb\xae\x1b[m";
    view.feed(s);
    const QImage image = drawn();
    // The middle of row 2. Columns 0.5 and 1.5 lie in the two placeholder cells, and 2.5 is the
    // first cell past them.
    const double y = cell.height() * 2.5;
    EXPECT_EQ(at(image, cell.width() * 0.5, y), QColor(Qt::blue));
    EXPECT_EQ(at(image, cell.width() * 1.5, y), QColor(Qt::blue));
    EXPECT_NE(at(image, cell.width() * 2.5, y), QColor(Qt::blue));
}

TEST_F(DrawnPictures, PlaceholderCellsShowPixelsSentAgainUnderTheirId) {
    const std::vector<std::uint8_t> blue{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255};
    const std::vector<std::uint8_t> red{255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};
    view.feed("\x1b_Ga=T,U=1,i=5,f=24,s=2,v=2,c=2,r=1,q=2;" + encodeBase64(blue) + "\x1b\\" +
              "\x1b[3;1H\x1b[38;5;5m\xf4\x8e\xbb\xae\xcc\x85\xcc\x85\xf4\x8e\xbb\xae\x1b[m");
    const double y = cell.height() * 2.5;
    // Drawing the blue picture first matters: anything the view keeps for image 5 has been made by
    // now and must give way to the new pixels.
    EXPECT_EQ(at(drawn(), cell.width() * 1.5, y), QColor(Qt::blue));
    // Sends pixels under the same id without asking for a placement, and the placeholder cells are
    // not written again. The red can therefore reach the screen just through the existing
    // placement.
    view.feed("\x1b_Gi=5,f=24,s=2,v=2,q=2;" + encodeBase64(red) + "\x1b\\");
    EXPECT_EQ(at(drawn(), cell.width() * 1.5, y), QColor(Qt::red));
}

}  // namespace
}  // namespace ansiloom::view
