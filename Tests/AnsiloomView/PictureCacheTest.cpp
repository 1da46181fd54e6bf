// Kitty pictures shown through placeholder cells: decoded and scaled once for
// every frame, never shown for pixels the terminal no longer holds, and kept
// within the cache's limits.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <string>
#include <vector>

#include "Ansiloom/Images/KittyGraphics.h"
#include "Ansiloom/Terminal/Base64.h"
#include "Ansiloom/Terminal/RecordingDelegate.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/View/ImageDrawing.h"
#include "Ansiloom/View/PictureCache.h"

namespace ansiloom::view {
namespace {

// `width` x 1 RGB pixels, each of its own colour.
std::string rgbRow(const std::vector<QColor>& colours) {
    std::vector<std::uint8_t> bytes;
    for (const QColor& c : colours)
        bytes.insert(bytes.end(), {std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue())});
    return encodeBase64(bytes);
}

// Image `id` sent and placed virtually over 2 x 1 cells.
std::string virtualPlacement(int id, const std::vector<QColor>& colours) {
    return "\x1b_Ga=T,U=1,i=" + std::to_string(id) + ",f=24,s=" + std::to_string(colours.size()) + ",v=1,c=2,r=1,q=2;" +
           rgbRow(colours) + "\x1b\\";
}

// Frames of the two placeholder cells of image 5 at columns 0 and 1 of row 0,
// drawn with one cache as the view draws them.
class PlaceholderPictures : public ::testing::Test {
protected:
    PlaceholderPictures() : terminal(&delegate, options()) {}
    static TerminalOptions options() {
        TerminalOptions o;
        o.cols = 10;
        o.rows = 4;
        return o;
    }
    QImage frame(double scale = 1) {
        QImage canvas(int(cell.width() * 4 * scale), int(cell.height() * 2 * scale),
                      QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(scale);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        PlaceholderFrame placeholders(terminal, pictures);
        placeholders.draw(painter, {{0, 5, 0, 0, 0}, {1, 5, 0, 0, 1}}, cell, 0, scale);
        return canvas;
    }
    static QColor at(const QImage& image, double x, double y) {
        const double s = image.devicePixelRatio();
        return image.pixelColor(int(x * s), int(y * s));
    }

    RecordingDelegate delegate;
    Terminal terminal;
    PictureCache pictures;
    const QSizeF cell{10, 20};
};

TEST_F(PlaceholderPictures, EachCellShowsItsPartOfThePicture) {
    // Red | blue, fitted into 20 x 20 points: 20 x 10, centred down the row.
    terminal.feed(virtualPlacement(5, {Qt::red, Qt::blue}));
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const QImage image = frame(scale);
        EXPECT_EQ(at(image, 2, 10), QColor(Qt::red));
        EXPECT_EQ(at(image, 18, 10), QColor(Qt::blue));
        EXPECT_EQ(at(image, 10, 2), QColor(Qt::black)) << "above the fitted picture";
        EXPECT_EQ(at(image, 25, 10), QColor(Qt::black)) << "past the placeholder cells";
    }
}

TEST_F(PlaceholderPictures, FramesInARowDecodeOnce) {
    terminal.feed(virtualPlacement(5, {Qt::red, Qt::blue}));
    frame();
    const QImage second = frame();
    EXPECT_EQ(pictures.decodes(), 1);
    EXPECT_EQ(at(second, 18, 10), QColor(Qt::blue));
    // Another device scale needs another size of the same decoded picture.
    frame(2);
    EXPECT_EQ(pictures.decodes(), 1);
}

TEST_F(PlaceholderPictures, NewPixelsUnderTheSameIdReplaceTheOld) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"sent again", "\x1b_Gi=5,f=24,s=2,v=1,q=2;" + rgbRow({Qt::green, Qt::green}) + "\x1b\\"},
        {"freed, then the id reused", "\x1b_Ga=d,d=I,i=5,q=2\x1b\\" + virtualPlacement(5, {Qt::green, Qt::green})},
        {"cleared by ED 2, then the id reused", "\x1b[2J" + virtualPlacement(5, {Qt::green, Qt::green})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        terminal.feed(virtualPlacement(5, {Qt::red, Qt::blue}));
        EXPECT_EQ(at(frame(), 2, 10), QColor(Qt::red));
        // Same size and the same id: only the serial tells the pixels apart.
        terminal.feed(c.bytes);
        const QImage after = frame();
        EXPECT_EQ(at(after, 2, 10), QColor(Qt::green));
        EXPECT_EQ(at(after, 18, 10), QColor(Qt::green));
    }
}

TEST_F(PlaceholderPictures, PicturesOfGoneImagesAreDropped) {
    terminal.feed(virtualPlacement(5, {Qt::red, Qt::blue}));
    terminal.feed(virtualPlacement(6, {Qt::green}));
    frame();
    ASSERT_TRUE(pictures.holds(5));
    terminal.feed("\x1b_Ga=d,d=I,i=5,q=2\x1b\\");
    const QImage after = frame();
    EXPECT_FALSE(pictures.holds(5));
    EXPECT_EQ(pictures.entries(), 0u) << "image 6 was never drawn";
    EXPECT_EQ(pictures.bytes(), 0);
    EXPECT_EQ(at(after, 2, 10), QColor(Qt::black));
}

KittyGraphicsImage rgbaImage(std::uint64_t serial, int width, int height) {
    KittyGraphicsImage image;
    image.payload = std::make_shared<const KittyGraphicsPayload>(
        KittyGraphicsPayload{KittyGraphicsPayload::Kind::rgba,
                             std::vector<std::uint8_t>(std::size_t(width) * height * 4, 255), width, height});
    image.serial = serial;
    return image;
}

TEST(PictureCache, StaysWithinItsLimits) {
    const KittyGraphicsImage image = rgbaImage(1, 4, 4);  // 64 bytes decoded
    // Three entries at most, 64 + 2 x 256 bytes.
    PictureCache pictures(PictureCache::Limits{.entries = 3, .bytes = 600});
    for (const int side : {8, 8, 8, 9, 10, 11}) {
        EXPECT_FALSE(pictures.scaled(1, image, QSize(side, side)).isNull());
        EXPECT_LE(pictures.entries(), 3u);
        EXPECT_LE(pictures.bytes(), 600);
    }
    // Larger than the whole cache: not scaled at all, the original still there.
    EXPECT_TRUE(pictures.scaled(1, image, QSize(13, 13)).isNull());
    EXPECT_EQ(pictures.original(1, image).size(), QSize(4, 4));
}

TEST(PictureCache, AnUnreadablePictureIsDecodedOnce) {
    KittyGraphicsImage broken;
    broken.payload = std::make_shared<const KittyGraphicsPayload>(
        KittyGraphicsPayload{KittyGraphicsPayload::Kind::png, {0x89, 'P', 'N', 'G', 0, 1, 2}, 4, 4});
    broken.serial = 1;
    PictureCache pictures;
    for (int frame = 0; frame < 3; ++frame) EXPECT_TRUE(pictures.scaled(1, broken, QSize(8, 8)).isNull());
    EXPECT_EQ(pictures.decodes(), 1);
}

}  // namespace
}  // namespace ansiloom::view
