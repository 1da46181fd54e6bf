#pragma once
// Pictures a program shows (sixel, kitty, OSC 1337 files) turned into strips
// one cell row high and attached to the lines they cover. The size and the
// placement come from the engine's shared geometry; this file only makes the
// pixels.
//
// Thread: the insert and create calls run inside the parse (the host's
// executor, host lock held), preparePicture on the same thread with the lock
// released. They use QImage only, never QPixmap, and read the view's metrics
// from the host's UI cache, not from the widget.

#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Ansiloom/Host/TerminalHost.h"
#include "Ansiloom/Images/ImagePlacement.h"
#include "Ansiloom/Images/KittyGraphicsTypes.h"
#include "Ansiloom/Render/ImageTextures.h"
#include "Ansiloom/Terminal/ImageSizeRequest.h"

namespace ansiloom {
class Terminal;
}

namespace ansiloom::view {

// Encoded pictures larger than this are refused before their pixels are read.
inline constexpr std::int64_t maxInlineImagePixels = std::int64_t(maxImageSide) * maxImageSide;
// QImageReader's own ceiling, in MiB (one 10000 x 10000 RGBA picture).
inline constexpr int inlineImageAllocationLimitMiB = 400;
// Strips are cut at device resolution unless the picture would then take
// more pixels than this; then at one pixel per point.
inline constexpr double maxDeviceStripPixels = 64.0 * 1024 * 1024;

// A picture of exactly `size`, the source drawn in it aspect-fitted and
// centred (the transparent rest is left empty).
QImage scale(const QImage& source, QSize size);

// The band of `source` that image row `row` of a `geometry` placement shows,
// as a strip `pixelWidth` by `pixelHeight` (straight alpha, RGBA8888).
QImage cutStrip(const QImage& source, const ImagePlacementGeometry& geometry, double cellHeight, int row,
                QSize pixelSize);

// `source` as the strips of a `geometry` placement show it, scaled once:
// `pixelSize.width()` wide, and strip `row` is its band of
// `pixelSize.height()` pixels from `row * pixelSize.height()`. Null when it
// would take more than maxDeviceStripPixels (each band is then cut alone).
QImage scaleForStrips(const QImage& source, const ImagePlacementGeometry& geometry, double cellHeight, QSize pixelSize);
// Strip `row` of a picture made by scaleForStrips; transparent past its end.
QImage cutScaledStrip(const QImage& scaled, int row, QSize pixelSize);

// Decodes an OSC 1337 or kitty PNG file; nothing when it cannot be read or
// its header promises more than maxInlineImagePixels.
std::optional<QImage> decodeInlineImage(std::span<const std::uint8_t> data);

// The geometry request of a picture of `imageSize` pixels for the view's
// metrics in `cache`.
ImagePlacementRequest placementRequest(const UICacheSnapshot& cache, QSize imageSize, const ImageSizeRequest& width,
                                       const ImageSizeRequest& height, bool preserveAspectRatio);

// Places `image` at the cursor of `terminal`.
void insertImage(Terminal& terminal, const UICacheSnapshot& cache, const QImage& image, const ImageSizeRequest& width,
                 const ImageSizeRequest& height, bool preserveAspectRatio, KittyPlacementImage::Kind kind);
// The strips of `request`, cut off the host lock for the view's metrics in
// `cache`; placed by insertPreparedPicture. A picture that cannot be read
// or placed gives a prepared nothing, placed as nothing.
std::shared_ptr<const PreparedPicture> preparePicture(const UICacheSnapshot& cache, const PictureRequest& request);
// Attaches what preparePicture made at the cursor, as insertImage would;
// false when `picture` was made by someone else.
bool insertPreparedPicture(Terminal& terminal, const PreparedPicture& picture, KittyPlacementImage::Kind kind);
// A decoded RGBA bitmap (sixel, raw kitty data); sized by the kitty
// placement in progress, or as wide as the view at most.
void createImageFromBitmap(Terminal& terminal, const UICacheSnapshot& cache, std::span<const std::uint8_t> rgba, int width,
                 int height);
// An encoded picture with the size the program asked for; undecodable data
// is dropped.
void createImage(Terminal& terminal, const UICacheSnapshot& cache, std::span<const std::uint8_t> data,
                  const ImageSizeRequest& width, const ImageSizeRequest& height, bool preserveAspectRatio);

// Raw kitty pixels (straight-alpha RGBA rows) as a picture of its own.
std::optional<QImage> kittyImageFromRgba(std::span<const std::uint8_t> bytes, int width, int height);

}  // namespace ansiloom::view
