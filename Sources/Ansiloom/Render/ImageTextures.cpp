/*
 * Turns line images and kitty payloads into textures, and places textures as clipped quads with
 * vertex buffers. Both kinds of image go through upload(), which premultiplies and flips the rows,
 * but each has its own cache: line images are keyed by object address and checked through a weak
 * pointer, kitty images by id and checked through a signature. A failed upload is not cached, so
 * the next request tries again. Purging and pruning drop just the cache's reference; an ImageDraw
 * or buffer that holds the texture keeps it alive.
 */
#include "Ansiloom/Render/ImageTextures.h"

#include <algorithm>
#include <cstring>

namespace ansiloom::render {

KittyImageSignature kittySignature(const KittyGraphicsPayload& payload) {
    // Only the head is hashed: a signature must stay cheap for large images.
    constexpr std::size_t headBytes = 64;
    // A PNG's size is left at 0 here, as the payload's width and height describe RGBA data only.
    // Two payloads that differ only after the first 64 bytes get equal signatures, which is why
    // kittyTexture adds the serial.
    const bool png = payload.kind == KittyGraphicsPayload::Kind::png;
    return KittyImageSignature{
        .kind = static_cast<std::uint8_t>(png ? 1 : 2),
        .width = png ? 0 : payload.width,
        .height = png ? 0 : payload.height,
        .byteCount = payload.bytes.size(),
        .headHash = hashBytes(payload.bytes, headBytes),
    };
}

QRectF kittyAspectFitRect(QSizeF size, const QRectF& rect) {
    if (size.width() <= 0 || size.height() <= 0 || rect.width() <= 0 || rect.height() <= 0) return rect;
    // The smaller ratio wins, so neither side overflows: a 200 x 100 image in a 50 x 50 rect gets
    // s = 0.25, becomes 50 x 25 and sits 12.5 above the rect's y.
    const double s = std::min(rect.height() / size.height(), rect.width() / size.width());
    const double w = size.width() * s, h = size.height() * s;
    return QRectF(rect.x() + (rect.width() - w) * 0.5, rect.y() + (rect.height() - h) * 0.5, w, h);
}

std::optional<ImageDraw> imageDraw(const std::shared_ptr<Texture>& texture, const QRectF& rect, const QRectF& uv,
                                   const LineTransform& transform, double scale) {
    if (!texture) return std::nullopt;
    // With y up, QRectF's top() is the smaller y and so the quad's lower edge, which pairs with
    // v0.
    PixelRect px = transform.apply({rect.left() * scale, rect.top() * scale, rect.right() * scale,
                                    rect.bottom() * scale});
    double u0 = uv.left(), u1 = uv.right(), v0 = uv.top(), v1 = uv.bottom();
    if (transform.clip) {
        // Tested before clipping because the width and height are divisors below.
        if (px.x1 <= px.x0 || px.y1 <= px.y0) return std::nullopt;
        auto clipped = clipPixelRect(px, transform.clip);
        if (!clipped) return std::nullopt;
        const double w = px.x1 - px.x0, h = px.y1 - px.y0;
        // Texture coordinates are cut in proportion to the quad: x 10 to 30 clipped to 10 to 20
        // turns u 0 to 1 into 0 to 0.5. The new values go into separate variables since both ends
        // are computed from the old pair.
        const double nu0 = u0 + (clipped->x0 - px.x0) / w * (u1 - u0), nu1 = u0 + (clipped->x1 - px.x0) / w * (u1 - u0);
        const double nv0 = v0 + (clipped->y0 - px.y0) / h * (v1 - v0), nv1 = v0 + (clipped->y1 - px.y0) / h * (v1 - v0);
        u0 = nu0, u1 = nu1, v0 = nv0, v1 = nv1;
        px = *clipped;
    }
    if (px.x1 <= px.x0 || px.y1 <= px.y0) return std::nullopt;
    auto v = [](double x, double y, double u, double t) {
        return GlyphVertex{{static_cast<float>(x), static_cast<float>(y)},
                           {static_cast<float>(u), static_cast<float>(t)},
                           {1, 1, 1, 1}};
    };
    ImageDraw draw{texture, {}};
    // Two triangles share the diagonal from (x1, y0) to (x0, y1). The white vertex colour leaves
    // the texels unchanged when multiplied in.
    draw.vertices = {v(px.x0, px.y0, u0, v0), v(px.x1, px.y0, u1, v0), v(px.x0, px.y1, u0, v1),
                     v(px.x1, px.y0, u1, v0), v(px.x1, px.y1, u1, v1), v(px.x0, px.y1, u0, v1)};
    return draw;
}

std::vector<ImageDrawBuffer> makeImageDrawBuffers(TextureBackend& backend, const std::vector<ImageDraw>& draws) {
    std::vector<ImageDrawBuffer> out;
    for (const ImageDraw& d : draws) {
        if (d.vertices.empty()) continue;
        auto buffer = backend.makeBuffer(std::as_bytes(std::span(d.vertices)));
        // A draw whose buffer cannot be made is left out, so the result may be shorter than
        // `draws`.
        if (!buffer) continue;
        out.push_back({d.texture, std::move(buffer), static_cast<int>(d.vertices.size())});
    }
    return out;
}

std::shared_ptr<Texture> ImageTextures::upload(const QImage& source) {
    if (source.isNull()) return nullptr;
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    auto texture = backend_.makeTexture(PixelFormat::rgba8, image.width(), image.height());
    if (!texture) return nullptr;
    // Bottom-up: texture row 0 is the image's last row.
    const std::size_t row = static_cast<std::size_t>(image.width()) * 4;
    std::vector<std::uint8_t> bytes(row * image.height());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(bytes.data() + row * (image.height() - 1 - y), image.constScanLine(y), row);
    texture->replaceRegion(0, 0, image.width(), image.height(), bytes, row);
    return texture;
}

std::shared_ptr<Texture> ImageTextures::texture(const std::shared_ptr<TerminalImage>& image) {
    // A null image or one of another class ends here, since dynamic_cast yields null for both.
    auto* renderable = dynamic_cast<RenderableImage*>(image.get());
    if (!renderable) return nullptr;
    if (auto it = images_.find(image.get()); it != images_.end()) {
        // The address alone proves nothing once an image has died; the lock matches only while the
        // very same object is alive.
        if (it->second.owner.lock() == image) return it->second.texture;
        images_.erase(it);  // an earlier image at the same address
    }
    auto texture = upload(renderable->image);
    if (!texture) return nullptr;  // tried again next frame
    images_[image.get()] = ImageEntry{image, texture};
    return texture;
}

void ImageTextures::purgeExpired() {
    std::erase_if(images_, [](const auto& entry) { return entry.second.owner.expired(); });
}

std::shared_ptr<Texture> ImageTextures::kittyTexture(std::uint32_t imageId, const KittyImagesById& images) {
    const auto found = images.find(imageId);
    if (found == images.end()) return nullptr;
    const KittyGraphicsPayload& payload = found->second.payload;
    KittyImageSignature signature = kittySignature(payload);
    // The serial takes part in the comparison below, so pixels stored again under the same id are
    // uploaded anew even if size and head agree.
    signature.serial = found->second.serial;
    if (auto it = kitty_.find(imageId); it != kitty_.end() && it->second.signature == signature)
        return it->second.texture;
    QImage image;
    if (payload.kind == KittyGraphicsPayload::Kind::rgba) {
        const std::size_t need = static_cast<std::size_t>(payload.width) * payload.height * 4;
        // QImage is given a bare pointer and reads width * height * 4 bytes from it, so a short
        // payload must be refused first. A 10 x 10 image needs 400 bytes; extra bytes are ignored.
        if (payload.width <= 0 || payload.height <= 0 || payload.bytes.size() < need) return nullptr;
        // This constructor only wraps the payload's memory; copy() gives the image its own pixels.
        // The alpha is still straight and is premultiplied in upload().
        image = QImage(payload.bytes.data(), payload.width, payload.height, payload.width * 4,
                       QImage::Format_RGBA8888)
                    .copy();
    } else {
        // Data that cannot be decoded gives a null image, which upload() answers with null.
        image = QImage::fromData(payload.bytes.data(), static_cast<int>(payload.bytes.size()));
    }
    auto texture = upload(image);
    if (!texture) return nullptr;
    kitty_[imageId] = KittyEntry{signature, texture};
    return texture;
}

void ImageTextures::pruneKitty(const KittyImagesById& images) {
    std::erase_if(kitty_, [&](const auto& entry) { return !images.contains(entry.first); });
}

}  // namespace ansiloom::render
