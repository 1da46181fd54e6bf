#pragma once
// Inline images as textures and textured quads: images attached to lines
// (sixel, kitty placed in the grid) and kitty images shown through
// placeholder cells. Textures hold rows bottom-up (row 0 is the image's
// bottom, v = 0 at a quad's lower edge) whatever the source, premultiplied.
// Frame-building thread only.

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Ansiloom/Render/Decorations.h"
#include "Ansiloom/Render/DrawData.h"
#include "Ansiloom/Render/KittyInputs.h"
#include "Ansiloom/Render/RenderKeys.h"
#include "Ansiloom/Render/TextureBackend.h"
#include "Ansiloom/Images/ImagePlacement.h"
#include "Ansiloom/Screen/TerminalImage.h"

namespace ansiloom::render {

// A line image the frame builder can draw: a strip as the view cuts it, with
// its pixels (straight alpha). Sizes are in points; kitty pixel offsets are
// backing-store pixels.
class RenderableImage : public KittyPlacementImage {
public:
    std::int64_t byteCount() const override { return image.sizeInBytes(); }
    QImage image;
};

KittyImageSignature kittySignature(const KittyGraphicsPayload& payload);
// The image scaled to fit `rect` and centred; `rect` itself when either is empty.
QRectF kittyAspectFitRect(QSizeF imageSize, const QRectF& rect);
// A quad of `rect` (points, y up) showing `uv` of the texture, moved by the
// line mode and clipped; nothing when empty or clipped away.
std::optional<ImageDraw> imageDraw(const std::shared_ptr<Texture>& texture, const QRectF& rect, const QRectF& uv,
                                   const LineTransform& transform, double scale);
std::vector<ImageDrawBuffer> makeImageDrawBuffers(TextureBackend& backend, const std::vector<ImageDraw>& draws);

class ImageTextures {
public:
    explicit ImageTextures(TextureBackend& backend) : backend_(backend) {}

    // The texture of a line image; made once per image object.
    std::shared_ptr<Texture> texture(const std::shared_ptr<TerminalImage>& image);
    // Drops entries whose image is gone, so a new image at a reused address
    // never finds the old texture.
    void purgeExpired();
    std::size_t imageEntries() const { return images_.size(); }

    std::shared_ptr<Texture> kittyTexture(std::uint32_t imageId, const KittyImagesById& images);
    // Keeps only ids still in `images`.
    void pruneKitty(const KittyImagesById& images);
    void clearKitty() { kitty_.clear(); }
    std::size_t kittyEntries() const { return kitty_.size(); }

    // An RGBA8 texture of a premultiplied image, rows bottom-up.
    std::shared_ptr<Texture> upload(const QImage& image);

private:
    struct ImageEntry {
        std::weak_ptr<TerminalImage> owner;
        std::shared_ptr<Texture> texture;
    };
    struct KittyEntry {
        KittyImageSignature signature;
        std::shared_ptr<Texture> texture;
    };
    TextureBackend& backend_;
    std::map<const TerminalImage*, ImageEntry> images_;
    std::map<std::uint32_t, KittyEntry> kitty_;
};

}  // namespace ansiloom::render
