// Image textures and quads: bottom-up rows from either source, weak image
// keys, kitty signatures, layers, and placeholder cells cutting up an image.

#include <QApplication>
#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>

#include "Ansiloom/Render/ImageTextures.h"
#include "Ansiloom/Screen/Buffer.h"
#include "Ansiloom/Render/TerminalRenderer.h"
#include "Ansiloom/View/TerminalView.h"
#include "Ansiloom/View/TerminalViewRenderSource.h"

using namespace ansiloom;
using namespace ansiloom::render;

namespace {

// 2 x 2: red, green on top; blue, white below.
QImage quadrants() {
    QImage image(2, 2, QImage::Format_RGBA8888);
    image.setPixelColor(0, 0, Qt::red);
    image.setPixelColor(1, 0, Qt::green);
    image.setPixelColor(0, 1, Qt::blue);
    image.setPixelColor(1, 1, Qt::white);
    return image;
}

std::vector<std::uint8_t> pngBytes(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {data.begin(), data.end()};
}

const std::vector<std::uint8_t>& bytesOf(const std::shared_ptr<Texture>& t) {
    return dynamic_cast<FakeTextureBackend::FakeTexture&>(*t).bytes();
}

}  // namespace

TEST(ImageTextures, PngAndRgbaOfOneImageGiveTheSamePictureBottomUp) {
    FakeTextureBackend backend;
    ImageTextures textures(backend);
    const QImage image = quadrants();
    KittyImagesById images;
    images[1] = {1, {KittyGraphicsPayload::Kind::png, pngBytes(image), 0, 0}};
    std::vector<std::uint8_t> rgba(image.constBits(), image.constBits() + 16);
    images[2] = {2, {KittyGraphicsPayload::Kind::rgba, rgba, 2, 2}};
    auto png = textures.kittyTexture(1, images), raw = textures.kittyTexture(2, images);
    ASSERT_TRUE(png && raw);
    EXPECT_EQ(bytesOf(png), bytesOf(raw));
    // Texture row 0 is the image's bottom row (blue, white).
    const std::vector<std::uint8_t> bottomLeft(bytesOf(raw).begin(), bytesOf(raw).begin() + 4);
    EXPECT_EQ(bottomLeft, (std::vector<std::uint8_t>{0, 0, 255, 255}));
}

TEST(ImageTextures, KittySignatureDecidesWhenATextureIsMadeAgain) {
    FakeTextureBackend backend;
    ImageTextures textures(backend);
    const QImage image(8, 8, QImage::Format_RGBA8888);
    std::vector<std::uint8_t> bytes(8 * 8 * 4, 10);
    KittyImagesById images;
    images[7] = {7, {KittyGraphicsPayload::Kind::rgba, bytes, 8, 8}};
    auto first = textures.kittyTexture(7, images);
    images[7].payload.bytes[200] = 99;  // past the hashed head, same length
    EXPECT_EQ(textures.kittyTexture(7, images), first);
    images[7].payload.bytes[3] = 99;  // inside the head
    auto second = textures.kittyTexture(7, images);
    EXPECT_NE(second, first);
    images[7].serial = 1;  // the same bytes stored again: they may differ past the head
    EXPECT_NE(textures.kittyTexture(7, images), second);
    // PNG and RGBA of the same bytes differ by kind.
    KittyGraphicsPayload png{KittyGraphicsPayload::Kind::png, bytes, 0, 0};
    KittyGraphicsPayload raw{KittyGraphicsPayload::Kind::rgba, bytes, 8, 8};
    EXPECT_NE(kittySignature(png), kittySignature(raw));
    png.bytes.push_back(0);
    EXPECT_NE(kittySignature(png).byteCount, kittySignature(raw).byteCount);
}

TEST(ImageTextures, AnImageAtAReusedAddressGetsItsOwnTexture) {
    // The second image is built in the first one's storage: a cache keyed by
    // the raw address would hand it the first image's texture.
    FakeTextureBackend backend;
    ImageTextures textures(backend);
    alignas(RenderableImage) static unsigned char storage[sizeof(RenderableImage)];
    auto make = [&](QColor colour) {
        auto* image = new (storage) RenderableImage();
        image->image = QImage(1, 1, QImage::Format_RGBA8888);
        image->image.fill(colour);
        return std::shared_ptr<TerminalImage>(image, [](TerminalImage* p) { p->~TerminalImage(); });
    };
    auto first = make(Qt::red);
    auto red = textures.texture(first);
    first.reset();
    textures.purgeExpired();
    EXPECT_EQ(textures.imageEntries(), 0u);
    auto second = make(Qt::blue);
    auto blue = textures.texture(second);
    EXPECT_NE(red, blue);
    EXPECT_EQ(bytesOf(blue)[2], 255);  // blue channel
    // Even without a purge between them.
    second.reset();
    auto third = make(Qt::green);
    EXPECT_EQ(bytesOf(textures.texture(third))[1], 255);
}

TEST(ImageTextures, AspectFitCentresTheImage) {
    const QRectF fitted = kittyAspectFitRect(QSizeF(200, 50), QRectF(0, 0, 40, 80));
    EXPECT_EQ(fitted, QRectF(0, 35, 40, 10));
    EXPECT_EQ(kittyAspectFitRect(QSizeF(0, 5), QRectF(1, 2, 3, 4)), QRectF(1, 2, 3, 4));
}

namespace {

// The view's rows with a placeholder cell for each column of a 4 x 4
// virtual placement of image 9 in rows 0 to 3.
class PlaceholderSource : public view::TerminalViewRenderSource {
public:
    using TerminalViewRenderSource::TerminalViewRenderSource;
    ViewLineInfo buildAttributedString(int row, std::span<const RenderCell> cells, int cols,
                                       const SelectionSnapshot& selection, std::span<const Color> palette) override {
        ViewLineInfo info = TerminalViewRenderSource::buildAttributedString(row, cells, cols, selection, palette);
        if (row < 4)
            for (int c = 0; c < 4; ++c) info.kittyPlaceholders.push_back({c, 9, 0, row, c});
        return info;
    }
};

// An inline-hosted view of `cols` x `rows` cells in a `width` x `height` widget, laid out.
struct InlineView : view::TerminalView {
    InlineView(int width, int height, int cols, int rows) : view::TerminalView(nullptr, options()) {
        resize(width, height);
        resizeTerminal(cols, rows);
        qApp->processEvents();
    }
    static Options options() {
        Options o;
        o.hostMode = TerminalHost::Mode::inlineMain;
        return o;
    }
};

}  // namespace

TEST(ImageTextures, PlaceholderCellsReassembleTheFittedImage) {
    // A 400 x 100 pixel image in a 4 x 4 cell placement of 10 x 20 point
    // cells at scale 2: the placement is 40 x 80 points, the image fits as
    // 40 x 10 centred, so only image rows 1 and 2 draw anything.
    InlineView v(200, 200, 10, 6);
    FakeTextureBackend backend;
    PlaceholderSource source(v);
    KittyGraphicsState state;
    std::vector<std::uint8_t> rgba(400 * 100 * 4, 200);
    state.imagesById[9] = {9, {KittyGraphicsPayload::Kind::rgba, rgba, 400, 100}};
    state.placementsByKey[{9, 1}] = {9, 1, 0, 0, 4, 4, true, false};
    state.nextImageId = 10;
    source.kittyGraphics = [&] { return state; };
    auto renderer = TerminalRenderer::make(source, backend);
    ASSERT_TRUE(renderer->buildDrawData(2));
    // Cells are the view's own size; the geometry scales with them.
    const QSizeF cell = *v.cellDimension();
    int drawn[4] = {0, 0, 0, 0};
    for (const auto& [row, entry] : renderer->rowCache())
        if (row < 4) drawn[row] = static_cast<int>(entry.data->placeholderImageDraws.size());
    // The fitted image is 4 cells wide and 4 * cell.width / 4 tall: it
    // covers the middle of the 4-row placement only.
    const double fittedHeight = cell.width() * 4 / 4.0;
    const double top = (4 * cell.height() - fittedHeight) / 2;
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        const bool overlaps = top < (r + 1) * cell.height() && top + fittedHeight > r * cell.height();
        EXPECT_EQ(drawn[r], overlaps ? 4 : 0);
    }
    EXPECT_EQ(drawn[0], 0);
    EXPECT_EQ(drawn[3], 0);
}

TEST(ImageTextures, LineImagesGoToTheirLayersAndHangFromTheRowTop) {
    InlineView v(400, 600, 20, 10);
    auto image = [](int z, std::optional<std::uint32_t> id, bool kitty) {
        auto i = std::make_shared<RenderableImage>();
        i->image = QImage(4, 2, QImage::Format_RGBA8888);
        i->image.fill(Qt::red);
        i->stripWidth = 200, i->stripHeight = 100;
        i->kittyIsKitty = kitty, i->kittyZIndex = z, i->kittyImageId = id;
        return i;
    };
    auto under = image(-1, 1, true), over = image(2, 2, true), sixel = image(0, std::nullopt, false);
    auto zeroB = image(0, 8, true), zeroA = image(0, 3, true);
    v.withTerminalState([&] {
        Buffer& b = v.getTerminal().buffer();
        const int ring = b.yDisp() + 5;
        for (auto& i : {std::static_pointer_cast<TerminalImage>(under), std::static_pointer_cast<TerminalImage>(over),
                        std::static_pointer_cast<TerminalImage>(sixel), std::static_pointer_cast<TerminalImage>(zeroB),
                        std::static_pointer_cast<TerminalImage>(zeroA)})
            b.attachImage(i, ring);
    });
    FakeTextureBackend backend;
    view::TerminalViewRenderSource source(v);
    source.setBufferingMode(BufferingMode::perFrameAggregated);
    auto renderer = TerminalRenderer::make(source, backend);
    auto d = renderer->buildDrawData(1);
    ASSERT_TRUE(d && d->frame);
    ASSERT_EQ(d->frame->underImageDraws.size(), 1u);
    ASSERT_EQ(d->frame->overImageDraws.size(), 3u);  // z 0 (id 3), z 0 (id 8), z 2
    ASSERT_EQ(d->frame->otherImageDraws.size(), 1u);
    // Row 5's top lies at bounds height - 5 cells; the image hangs 100 points below it.
    const double rowTop = v.height() - v.cellDimension()->height() * 5;
    const auto& quad = d->frame->otherImageDraws[0].vertices;
    EXPECT_FLOAT_EQ(quad[0].position.y, static_cast<float>(rowTop - 100));
    EXPECT_FLOAT_EQ(quad[4].position.y, static_cast<float>(rowTop));
    EXPECT_EQ(d->frame->overImageDraws[2].texture, renderer->imageTextures().texture(over));
    EXPECT_EQ(d->frame->overImageDraws[0].texture, renderer->imageTextures().texture(zeroA));
}

TEST(ImageTextures, PicturesAProgramSendsReachTheFrame) {
    // A sixel two cells high and a virtual kitty placement seen through two
    // placeholder cells on row 4: the frame draws the strips and the cells
    // from the terminal's own state, with no hand-made kitty state.
    InlineView v(400, 400, 20, 10);
    const double ch = v.cellDimension()->height();
    const int sixelBands = static_cast<int>(std::ceil(2 * ch / 6));
    std::string s = "\x1bPq#0;2;100;0;0#0!8~";
    for (int i = 1; i < sixelBands; ++i) s += "-#0!8~";
    s += "\x1b\\\x1b_Ga=T,U=1,i=5,f=24,s=1,v=1,c=2,r=1,q=2;AAD/\x1b\\";
    s += "\x1b[5;1H\x1b[38;5;5m\xf4\x8e\xbb\xae\xcc\x85\xcc\x85\xf4\x8e\xbb\xae\x1b[m";
    v.feed(s);
    qApp->processEvents();
    FakeTextureBackend backend;
    view::TerminalViewRenderSource source(v);
    source.setBufferingMode(BufferingMode::perFrameAggregated);
    auto renderer = TerminalRenderer::make(source, backend);
    auto d = renderer->buildDrawData(1);
    ASSERT_TRUE(d && d->frame);
    EXPECT_GE(d->frame->otherImageDraws.size(), 2u);
    EXPECT_EQ(d->frame->placeholderImageDraws.size(), 2u);
}

TEST(ImageTextures, PixelsSentAgainUnderAnIdReachTheNextFrame) {
    // A blue pixel seen through two placeholder cells, then red sent under
    // the same id: the cells' text is unchanged, their rows must still be
    // built again.
    InlineView v(400, 400, 20, 10);
    v.feed(
        "\x1b_Ga=T,U=1,i=5,f=24,s=1,v=1,c=2,r=1,q=2;AAD/\x1b\\"
        "\x1b[5;1H\x1b[38;5;5m\xf4\x8e\xbb\xae\xcc\x85\xcc\x85\xf4\x8e\xbb\xae\x1b[m");
    qApp->processEvents();
    FakeTextureBackend backend;
    view::TerminalViewRenderSource source(v);
    source.setBufferingMode(BufferingMode::perFrameAggregated);
    auto renderer = TerminalRenderer::make(source, backend);
    auto firstPixel = [&] {
        auto d = renderer->buildDrawData(1);
        EXPECT_TRUE(d && d->frame && !d->frame->placeholderImageDraws.empty());
        if (!d || !d->frame || d->frame->placeholderImageDraws.empty()) return std::vector<std::uint8_t>{};
        const auto& bytes = bytesOf(d->frame->placeholderImageDraws[0].texture);
        return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4);
    };
    EXPECT_EQ(firstPixel(), (std::vector<std::uint8_t>{0, 0, 255, 255}));
    v.feed("\x1b_Gi=5,f=24,s=1,v=1,q=2;/wAA\x1b\\");
    qApp->processEvents();
    EXPECT_EQ(firstPixel(), (std::vector<std::uint8_t>{255, 0, 0, 255}));
}
